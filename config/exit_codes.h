// Exit codes of the programs.
//
// plx32 exits with its exit level, the bits 0x1 (netmail stored), 0x2
// (echomail stored) and 0x4 (ArcMail made), each set exactly when the run
// did that, whether it failed or not. A run that did not do all of its work
// adds exFailed (8), which no exit level holds, and, when the cause was
// another run holding the busy or the toss lock, exBusy (16) as well: so its
// codes are 0 to 7 for a run that did its work, 8 to 15 for a failure and
// 24 to 31 for a run that met a busy lock and left its work to the next one.
// Which failure it was is said on standard error and in the log.
//
// plxcfg32, plxpost32 and plxcln32 exit with one of the failure codes below;
// plx32 takes the same codes as the causes of a failure (LastRunFailure).
// Mail is never lost in a failed run; what it left undone waits for the next
// one. 74, 75 and 78 are the BSD sysexits numbers that Linux tools use for
// the same causes.
#pragma once

#include <cstdint>

inline constexpr int exUsage = 72;        // an unknown word on the command line
inline constexpr int exArchiver = 73;     // an external archiver failed
inline constexpr int exIoError = 74;      // a file could not be read or written
inline constexpr int exLockHeld = 75;     // another run holds the busy or toss lock
inline constexpr int exDataError = 76;    // lines of an imported file were left out
inline constexpr int exUnfinished = 77;   // stopped before its work was done; the next run goes on
inline constexpr int exConfigError = 78;  // the configuration is missing or wrong

// The bits plx32 adds to its exit level.
inline constexpr int exFailed = 8;  // the run did not do all of its work
inline constexpr int exBusy = 16;   // with exFailed: because another run held a lock

// The failing exit code for a configuration object's status (0 for status 0).
int ExitCodeForStatus(int32_t Status);

// plx32's exit code for the exit level Level of a run that failed with
// Failure (one of the failure codes above, 0 when it did its work).
int TosserExitCode(uint16_t Level, int Failure);
