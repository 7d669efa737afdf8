// The options every program's command line shares.
#include "config/command_line.h"

#include <algorithm>
#include <cstdio>

#include "config/configuration.h"
#include "config/exit_codes.h"
#include "config/language.h"
#include "support/file_helpers.h"
#include "utils/strings.h"

namespace {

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

int Refuse(const TCommandLineSpec& Spec, std::string_view What, const std::string& Arg) {
  Print(stderr,
        std::string(Spec.Program) + ": unknown " + std::string(What) + " \"" + Arg + "\"\n");
  Print(stderr, Spec.Usage);
  return exUsage;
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
  size_t freeWords = 0;
  for (const std::string& arg : Args) {
    std::string word = StUpcase(arg);
    if (!Spec.RestAfter.empty() && word == Spec.RestAfter) break;
    if (KnownSwitch(arg, Spec.Switches) || KnownWord(word, Spec.Words)) continue;
    if (arg.size() > 1 && arg[0] == '-') return Refuse(Spec, "switch", arg);
    // A free word may be a path, which begins with '/' like an old-style switch.
    if (++freeWords > Spec.FreeWords) return Refuse(Spec, "word", arg);
  }
  return CheckLanguageFile(Spec.Program);
}

int CheckLanguageFile(std::string_view Program) {
  SetLangConfigDir(ConfigFolder());
  if (FileExists(LangSourceName())) return -1;
  Print(stderr, std::string(Program) + ": " + LangMissingText() + "\n");
  return exConfigError;
}
