// The options every program's command line shares.
#include "config/command_line.h"

#include <algorithm>
#include <cstdio>

#include "config/configuration.h"
#include "config/exit_codes.h"
#include "utils/strings.h"

namespace {

bool Known(std::string_view Word, const std::vector<std::string_view>& List) {
  return std::find(List.begin(), List.end(), Word) != List.end();
}

// A switch is "-Name" or "/Name", optionally followed by ":value".
bool KnownSwitch(const std::string& Word, const std::vector<std::string_view>& Switches) {
  if (Word.size() < 2 || (Word[0] != '-' && Word[0] != '/')) return false;
  std::string name = StUpcase(Word.substr(1, Word.find(':') - 1));
  return Known(name, Switches);
}

void Print(std::FILE* To, std::string_view Text) {
  std::fwrite(Text.data(), 1, Text.size(), To);
}

}  // namespace

int CheckCommandLine(const TCommandLineSpec& Spec, const std::vector<std::string>& Args) {
  for (const std::string& arg : Args) {
    if (arg == "--help" || arg == "-h" || arg == "-?") {
      Print(stdout, Spec.Usage);
      return 0;
    }
    if (arg == "--version") {
      Print(stdout, std::string(Spec.Program) + " (" + ProgName + ") " + ProgVersion + "\n");
      return 0;
    }
  }
  for (const std::string& arg : Args) {
    std::string word = StUpcase(arg);
    if (!Spec.RestAfter.empty() && word == Spec.RestAfter) return -1;
    if (Known(word, Spec.Words) || KnownSwitch(arg, Spec.Switches)) continue;
    Print(stderr, std::string(Spec.Program) + ": unknown word \"" + arg + "\"\n");
    Print(stderr, Spec.Usage);
    return exUsage;
  }
  return -1;
}
