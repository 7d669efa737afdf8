// The plan of a base replacement is finished by whoever opens the base next:
// its moves are made once the plan is this node's, whether written by this
// version or left by an older one; a plan copied in from another folder is
// set aside and none of its moves is made.
#include "msgbase/base_replace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/common/testutil.h"

namespace {

namespace fs = std::filesystem;

TEST(BaseReplace, APlanIsFinishedOnlyWhereItWasWritten) {
  struct Case {
    const char* name;
    bool older;      // the text form of an older version
    bool elsewhere;  // written in another folder and copied in
    bool moved;      // the moves are made
  } cases[] = {
      {"this node's plan", false, false, true},
      {"a plan of an older version", true, false, true},
      {"a plan copied from another folder", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir, other;
    const std::string plan = dir / "area.rpl";
    const std::string from = dir / "area.new", to = dir / "area.jhr";
    ASSERT_TRUE(testutil::WriteFile(from, "new"));
    ASSERT_TRUE(testutil::WriteFile(to, "old"));
    if (c.older) {
      ASSERT_TRUE(testutil::WriteFile(plan, "PLXREPLACE 1\n" + from + "\n" + to + "\nEND\n"));
    } else {
      // A move that fails leaves the plan in place, as a killed run would.
      ASSERT_TRUE(fs::remove(to));
      fs::create_directories(to);
      const std::string written = c.elsewhere ? other / "area.rpl" : plan;
      ASSERT_FALSE(ReplaceFileSet(written, {{from, to}}));
      fs::remove(to);
      ASSERT_TRUE(testutil::WriteFile(to, "old"));
      if (c.elsewhere) fs::copy_file(written, plan);
    }
    FinishFileSet(plan);
    EXPECT_EQ(testutil::ReadFile(to), c.moved ? "new" : "old");
    EXPECT_EQ(fs::exists(from), !c.moved);
    EXPECT_FALSE(fs::exists(plan));
    EXPECT_EQ(fs::exists(plan + ".bad.1"), !c.moved);
  }
}

}  // namespace
