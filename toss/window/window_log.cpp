/*
 * Forwards each window report to LogReport, filtered by WindowDetailPasses.
 */
#include "toss/window/window_log.h"

#include "config/configuration.h"

void WindowLogOut(int16_t Level, std::string_view Text, uint16_t Detail) {
  LogReport(Level, Text, Detail, WindowDetailPasses);
}
