#include "toss/window/window_log.h"

#include "config/configuration.h"

bool WindowDetailPasses(uint16_t LogLevel, uint16_t Detail) {
  if (LogLevel == 1) return true;
  if (LogLevel == 2) return Detail >= 2;
  if (LogLevel <= 4) return Detail >= 3;
  return Detail >= 4;
}

void WindowLogOut(int16_t Level, std::string_view Text, uint16_t Detail) {
  LogReport(Level, Text, Detail, WindowDetailPasses);
}
