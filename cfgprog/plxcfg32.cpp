// plxcfg32, the configuration program: the whole configuration in windows.
// It has no command line of its own, so without a display it says that it
// needs one and ends.
#include <cstdio>

#include "cfgprog/main_window.h"
#include "config/configuration.h"
#include "config/language.h"
#include "ui/application.h"
#include "utils/cp437.h"

int main() {
  InitCfgUnit();
  if (!ui::HaveDisplay()) {
    std::string text = Cp437ToUtf8(LangText(2200));
    if (text.empty() || text.find("missing") != std::string::npos)
      text = "PLXCfg32 needs a display (X11 or Wayland) to show its windows.";
    std::fprintf(stderr, "%s\n", text.c_str());
    return 2;
  }
  return ui::RunApplication("PLXCfg32", [] { return std::make_unique<TCfgMainForm>(); });
}
