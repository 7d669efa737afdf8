// The plan of a base replacement is finished by whoever opens the base next,
// wherever its folder now lies and whichever node opens it, in this version's
// form and the earlier ones; a plan that cannot be read, whose new files are
// not the ones it names, or that lost records at its end, is left in place
// and the base refused.
#include "msgbase/base_replace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/coding.h"
#include "support/file_helpers.h"
#include "support/journal.h"
#include "tests/common/testutil.h"

namespace {

namespace fs = std::filesystem;

const char* const kJam[] = {".jdt", ".jdx", ".jhr", ".jlr"};

// A JAM base "area" in Dir with its rewritten files plx_tmp.* beside it.
std::vector<TFileMove> JamSet(const std::string& Dir) {
  std::vector<TFileMove> moves;
  for (const char* ext : kJam) {
    moves.push_back({Dir + "/plx_tmp" + ext, Dir + "/area" + ext});
    EXPECT_TRUE(testutil::WriteFile(moves.back().From, std::string("new") + ext));
    EXPECT_TRUE(testutil::WriteFile(moves.back().To, std::string("old") + ext));
  }
  return moves;
}

// Whether every file of Moves holds its new text (true) or its old one
// (false); a mix fails the test.
bool Moved(const std::vector<TFileMove>& Moves) {
  size_t moved = 0;
  for (const TFileMove& m : Moves) {
    const std::string ext = m.To.substr(m.To.size() - 4);
    const std::string text = testutil::ReadFile(m.To);
    EXPECT_TRUE(text == "new" + ext || text == "old" + ext) << m.To << ": " << text;
    if (text == "new" + ext) {
      EXPECT_FALSE(fs::exists(m.From));
      ++moved;
    } else {
      EXPECT_TRUE(fs::exists(m.From));
    }
  }
  EXPECT_TRUE(moved == 0 || moved == Moves.size()) << moved << " of " << Moves.size() << " moved";
  return moved == Moves.size();
}

// A plan left in place by a replacement whose first move failed, as a
// killed run leaves it: nothing moved yet.
void LeavePlan(const std::string& Plan, const std::vector<TFileMove>& Moves) {
  const std::string first = Moves.front().To;
  ASSERT_TRUE(fs::remove(first));
  fs::create_directories(first);
  ASSERT_FALSE(ReplaceFileSet(Plan, Moves));
  fs::remove(first);
  ASSERT_TRUE(testutil::WriteFile(first, "old" + first.substr(first.size() - 4)));
  ASSERT_TRUE(fs::exists(Plan));
}

// The plan as the earlier release wrote it: names relative to its folder
// and each new file's size, without a closing record.
void WriteUnclosedPlan(const std::string& Plan, const std::vector<TFileMove>& Moves) {
  std::vector<TJournalRecord> records;
  for (const TFileMove& m : Moves)
    records.push_back({'M', fs::path(m.From).filename().string() + '\0' +
                                fs::path(m.To).filename().string() + '\0' +
                                std::to_string(fs::file_size(m.From))});
  TJournal earlier(Plan, "replace", 3);
  ASSERT_EQ(earlier.Rewrite(records), 0);
}

// The lengths of Data at which one of its records ends (the naming record
// first).
std::vector<size_t> RecordEnds(const std::string& Data) {
  std::vector<size_t> ends;
  for (size_t at = 0; at + 9 <= Data.size();) {
    at += 9 + coding::DecodeFixed32(Data.data() + at + 4);
    ends.push_back(at);
  }
  return ends;
}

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
    const std::vector<TFileMove> moves = JamSet(dir.path());
    SetJournalNode("2:240/1");
    if (c.form == kText) {
      std::string text = "PLXREPLACE 1\n";
      for (const TFileMove& m : moves) text += m.From + "\n" + m.To + "\n";
      ASSERT_TRUE(testutil::WriteFile(plan, text + "END\n"));
    } else if (c.form == kEarlierElsewhere) {
      TJournal earlier(other / "area.rpl", "replace", 2);
      std::vector<TJournalRecord> records;
      for (const char* ext : kJam)
        records.push_back({'M', other / ("plx_tmp" + std::string(ext)) + std::string(1, '\0') +
                                    (other / ("area" + std::string(ext)))});
      ASSERT_EQ(earlier.Rewrite(records), 0);
      fs::copy_file(other / "area.rpl", plan);
    } else {
      LeavePlan(plan, moves);
    }
    if (c.form == kOtherNode) SetJournalNode("2:240/9");
    if (c.form == kDamaged) {
      std::string text = testutil::ReadFile(plan);
      text[text.size() - 2] ^= 1;
      ASSERT_TRUE(testutil::WriteFile(plan, text));
    }
    if (c.form == kOtherFiles) ASSERT_TRUE(testutil::WriteFile(moves[1].From, "newer"));
    std::string said;
    const TMsgOutProc saved = MsgOut;
    MsgOut = [&said](int16_t, std::string_view Text, uint16_t) {
      said += std::string(Text) + "\n";
    };
    EXPECT_EQ(FinishFileSet(plan), c.moved);
    MsgOut = saved;
    if (c.form == kOtherFiles) ASSERT_TRUE(testutil::WriteFile(moves[1].From, "new.jdx"));
    EXPECT_EQ(Moved(moves), c.moved);
    EXPECT_EQ(fs::exists(plan), !c.moved);
    EXPECT_FALSE(fs::exists(plan + ".bad.1"));
    if (!c.moved) EXPECT_NE(said.find(plan), std::string::npos) << said;
    SetJournalNode("");
  }
}

// A plan cut after one of its records reads whole record by record: this
// version's plan says how long it is, so every cut is refused; the earlier
// form says nothing of its length and is finished only when its moves show
// it whole (every file of the base named, and no new last-read file left
// out). Refused, the base and the plan stay as they are, with a report.
TEST(BaseReplace, APlanCutAfterARecordIsRefused) {
  enum Form { kClosed, kUnclosed, kUnclosedNoLastRead };
  for (Form form : {kClosed, kUnclosed, kUnclosedNoLastRead}) {
    SCOPED_TRACE(form);
    size_t cuts = 0;
    for (size_t cut = 0;; ++cut) {
      testutil::TempDir dir;
      const std::string plan = dir / "area.rpl";
      std::vector<TFileMove> moves = JamSet(dir.path());
      if (form == kUnclosedNoLastRead) {
        // A base without readers: no .jlr, and none is written new.
        fs::remove(moves.back().From);
        fs::remove(moves.back().To);
        moves.pop_back();
      }
      SetJournalNode("2:240/1");
      if (form == kClosed)
        LeavePlan(plan, moves);
      else
        WriteUnclosedPlan(plan, moves);
      const std::string whole = testutil::ReadFile(plan);
      const std::vector<size_t> ends = RecordEnds(whole);
      ASSERT_EQ(ends.back(), whole.size());
      // The naming record, one record per move, and the closing record.
      ASSERT_EQ(ends.size(), moves.size() + (form == kClosed ? 2 : 1));
      if (cut == ends.size()) break;
      SCOPED_TRACE(cut);
      ++cuts;
      const bool is_whole = ends[cut] == whole.size();
      ASSERT_TRUE(testutil::WriteFile(plan, whole.substr(0, ends[cut])));
      std::string said;
      const TMsgOutProc saved = MsgOut;
      MsgOut = [&said](int16_t, std::string_view Text, uint16_t) {
        said += std::string(Text) + "\n";
      };
      EXPECT_EQ(FinishFileSet(plan), is_whole);
      MsgOut = saved;
      EXPECT_EQ(Moved(moves), is_whole);
      EXPECT_EQ(fs::exists(plan), !is_whole);
      if (!is_whole) {
        EXPECT_EQ(testutil::ReadFile(plan), whole.substr(0, ends[cut]));
        EXPECT_NE(said.find(plan), std::string::npos) << said;
      }
      SetJournalNode("");
    }
    EXPECT_GE(cuts, 4u);
  }
}

}  // namespace
