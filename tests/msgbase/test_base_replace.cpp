// The plan of a base replacement is finished by whoever opens the base next,
// wherever its folder now lies and whichever node opens it, in this version's
// form and the earlier ones; a plan that cannot be read, or whose new files
// are not the ones it names, is left in place and the base refused.
#include "msgbase/base_replace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/file_helpers.h"
#include "support/journal.h"
#include "tests/common/testutil.h"

namespace {

namespace fs = std::filesystem;

TEST(BaseReplace, APlanIsFinishedWhereverItLiesOrRefused) {
  enum Form { kThis, kText, kEarlierElsewhere, kOtherNode, kDamaged, kOtherFiles };
  struct Case {
    const char* name;
    Form form;
    bool moved;
  } cases[] = {
      {"this node's plan", kThis, true},
      {"a plan of an older version", kText, true},
      {"an earlier plan with absolute names, its folder moved", kEarlierElsewhere, true},
      {"a plan of another node naming the same base", kOtherNode, true},
      {"a damaged plan", kDamaged, false},
      {"a plan whose new file is not the one it names", kOtherFiles, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir, other;
    const std::string plan = dir / "area.rpl";
    const std::string from = dir / "area.new", to = dir / "area.jhr";
    ASSERT_TRUE(testutil::WriteFile(from, "new"));
    ASSERT_TRUE(testutil::WriteFile(to, "old"));
    SetJournalNode("2:240/1");
    if (c.form == kText) {
      ASSERT_TRUE(testutil::WriteFile(plan, "PLXREPLACE 1\n" + from + "\n" + to + "\nEND\n"));
    } else if (c.form == kEarlierElsewhere) {
      TJournal earlier(other / "area.rpl", "replace", 2);
      ASSERT_EQ(earlier.Rewrite(
                    {{'M', other / "area.new" + std::string(1, '\0') + (other / "area.jhr")}}),
                0);
      fs::copy_file(other / "area.rpl", plan);
    } else {
      // A move that fails leaves the plan in place, as a killed run would.
      ASSERT_TRUE(fs::remove(to));
      fs::create_directories(to);
      ASSERT_FALSE(ReplaceFileSet(plan, {{from, to}}));
      fs::remove(to);
      ASSERT_TRUE(testutil::WriteFile(to, "old"));
    }
    if (c.form == kOtherNode) SetJournalNode("2:240/9");
    if (c.form == kDamaged) {
      std::string text = testutil::ReadFile(plan);
      text[text.size() - 2] ^= 1;
      ASSERT_TRUE(testutil::WriteFile(plan, text));
    }
    if (c.form == kOtherFiles) ASSERT_TRUE(testutil::WriteFile(from, "newer"));
    std::string said;
    const TMsgOutProc saved = MsgOut;
    MsgOut = [&said](int16_t, std::string_view Text, uint16_t) {
      said += std::string(Text) + "\n";
    };
    EXPECT_EQ(FinishFileSet(plan), c.moved);
    MsgOut = saved;
    EXPECT_EQ(testutil::ReadFile(to), c.moved ? "new" : "old");
    EXPECT_EQ(fs::exists(from), !c.moved);
    EXPECT_EQ(fs::exists(plan), !c.moved);
    EXPECT_FALSE(fs::exists(plan + ".bad.1"));
    if (!c.moved) EXPECT_NE(said.find(plan), std::string::npos) << said;
    SetJournalNode("");
  }
}

}  // namespace
