// plxcln32, the message-base cleaner. With command-line parameters it runs
// without a window: the lines of the log window go to standard output once
// the run purged a base or something failed (as they come in debug mode), so
// that a run from cron that found nothing to purge prints nothing. The exit
// code is 0 when the run did its work, 1 when it could not start, a base
// could not be packed or its log could not be written, 75 when a toss held
// the node too long; an unknown word or switch is named and ignored, and the
// known ones run. Without parameters it shows its window on a display, and lists its
// words where there is none.
#include <cstdio>
#include <string>

#include "cleaner/cleaner.h"
#include "cleaner/window/cleaner_window.h"
#include "config/command_line.h"
#include "config/configuration.h"
#include "support/file_helpers.h"
#include "ui/application.h"
#include "utils/cp437.h"

namespace {

constexpr char Usage[] =
    "Usage: plxcln32 WORD... [SWITCH...]\n"
    "Words:\n"
    "  PACK              purge and renumber the areas over their limits\n"
    "  PACKALL           rewrite every area, purged to its limits\n"
    "  PACKONE:<tag>     rewrite one area\n"
    "  LINK              rebuild the reply chains\n"
    "  INDEX             (does nothing)\n"
    "Switches: -LINK (rebuild the reply chains too) -NEW, and -JAM -SQUISH -HMB -MSG\n"
    "  (only the bases of these kinds; without them, every kind)\n"
    "Options: --help, -h, -? (this text), --version\n"
    "The configuration is read from the folder named by the environment variable\n"
    "PELLIX, or else from the folder of plxcln32. Without parameters plxcln32 opens\n"
    "its window on a display.\n"
    "Exit code: 0 done, 1 the run could not start or a base could not be packed,\n"
    "75 another run held the busy lock pellix.bsy (Multiline=1) or the toss lock\n"
    "over a minute: nothing done, 78 the language file is missing. A word or switch\n"
    "it does not know is named on standard error and in the log, and ignored.\n";

// The lines of the run not yet shown, and whether they are still held back.
std::string HeldLines;
bool Holding = true;

void ShowHeldLines() {
  std::fwrite(HeldLines.data(), 1, HeldLines.size(), stdout);
  HeldLines.clear();
  Holding = false;
}

void ConsoleMsgOut(int16_t Level, std::string_view Text, uint16_t Detail) {
  HeldLines += Cp437ToUtf8(Text) + "\n";
  if (!Holding || Level < 0 || DebugMode) ShowHeldLines();
  CfgMsgOut(Level, Text, Detail);
}

}  // namespace

int main() {
  InitCfgUnit();
  std::vector<std::string> params = DosEnv()->CommandLineArgs();
  if (params.empty()) {
    if (ui::HaveDisplay()) return RunCleanerWindow();
    std::fputs(Usage, stdout);
    return 0;
  }
  const TCommandLineSpec spec{"plxcln32",
                              Usage,
                              {"PACK", "PACKALL", "PACKONE:", "LINK", "INDEX"},
                              {"LINK", "NEW", "JAM", "SQUISH", "HMB", "MSG"},
                              "",
                              0,
                              true};
  int answered = CheckCommandLine(spec, params);
  if (answered >= 0) return answered;
  // A typo costs only its own word.
  NoteUnknownArgs(spec, params);
  MsgOut = ConsoleMsgOut;
  const uint32_t fileErrors = FileErrorCount;
  int32_t purged = 0;
  int32_t code = CleanMain(0, "", &purged);
  // A log that could not be written fails the run as well: it was said.
  if (code == 0 && FileErrorCount != fileErrors) code = 1;
  if (code != 0 || purged > 0) ShowHeldLines();
  return code;
}
