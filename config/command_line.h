// The options every program's command line shares.
//
// --help, -h, -? and ? print the usage to standard output; --version prints
// the program and its version; both exit 0. A word or a switch the program
// does not know is ignored: the run goes on with the words it knows and names
// the others once, on standard error and in its log (UnknownArgs,
// UnknownArgNotice, NoteUnknownArgs). A run that would start without
// the language file is refused with every folder searched for it and the
// exit code exConfigError.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct TCommandLineSpec {
  std::string_view Program;  // the program's file name, "plx32"
  std::string_view Usage;    // the usage text, ending with a line end
  // The words it knows, upper case; one ending in ':' takes a value after
  // the colon ("PACKONE:" for "PACKONE:<tag>").
  std::vector<std::string_view> Words;
  std::vector<std::string_view> Switches;  // its switch names (after "-" or "/"), upper case
  // A word after which the rest of the line belongs to that word's action
  // (its addresses and commands); empty for none.
  std::string_view RestAfter;
  // How many words of the program's own choosing (a file, an area tag) may
  // stand beside the known ones.
  size_t FreeWords = 0;
  // Unknown words and switches are left to the run, which ignores them.
  bool IgnoreUnknown = false;
};

// -1 when the program is to run with Args. Otherwise the usage, the version
// or the refusal has been printed and the result is the exit code.
int CheckCommandLine(const TCommandLineSpec& Spec, const std::vector<std::string>& Args);

// -1 when a language source is found for this node; otherwise every folder
// searched has been named on standard error and the result is exConfigError.
int CheckLanguageFile(std::string_view Program);

// The arguments of Args before Spec.RestAfter that are neither a word nor a
// switch of Spec, nor one of its free words, in their order.
std::vector<std::string> UnknownArgs(const TCommandLineSpec& Spec,
                                     const std::vector<std::string>& Args);

// The report of an unknown argument Arg that is ignored, with the word or
// switch of Spec it is likely a typo of.
std::string UnknownArgNotice(const TCommandLineSpec& Spec, const std::string& Arg);

// Names each argument of Args that Spec does not know on standard error and
// keeps the same lines for the log of the configuration the program builds
// next, which writes them once its log is open (TakeArgNotices).
void NoteUnknownArgs(const TCommandLineSpec& Spec, const std::vector<std::string>& Args);
std::vector<std::string> TakeArgNotices();
