// The options every program's command line shares.
#include "config/command_line.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "config/configuration.h"
#include "config/exit_codes.h"
#include "config/key_check.h"
#include "config/language.h"
#include "support/file_helpers.h"
#include "utils/cp437.h"
#include "utils/strings.h"

namespace {

// The language texts of an ignored argument, without and with a near word.
constexpr int kTxtUnknownArg = 1658;
constexpr int kTxtUnknownArgNear = 1659;

bool KnownWord(const std::string& Word, const std::vector<std::string_view>& Words) {
  return std::any_of(Words.begin(), Words.end(), [&](std::string_view Known) {
    if (Known.ends_with(':')) return Word.starts_with(Known);
    return Word == Known;
  });
}

// A switch is "-Name" or "/Name", optionally followed by ":value".
std::string SwitchName(const std::string& Arg) {
  return StUpcase(Arg.substr(1, Arg.find(':') - 1));
}

bool KnownSwitch(const std::string& Arg, const std::vector<std::string_view>& Switches) {
  if (Arg.size() < 2 || (Arg[0] != '-' && Arg[0] != '/')) return false;
  return std::find(Switches.begin(), Switches.end(), SwitchName(Arg)) != Switches.end();
}

void Print(std::FILE* To, std::string_view Text) {
  std::fwrite(Text.data(), 1, Text.size(), To);
}

// "-Name" is always a switch; "/Name" may also be a path.
bool IsSwitchForm(const std::string& Arg) {
  return Arg.size() > 1 && Arg[0] == '-';
}

int Refuse(const TCommandLineSpec& Spec, const std::string& Arg) {
  Print(stderr, std::string(Spec.Program) + ": unknown " + (IsSwitchForm(Arg) ? "switch" : "word") +
                    " \"" + Arg + "\"\n");
  Print(stderr, Spec.Usage);
  return exUsage;
}

// The word or switch of Spec that Arg is likely a typo of, as it is written
// on the command line; empty when none is near. A word may be a switch
// without its "-".
std::string NearMiss(const TCommandLineSpec& Spec, const std::string& Arg) {
  const bool isSwitch = IsSwitchForm(Arg);
  std::vector<std::string_view> known;
  std::vector<std::string> shown;
  if (!isSwitch) {
    for (std::string_view w : Spec.Words) {
      known.push_back(w.ends_with(':') ? w.substr(0, w.size() - 1) : w);
      shown.emplace_back(w);
    }
  }
  for (std::string_view s : Spec.Switches) {
    known.push_back(s);
    shown.push_back("-" + std::string(s));
  }
  const std::string near = NearestName(isSwitch ? SwitchName(Arg) : StUpcase(Arg), known);
  for (size_t i = 0; i < known.size(); ++i)
    if (known[i] == near) return shown[i];
  return {};
}

bool IsHelp(const std::string& Arg) {
  return Arg == "--help" || Arg == "-h" || Arg == "-?" || Arg == "?";
}

}  // namespace

int CheckCommandLine(const TCommandLineSpec& Spec, const std::vector<std::string>& Args) {
  for (const std::string& arg : Args) {
    if (IsHelp(arg)) {
      Print(stdout, Spec.Usage);
      return 0;
    }
    if (arg == "--version") {
      Print(stdout, std::string(Spec.Program) + " (" + ProgName + ") " + ProgVersion + "\n");
      return 0;
    }
  }
  if (!Spec.IgnoreUnknown) {
    const std::vector<std::string> unknown = UnknownArgs(Spec, Args);
    if (!unknown.empty()) return Refuse(Spec, unknown.front());
  }
  return CheckLanguageFile(Spec.Program);
}

std::vector<std::string> UnknownArgs(const TCommandLineSpec& Spec,
                                     const std::vector<std::string>& Args) {
  std::vector<std::string> unknown;
  size_t freeWords = 0;
  for (const std::string& arg : Args) {
    std::string word = StUpcase(arg);
    if (!Spec.RestAfter.empty() && word == Spec.RestAfter) break;
    if (KnownSwitch(arg, Spec.Switches) || KnownWord(word, Spec.Words)) continue;
    // A free word may be a path, which begins with '/' like an old-style switch.
    if (!IsSwitchForm(arg) && ++freeWords <= Spec.FreeWords) continue;
    unknown.push_back(arg);
  }
  return unknown;
}

std::string UnknownArgNotice(const TCommandLineSpec& Spec, const std::string& Arg) {
  const std::string near = NearMiss(Spec, Arg);
  return near.empty() ? LangFormat(kTxtUnknownArg, {Arg})
                      : LangFormat(kTxtUnknownArgNear, {Arg, near});
}

namespace {

std::vector<std::string> PendingArgNotices;

}  // namespace

void NoteUnknownArgs(const TCommandLineSpec& Spec, const std::vector<std::string>& Args) {
  const std::vector<std::string> unknown = UnknownArgs(Spec, Args);
  if (unknown.empty()) return;
  // The texts in the language of the node's configuration.
  PrepareLangTexts();
  for (const std::string& arg : unknown) {
    const std::string notice = UnknownArgNotice(Spec, arg);
    Print(stderr, std::string(Spec.Program) + ": " + Cp437ToUtf8(notice) + "\n");
    PendingArgNotices.push_back(notice);
  }
}

std::vector<std::string> TakeArgNotices() {
  return std::exchange(PendingArgNotices, {});
}

int CheckLanguageFile(std::string_view Program) {
  SetLangConfigDir(ConfigFolder());
  if (FileExists(LangSourceName())) return -1;
  Print(stderr, std::string(Program) + ": " + LangMissingText() + "\n");
  return exConfigError;
}
