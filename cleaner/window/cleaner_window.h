// plxcln32 without parameters on a display: the cleaner's window.
#pragma once

// Shows the window until the user closes it; the exit code (0).
int RunCleanerWindow();
