// The tosser's main routine: one complete run of plx32.
#pragma once

#include <cstdint>

// The program's exit level: 0x1 netmail stored, 0x2 echomail stored, 0x4
// ArcMail made. Never cleared by a run; runs of one program start add up.
extern uint16_t ErrorLevel;

inline constexpr uint16_t elNetmail = 0x1;
inline constexpr uint16_t elEchomail = 0x2;
inline constexpr uint16_t elArcMail = 0x4;

// One run: builds the tosser object, turns the command-line words (from the
// platform's command line) into actions, performs them and destroys the
// object. Flags are set before the words are read (actDebug in them switches
// debug mode on). ErrorLevel after the run, or 0 when nothing ran (a run in
// progress, or set-up failed).
int32_t TosserMain(int32_t Flags);
