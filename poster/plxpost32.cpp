// plxpost32, the poster. With a text file, a target and the switch -run on its
// command line it posts without a window: its lines go to standard output as
// "- " and the text, and the exit code is 0 when it posted, 1 when it did not
// or a file (the log) could not be written, exLockHeld when another run held
// the busy lock over the wait; an unknown switch is named and ignored, an
// address that is not whole is refused before anything is posted.
// Otherwise it shows its window (filled from the command line) on a display,
// or lists its parameters.
#include <cstdio>
#include <string>

#include "config/command_line.h"
#include "config/configuration.h"
#include "poster/post.h"
#include "poster/window/poster_window.h"
#include "support/file_helpers.h"
#include "ui/application.h"
#include "utils/cp437.h"

namespace {

constexpr char Usage[] =
    "Usage: plxpost32 <text file> <area tag | NETMAIL | NETMAIL,<groups> | NETMAIL,@<address "
    "list>>\n"
    "  -From:<name> -To:<name> -Subj:<subject> -Orig:<address> -Dest:<address> -f -run\n"
    "  \"_\" in a name stands for a blank; -f attaches the file named by -Subj to a netmail;\n"
    "  -run posts without a window (without it plxpost32 opens its window on a display).\n"
    "Options: --help, -h, -? (this text), --version\n"
    "The configuration is read from the folder named by the environment variable\n"
    "PELLIX, or else from the folder of plxpost32.\n"
    "Exit code: 0 posted, 1 not posted (an address of -Orig or -Dest that is not\n"
    "whole, zone:net/node[.point], is refused), 75 another run held the busy lock\n"
    "pellix.bsy (Multiline=1) over a minute: nothing posted, try again later; 78 the\n"
    "language file is missing. A switch or word it does not know is named on\n"
    "standard error and in the log, and ignored.\n";

void ConsoleMsgOut(int16_t, std::string_view Text, uint16_t) {
  std::string line = "- " + Cp437ToUtf8(Text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

int main() {
  InitCfgUnit();
  std::vector<std::string> params = DosEnv()->CommandLineArgs();
  if (!params.empty()) {
    const TCommandLineSpec spec{
        "plxpost32", Usage, {}, {"FROM", "TO", "SUBJ", "ORIG", "DEST", "F", "RUN"}, "", 2, true};
    int answered = CheckCommandLine(spec, params);
    if (answered >= 0) return answered;
    NoteUnknownArgs(spec, params);
  }
  std::string value;
  if (params.size() < 2 || !ParamSwitch("run", value)) {
    if (ui::HaveDisplay()) return RunPosterWindow();
    std::fputs(Usage, stdout);
    return params.empty() ? 0 : 1;
  }
  MsgOut = ConsoleMsgOut;
  const uint32_t fileErrors = FileErrorCount;
  const int32_t code = RunPostBatch();
  // A log that could not be written fails the run as well: it was said.
  return code == 0 && FileErrorCount != fileErrors ? 1 : code;
}
