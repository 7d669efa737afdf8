// The log-file side of the windows of the tosser and the cleaner: every
// report shown in the log window is also written to the log of the live
// configuration object, with the windows' own detail filter.
#pragma once

#include <cstdint>
#include <string_view>

// Writes the report to the log of ActiveCfg while it has one open: an error
// (Level < 0) always, in debug mode every report with the time, otherwise
// by WindowDetailPasses (config/configuration.h).
void WindowLogOut(int16_t Level, std::string_view Text, uint16_t Detail);
