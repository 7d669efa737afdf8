// plx32 without parameters on a display: the tosser's window.
#pragma once

// Shows the window until the user closes it; the exit code (0).
int RunTosserWindow();
