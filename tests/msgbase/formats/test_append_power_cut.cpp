// A batch appended to a JAM or Squish base with the power cut before each of
// its calls, under every model of the disk (for the models of chance,
// PELLIX_APPEND_CUT_SEEDS seeds each, one by default): the base then opens, every message it
// references is whole, in order, and the next writer, storing what the base does not hold, leaves
// every message exactly once. The same for a batch that creates the base: the
// cut leaves it whole or not there. A reference that reached the disk before what
// it points to (an index record before its header, a header before its
// text) shows here as a message that does not read, or as two messages where
// the next writer's header went to the place an old record points at.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/open_base.h"
#include "tests/common/kill_points.h"
#include "tests/common/power_cut_env.h"
#include "tests/common/testutil.h"
#include "tests/msgbase/formats/range_writer.h"

namespace {

constexpr int kBefore = 2;  // messages in the base before the batch
constexpr int kLast = 7;    // the batch holds the others

using rangewriter::Subject;
using rangewriter::Text;

// Writes messages First..Last in one batch.
bool WriteBatch(char Type, const std::string& Path, int First, int Last) {
  return rangewriter::WriteRange(Type, Path, First, Last, /*batched=*/true);
}

// What is wrong with the base (empty: nothing); Held gets the number of
// messages 1..n it holds whole and in order.
std::string Wrong(char Type, const std::string& Path, int* Held) {
  TAbsMsgBase* base = OpenMsgBase(Type, Path, 0);
  if (base == nullptr) return " the base does not open;";
  std::string wrong;
  int n = 0;
  TMemMsg msg;
  for (base->SeekMsg(1); base->SeekFound() && wrong.empty(); base->SeekNext()) {
    ++n;
    if (base->ReadMsg(&msg) != 0)
      wrong = " message " + std::to_string(n) + " does not read;";
    else if (msg.Subject != Subject(n) || msg.Text() != Text(n))
      wrong = " message " + std::to_string(n) + " is \"" + msg.Subject + "\", not whole;";
  }
  if (wrong.empty() && base->GetMsgCount() != n)
    wrong = " counts " + std::to_string(base->GetMsgCount()) + ", holds " + std::to_string(n) + ";";
  CloseMsgBase(base);
  *Held = n;
  return wrong;
}

// Whether the base at Path is there: a base whose creation a cut left
// without a header file, or with one too short for its header, is made anew.
bool BaseThere(char Type, const std::string& Path) {
  TAbsMsgBase* base = NewMsgBase(Type, Path);
  const bool there = base != nullptr && base->AreaExists();
  DisposeMsgBase(base);
  return there;
}

// Cuts the batch that appends messages Before+1..kLast (with Before 0: that
// creates the base; Together: among bases made together) at each of its calls.
void CutTheBatch(char Type, int Before, bool Together = false) {
  testutil::TempDir dir, pristine;
  const std::string path = dir / "area";
  if (Before > 0) ASSERT_TRUE(WriteBatch(Type, path, 1, Before));
  std::filesystem::copy(dir.path(), pristine.path(), std::filesystem::copy_options::recursive);
  const auto append = [&] {
    if (!Together) {
      WriteBatch(Type, path, Before + 1, kLast);
      return;
    }
    TNewBasesTogether together;
    WriteBatch(Type, path, Before + 1, kLast);
  };
  const powercut::TResult whole = powercut::Run({.Root = dir.path()}, append);
  ASSERT_EQ(whole.ExitCode, 0);
  const int seeds = testutil::Setting("PELLIX_APPEND_CUT_SEEDS", 1, 1);
  std::vector<powercut::TTally> rows;
  std::string where;
  for (const powercut::TPlan& plan : powercut::Plans(whole.Calls, whole.Calls, whole.Calls)) {
    powercut::TTally tally{plan.Mode};
    const int tries = plan.Mode == powercut::TMode::kDropUnsynced ? 1 : seeds;
    for (long k : plan.Points) {
      for (int seed = 0; seed < tries; ++seed) {
        killpoints::Restore(pristine.path(), dir.path());
        powercut::Run({.Root = dir.path(),
                       .K = k,
                       .Mode = plan.Mode,
                       .Seed = static_cast<uint64_t>(k * 16 + seed)},
                      append);
        ++tally.Points;
        int held = 0;
        std::string wrong = Before == 0 && !BaseThere(Type, path) ? "" : Wrong(Type, path, &held);
        // The next writer stores what the base does not hold.
        if (wrong.empty() && held < Before) wrong = " a message written before is lost;";
        if (wrong.empty() && !WriteBatch(Type, path, held + 1, kLast))
          wrong = " the next writer failed;";
        if (wrong.empty()) wrong = Wrong(Type, path, &held);
        if (wrong.empty() && held != kLast)
          wrong = " holds " + std::to_string(held) + " messages after the next writer;";
        if (wrong.empty()) continue;
        ++tally.Faulty;
        if (where.size() < 2000)
          where += "\nK=" + std::to_string(k) + " (" + powercut::ModelName(plan.Mode) + ", seed " +
                   std::to_string(seed) + "):" + wrong;
      }
    }
    rows.push_back(tally);
  }
  const int faulty =
      powercut::PrintTable(std::string(Type == 'J' ? "JAM" : "Squish") +
                               (Before == 0 ? " batch creating the base" : " batch append") +
                               (Together ? " with others" : ""),
                           whole.Calls, rows);
  EXPECT_EQ(faulty, 0) << where;
}

class AppendPowerCut : public testing::TestWithParam<char> {};

TEST_P(AppendPowerCut, TheBaseReferencesOnlyWholeMessages) {
  CutTheBatch(GetParam(), kBefore);
}

TEST_P(AppendPowerCut, ABaseTheBatchCreatesIsWholeOrNotThere) {
  CutTheBatch(GetParam(), 0);
}

TEST_P(AppendPowerCut, ABaseMadeWithOthersIsWholeOrNotThere) {
  CutTheBatch(GetParam(), 0, /*Together=*/true);
}

INSTANTIATE_TEST_SUITE_P(Formats, AppendPowerCut, testing::Values('J', 'S'),
                         [](const testing::TestParamInfo<char>& p) {
                           return p.param == 'J' ? std::string("Jam") : std::string("Squish");
                         });

}  // namespace
