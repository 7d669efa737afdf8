// plx32 decides between its window and its command line: with parameters it
// never needs a display, without them it opens its window where there is one
// and lists its action words where there is none.
#include "toss/window/tosser_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "config/exit_codes.h"
#include "tests/toss/tossnode.h"

namespace {

using tossnode::Node;

// No display of any kind for the programs this test starts.
class NoDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(v);
    node.Save();
  }
  Node node;
};

TEST_F(NoDisplay, TossWithParametersRunsAndGivesItsExitCode) {
  auto msg = tossnode::Echo(tossnode::kJamArea, "headless");
  tossnode::WritePacket(node.Dir("in"), tossnode::kUplink, tossnode::kOwn, "UPLINK", {msg.get()});
  testutil::RunResult r = node.Run({"TOSS"});
  EXPECT_EQ(r.exit_code, 2) << node.LastOutput;
  EXPECT_EQ(node.ReadArea(tossnode::kJamArea).size(), 1u);
  // One summary of what was tossed.
  EXPECT_EQ(r.output.rfind("1 packets: 1 messages in, ", 0), 0u) << r.output;
  // Nothing more to toss: exit level 0, and nothing printed.
  r = node.Run({"toss"});
  EXPECT_EQ(r.exit_code, 0) << node.LastOutput;
  EXPECT_EQ(r.output, "");
}

TEST_F(NoDisplay, WithoutParametersTheActionWordsAreListed) {
  testutil::RunResult r = node.Run({});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.rfind("Usage: plx32", 0), 0u) << r.output;
  EXPECT_NE(r.output.find("\nAction words:\n  TOSS "), std::string::npos) << r.output;
}

TEST_F(NoDisplay, WithAPlatformAndNoParametersTheWindowStaysOpen) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  testutil::RunOptions o;
  o.cwd = node.Base();
  o.timeout_seconds = 3;
  testutil::RunResult r = testutil::RunWith({tossnode::Plx32Path()}, o);
  unsetenv("QT_QPA_PLATFORM");
  EXPECT_EQ(r.exit_code, -1) << "ended by itself: " << r.output;
  EXPECT_EQ(r.output.find("action words"), std::string::npos) << r.output;
}

TEST_F(NoDisplay, WithoutItsWindowProgramPlx32SaysSoAndFails) {
  // plx32 alone in a folder: the window program is not beside it.
  testutil::TempDir alone;
  std::filesystem::copy_file(tossnode::Plx32Path(), alone / "plx32");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  testutil::RunOptions o;
  o.cwd = node.Base();
  o.timeout_seconds = 10;
  testutil::RunResult r = testutil::RunWith({alone / "plx32"}, o);
  unsetenv("QT_QPA_PLATFORM");
  EXPECT_EQ(r.exit_code, exFailed) << r.output;
  EXPECT_NE(r.output.find("cannot start " + (alone / "plx32_window")), std::string::npos)
      << r.output;
}

}  // namespace
