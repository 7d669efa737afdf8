#include "ui/display.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace ui {

namespace {

bool Set(const char* Name) {
  const char* value = std::getenv(Name);
  return value && *value;
}

// An X display named by DISPLAY that answers: a local one (":0", ":1.0",
// "unix:0") has its socket; one on another host is taken on trust. A stale
// DISPLAY (a closed session, a cron job's copy) is no display.
bool XDisplayReachable(const std::string& Display) {
  size_t colon = Display.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = Display.substr(0, colon);
  if (!host.empty() && host != "unix") return true;
  std::string number = Display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (number.empty()) return false;
  return access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) == 0;
}

}  // namespace

bool HaveDisplay() {
  if (Set("QT_QPA_PLATFORM") || Set("WAYLAND_DISPLAY")) return true;
  return Set("DISPLAY") && XDisplayReachable(std::getenv("DISPLAY"));
}

}  // namespace ui
