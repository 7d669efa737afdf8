// Exit codes of the programs.
//
// A tosser run that did its work exits with its exit level, made of the bits
// 0x1 (netmail stored), 0x2 (echomail stored) and 0x4 (ArcMail made): 0 to 7.
// A run that did not do all of its work exits with one of the codes below
// instead, whatever it stored before: each has the bit 0x8, which no exit
// level holds, so a script tells a failure by ($? & 8). Mail is never lost in
// a failed run; what it left undone waits for the next one. 74, 75 and 78
// are the BSD sysexits numbers that Linux tools use for the same causes.
#pragma once

#include <cstdint>

inline constexpr int exUsage = 72;        // an unknown word on the command line
inline constexpr int exArchiver = 73;     // an external archiver failed
inline constexpr int exIoError = 74;      // a file could not be read or written
inline constexpr int exLockHeld = 75;     // another run holds the busy or toss lock
inline constexpr int exDataError = 76;    // lines of an imported file were left out
inline constexpr int exUnfinished = 77;   // stopped before its work was done; the next run goes on
inline constexpr int exConfigError = 78;  // the configuration is missing or wrong

// The failing exit code for a configuration object's status (0 for status 0).
int ExitCodeForStatus(int32_t Status);
