// The log-file side of the windows of the tosser and the cleaner: every
// report shown in the log window is also written to the log of the live
// configuration object, with the windows' own detail filter.
#pragma once

#include <cstdint>
#include <string_view>

// Whether a report of Detail reaches the log file at LogLevel: every report at
// 1; detail 2 and up at 2; 3 and up at 0, 3 and 4; 4 and up above that.
bool WindowDetailPasses(uint16_t LogLevel, uint16_t Detail);

// Writes the report to the log of ActiveCfg while it has one open: an error
// (Level < 0) always, in debug mode every report with the time, otherwise
// by WindowDetailPasses.
void WindowLogOut(int16_t Level, std::string_view Text, uint16_t Detail);
