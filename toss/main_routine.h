// The tosser's main routine: one complete run of plx32.
#pragma once

#include <cstdint>

// ErrorLevel, the program's exit level, lives with the configuration.
#include "config/configuration.h"

// One run: builds the tosser object, turns the command-line words (from the
// platform's command line) into actions, performs them and destroys the
// object. Flags are set before the words are read (actDebug in them switches
// debug mode on). ErrorLevel after the run, or 0 when nothing ran (a run in
// progress, or set-up failed).
int32_t TosserMain(int32_t Flags);
