// plxcfg32, the configuration program: the whole configuration in windows.
// With parameters it runs its command line (exports and imports of the area
// list) without any window or display; without them it needs a display and
// says so when there is none.
#include <cstdio>

#include "cfgprog/command_line_mode.h"
#include "cfgprog/main_window.h"
#include "config/configuration.h"
#include "config/language.h"
#include "ui/application.h"
#include "utils/cp437.h"

int main() {
  InitCfgUnit();
  const std::vector<std::string> args = DosEnv()->CommandLineArgs();
  if (!args.empty()) return RunCommandLineMode(args);
  if (!ui::HaveDisplay()) {
    std::string text = Cp437ToUtf8(LangText(2200));
    if (text.empty() || text.find("missing") != std::string::npos)
      text = "PLXCfg32 needs a display (X11 or Wayland) to show its windows.";
    std::fprintf(stderr, "%s\n", text.c_str());
    return 2;
  }
  return ui::RunApplication("PLXCfg32", [] { return std::make_unique<TCfgMainForm>(); });
}
