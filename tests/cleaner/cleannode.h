// A scratch node for the cleaner and poster tests: the tosser tests' node with
// the programs plxcln32 and plxpost32 of this build run on it.
#pragma once

#include <string>
#include <vector>

#include "tests/toss/tossnode.h"

namespace cleannode {

// A program of this build, with the language source beside it.
inline std::string ProgramPath(const std::string& folder, const std::string& name) {
  std::string dir = std::string(PELLIX_BINARY_DIR) + "/" + folder + "/";
  std::string text = testutil::ReadFile(std::string(PELLIX_SOURCE_DIR) + "/config/lang/plxlng.cfg");
  if (testutil::ReadFile(dir + "plxlng.cfg") != text)
    platform::WriteFileAtomic(platform::Env::Default(), dir + "plxlng.cfg", text);
  return dir + name;
}

inline testutil::RunResult RunProgram(tossnode::Node& node, const std::string& folder,
                                      const std::string& name,
                                      const std::vector<std::string>& args) {
  std::vector<std::string> argv = {ProgramPath(folder, name)};
  argv.insert(argv.end(), args.begin(), args.end());
  testutil::RunResult r = testutil::Run(argv, node.Path(""));
  node.LastOutput = r.output + "\n--- log:\n" + node.Log();
  return r;
}

inline testutil::RunResult Clean(tossnode::Node& node, const std::vector<std::string>& args) {
  return RunProgram(node, "cleaner", "plxcln32", args);
}

inline testutil::RunResult Post(tossnode::Node& node, const std::vector<std::string>& args) {
  return RunProgram(node, "poster", "plxpost32", args);
}

}  // namespace cleannode
