// The options every program's command line shares.
//
// --help, -h and -? print the usage to standard output; --version prints the
// program and its version. A word the program does not know is refused with
// the usage on standard error and the exit code exUsage, so that a typo
// never starts a run that does something else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TCommandLineSpec {
  std::string_view Program;                // the program's file name, "plx32"
  std::string_view Usage;                  // the usage text, ending with a line end
  std::vector<std::string_view> Words;     // the words it knows, upper case
  std::vector<std::string_view> Switches;  // its switch names (after "-" or "/"), upper case
  // A word after which the rest of the line belongs to that word's action
  // (its addresses and commands); empty for none.
  std::string_view RestAfter;
};

// -1 when the program is to run with Args. Otherwise the usage, the version
// or the refusal has been printed and the result is the exit code.
int CheckCommandLine(const TCommandLineSpec& Spec, const std::vector<std::string>& Args);
