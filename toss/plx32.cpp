// plx32, the tosser. With action words on its command line it runs without a
// window. A run that found something to do prints one summary to standard
// output, errors go to standard error as well as to the log, and -Debug shows
// every log line as it is written; an idle run prints nothing, so that cron
// mails nothing. The exit code is the run's exit level (0 to 7) with the
// failure bits of config/exit_codes.h when the run did not do all its work.
// Without parameters it shows its window (the program plx32_window beside it,
// so that no run from the command line loads the window libraries), or lists
// its words where there is no display.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/command_line.h"
#include "config/configuration.h"
#include "config/exit_codes.h"
#include "support/file_helpers.h"
#include "toss/main_routine.h"
#include "ui/display.h"
#include "utils/cp437.h"

namespace {

constexpr char Usage[] =
    "Usage: plx32 WORD... [-Debug] [-NoZip]\n"
    "Action words:\n"
    "  TOSS     unpack, toss and pack the inbound mail\n"
    "  TOSSII   toss the local toss files of a two-pass toss\n"
    "  UNZIP    unpack the inbound mail archives\n"
    "  ZIP      pack the outbound packets\n"
    "  PACK     pack netmail, then the outbound packets\n"
    "  SCAN     export local mail (-HMB -JAM -SQUISH -EZY -MSG -ALL)\n"
    "  MGR      answer area-manager requests\n"
    "  IMPORT   import netmail into the netmail areas\n"
    "  BAD      toss the bad-message area again\n"
    "  SAYERR   send the error notices to the links\n"
    "  NOTIFY   send the area lists to the links (NOTIFY address %commands)\n"
    "  RELINK   ask the links to connect their areas again\n"
    "  CLEAN    erase the ArcMail sent on earlier days\n"
    "  COMPILE  rebuild the compiled configuration files\n"
    "  AUTO     UNZIP TOSS SCAN MGR PACK ZIP IMPORT TOSSII\n"
    "Switches: -Debug (show every log line) -NoZip (do not pack ArcMail)\n"
    "Options: --help, -h, -? (this text), --version\n"
    "The configuration (pellix.ini, plxlink.ini, plxarea.ini) is read from the folder\n"
    "named by the environment variable PELLIX, or else from the folder of plx32.\n"
    "Exit code: the sum of 1 netmail stored, 2 echomail stored, 4 ArcMail made, each\n"
    "whenever it happened, and 8 when the run did not do all its work (0 to 7: done;\n"
    "8 to 15: failed, the reason is on standard error and in the log), and 16 with the\n"
    "8 when another run held the busy or toss lock (24 to 31: the next run does it).\n";

void Write(std::FILE* To, std::string_view Text) {
  std::string line = Cp437ToUtf8(Text);
  std::fwrite(line.data(), 1, line.size(), To);
}

// The log window's side of the reports: errors to standard error, every
// line to standard output in debug mode (in UTF-8, for the terminal), and on
// to the log file by the same filter as the window's, so that a run from cron
// logs what a run in the window logs.
void ConsoleMsgOut(int16_t Level, std::string_view Text, uint16_t Detail) {
  if (Level < 0)
    Write(stderr, std::string(Text) + "\n");
  else if (DebugMode)
    Write(stdout, std::string(Text) + "\n");
  LogReport(Level, Text, Detail, WindowDetailPasses);
}

// Becomes the window program beside this one; returns only when it cannot.
int RunWindowProgram() {
  std::string self;
  DosEnv()->GetProgramPath(&self);
  std::string window = self.substr(0, self.rfind('/') + 1) + "plx32_window";
  char* argv[] = {window.data(), nullptr};
  execv(window.c_str(), argv);
  Write(stderr, "cannot start " + window + ": " + std::strerror(errno) + "\n");
  return exIoError;
}

}  // namespace

int main() {
  InitCfgUnit();
  const std::vector<std::string> args = DosEnv()->CommandLineArgs();
  if (args.empty()) {
    if (ui::HaveDisplay()) return TosserExitCode(0, RunWindowProgram());
    std::fputs(Usage, stdout);
    return 0;
  }
  int answered = CheckCommandLine(TosserCommandLine(Usage), args);
  if (answered >= 0) return TosserExitCode(0, answered);
  MsgOut = ConsoleMsgOut;
  int32_t level = TosserMain(0);
  Write(stdout, LastRunSummary);
  return RunExitCode(level);
}
