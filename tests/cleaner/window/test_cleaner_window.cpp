// plxcln32 with parameters needs no display and keeps its exit codes.
#include "cleaner/window/cleaner_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/toss/tossnode.h"

namespace {

// Copies the language file plxlng.cfg from the source tree next to the built plxcln32, then runs
// the binary in the node's base directory with its own path put first as argv[0].
testutil::RunResult Clean(tossnode::Node& Node, std::vector<std::string> Args) {
  std::string dir = std::string(PELLIX_BINARY_DIR) + "/cleaner/";
  testutil::WriteFile(dir + "plxlng.cfg", testutil::ReadFile(std::string(PELLIX_SOURCE_DIR) +
                                                             "/config/lang/plxlng.cfg"));
  Args.insert(Args.begin(), dir + "plxcln32");
  return testutil::Run(Args, Node.Base());
}

TEST(CleanerNoDisplay, RunsWithItsParametersAndItsExitCodes) {
  // With no display variable set, a pass must still run and exit without a window.
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(v);
  tossnode::Node node;
  node.Save();
  testutil::RunResult r = Clean(node, {"PACK"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(node.LogLines("ENDE").size(), 1u) << r.output;
  // Without parameters the program prints its usage line and still exits with 0.
  r = Clean(node, {});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.rfind("Usage: plxcln32 ", 0), 0u) << r.output;
  // A run that cannot start: the configuration is gone.
  std::filesystem::remove(node.Path("pellix.ini"));
  r = Clean(node, {"PACK"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
}

}  // namespace
