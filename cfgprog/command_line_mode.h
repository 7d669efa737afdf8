// plxcfg32 from a script: the area list exported to the other programs of
// the node, or areas imported from their lists, without any window.
//
//   plxcfg32 EXPORT <format> [file]   (without a file: the configured one)
//   plxcfg32 IMPORT <format> <file>
//
// The node is the one every program finds: the folder named by PELLIX, or
// else the program's folder. An import writes the changed area list back
// under the busy lock, as the windows do.
#pragma once

#include <string>
#include <vector>

// Runs the command line Args (not empty); the program's exit code: 0 done,
// or one of config/exit_codes.h.
int RunCommandLineMode(const std::vector<std::string>& Args);
