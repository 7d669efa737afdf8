// The tosser's main routine: one complete run of plx32.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/command_line.h"
// ErrorLevel, the program's exit level, lives with the configuration.
#include "config/configuration.h"

// Why the last run failed, as an exit code of config/exit_codes.h, or 0 when
// it did its work: set-up failed (the configuration's status), an archiver
// failed, or a file could not be read or written.
extern int LastRunFailure;

// What the last run did, for a person: packets, messages in and out per area,
// netmail, dupes, bad messages and the time taken. Empty when it found
// nothing to do.
extern std::string LastRunSummary;

// The program's exit code after a run that returned Level: the exit level
// with the failure bits of LastRunFailure (config/exit_codes.h).
int RunExitCode(int32_t Level);

// The action words of the command line, upper case, in the order they are
// compared; the switches the programs read from it.
extern const std::vector<std::string_view> ActionWordList;
extern const std::vector<std::string_view> TosserSwitches;
// plx32's command line: those words and switches, NOTIFY's addresses and
// commands after it; words and switches it does not know are ignored.
TCommandLineSpec TosserCommandLine(std::string_view Usage = {});

// One run: builds the tosser object, turns the command-line words (from the
// platform's command line) into actions, performs them and destroys the
// object. Flags are set before the words are read (actDebug in them switches
// debug mode on). ErrorLevel after the run, or 0 when nothing ran (a run in
// progress, or set-up failed).
int32_t TosserMain(int32_t Flags);
