// Exit codes of the programs.
//
// A run that did its work exits with its exit level: 0 when nothing was
// stored, otherwise the bits 0x1 (netmail stored), 0x2 (echomail stored) and
// 0x4 (ArcMail made), so at most 7. A run that failed exits with one of the
// codes below, all 64 and above, so that a script can tell them from any mix
// of those bits. They follow the BSD sysexits numbers that Linux tools use.
#pragma once

#include <cstdint>

inline constexpr int exUsage = 64;        // an unknown word on the command line
inline constexpr int exArchiver = 69;     // an external archiver failed
inline constexpr int exIoError = 74;      // a file could not be read or written
inline constexpr int exLockHeld = 75;     // another run holds the busy lock: try again later
inline constexpr int exConfigError = 78;  // the configuration is missing or wrong

// The failing exit code for a configuration object's status (0 for status 0).
int ExitCodeForStatus(int32_t Status);
