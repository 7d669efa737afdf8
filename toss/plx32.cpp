// plx32, the tosser. With action words on its command line it runs without a
// window: the lines of the log window go to standard output and the exit
// code is the run's exit level. Without parameters it shows its window, or
// lists its words where there is no display.
#include <cstdio>
#include <string>

#include "config/configuration.h"
#include "support/file_helpers.h"
#include "toss/main_routine.h"
#include "toss/window/tosser_window.h"
#include "ui/application.h"
#include "utils/cp437.h"

namespace {

constexpr char Usage[] =
    "PLX32 action words:\n"
    "  TOSS     unpack, toss and pack the inbound mail\n"
    "  TOSSII   toss the local toss files of a two-pass toss\n"
    "  UNZIP    unpack the inbound mail archives\n"
    "  ZIP      pack the outbound packets\n"
    "  PACK     pack netmail, then the outbound packets\n"
    "  SCAN     export local mail\n"
    "  MGR      answer area-manager requests\n"
    "  IMPORT   import netmail into the netmail areas\n"
    "  BAD      toss the bad-message area again\n"
    "  SAYERR   send the error notices to the links\n"
    "  NOTIFY   send the area lists to the links\n"
    "  RELINK   ask the links to connect their areas again\n"
    "  CLEAN    clean the netmail folder\n"
    "  COMPILE  rebuild the compiled configuration files\n"
    "  AUTO     UNZIP TOSS SCAN MGR PACK ZIP IMPORT TOSSII\n"
    "Switches: -Debug -NoZip; SCAN: -HMB -JAM -SQUISH -EZY -MSG -ALL\n";

// The log window's side of the reports: every line to standard output (in
// UTF-8, for the terminal), and on to the log file as the configuration unit
// filters it.
void ConsoleMsgOut(int16_t Level, std::string_view Text, uint16_t Detail) {
  std::string line = Cp437ToUtf8(Text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  CfgMsgOut(Level, Text, Detail);
}

}  // namespace

int main() {
  InitCfgUnit();
  if (DosEnv()->CommandLineArgs().empty()) {
    if (ui::HaveDisplay()) return RunTosserWindow();
    std::fputs(Usage, stdout);
    return 0;
  }
  MsgOut = ConsoleMsgOut;
  return TosserMain(0);
}
