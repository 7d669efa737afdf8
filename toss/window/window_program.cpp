// The tosser's window as a program of its own: plx32 started without
// parameters on a display hands over to it, so that the runs from the command
// line never load the window libraries.
#include "config/configuration.h"
#include "toss/window/tosser_window.h"

int main() {
  InitCfgUnit();
  return RunTosserWindow();
}
