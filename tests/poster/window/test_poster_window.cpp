// plxpost32 with parameters needs no display: a post with -run, and the
// list of its parameters otherwise, with the exit codes of the batch program.
#include "poster/window/poster_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/toss/tossnode.h"

namespace {

// Runs the built plxpost32 from the build tree's poster folder, with the node's base folder as its
// working place. Before each run the language file plxlng.cfg is copied from the source tree into
// that folder, so the program finds it beside itself.
testutil::RunResult Post(tossnode::Node& Node, std::vector<std::string> Args) {
  std::string dir = std::string(PELLIX_BINARY_DIR) + "/poster/";
  testutil::WriteFile(dir + "plxlng.cfg", testutil::ReadFile(std::string(PELLIX_SOURCE_DIR) +
                                                             "/config/lang/plxlng.cfg"));
  Args.insert(Args.begin(), dir + "plxpost32");
  return testutil::Run(Args, Node.Base());
}

TEST(PosterNoDisplay, RunsWithItsParametersAndItsExitCodes) {
  // With every display variable cleared, a run that needed a display would fail, so a pass shows
  // the poster works without one.
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(v);
  tossnode::Node node;
  node.Save();
  node.Write("notice.txt", "text\n");
  std::string text = node.Path("notice.txt");
  testutil::RunResult r = Post(node, {text, tossnode::kJamArea, "-run"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(node.Files("local").size(), 1u) << r.output;
  r = Post(node, {text, "NO.SUCH.AREA", "-run"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  r = Post(node, {text, tossnode::kJamArea});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(r.output.rfind("Usage: plxpost32 ", 0), 0u) << r.output;
  // With no parameters at all the exit code is 0 and nothing is posted: the local folder still
  // holds only the message from the first run.
  r = Post(node, {});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(node.Files("local").size(), 1u);
}

}  // namespace
