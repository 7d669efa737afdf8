// plxcln32 PACK -LINK with the power cut before its K-th system call: what
// was not synced is dropped (in the other models of the disk some of it is
// kept), then the cleaner runs again to its end. Every base must then hold
// exactly the messages its limits keep, each once and whole, linked to the
// messages they answer, and each reader's last-read number must follow its
// message: JAM, Squish, *.MSG and the Hudson base, whatever moment the cut
// came.
//
// PELLIX_PACK_CUT_POINTS sets how many points of the run are cut with only
// the synced kept (every call when it is above their count),
// PELLIX_PACK_CUT_SEEDS how many in each other model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cleaner/cleaner.h"
#include "platform/coding.h"
#include "support/file_helpers.h"
#include "tests/cleaner/cleannode.h"
#include "tests/common/kill_points.h"
#include "tests/common/power_cut_env.h"

namespace {

constexpr int32_t kPackAndLink = 0x1 | 0x10;

// The disk is the env's model here, so the node may lie where a sync costs
// nothing: thousands of runs with some fifty syncs each (this program's own
// setting: the test runs in a program of its own).
[[maybe_unused]] const bool kNodeInMemory = [] {
  if (std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 0);
  return true;
}();

// JAM 150 -> 71..150, Squish 101 -> 12..101: each message answers the one
// before it. A JAM reader at 100 (highest 120), a Squish reader at 50, a
// *.MSG reader at 10, a Hudson reader of board 3 at 4.
class PackPowerCut : public cleannode::LimitsNode {
 protected:
  void SetUp() override {
    LimitsNode::SetUp();
    for (char type : {'J', 'S'}) {
      const std::string path = Base(type == 'J' ? tossnode::kJamArea : tossnode::kSquishArea);
      for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr", ".sqd", ".sqi", ".sql"})
        std::filesystem::remove(path + ext);
      packfix::WriteBase(type, path, 0, type == 'J' ? 150 : 101, [](int i) { return i - 1; });
    }
    std::string jlr(8, '\x11');
    coding::PutFixed32(&jlr, 100);
    coding::PutFixed32(&jlr, 120);
    ASSERT_TRUE(testutil::WriteFile(Base(tossnode::kJamArea) + ".jlr", jlr));
    std::string sql;
    coding::PutFixed32(&sql, 50);
    ASSERT_TRUE(testutil::WriteFile(Base(tossnode::kSquishArea) + ".sql", sql));
    node.Write("areas/pellix.msg/lastread", std::string("\x0a\x00", 2));
    std::string hudson(400, '\0');
    coding::EncodeFixed16(hudson.data() + 2 * (3 - 1), 4);
    node.Write("hmb/lastread.bbs", hudson);
    std::filesystem::copy(node.dir.path(), pristine.path(),
                          std::filesystem::copy_options::recursive);
  }

  // What is wrong with the node after the runs: empty when nothing is.
  std::string Check() {
    std::string wrong = CheckBase('J', Base(tossnode::kJamArea), 0, 71, 150, true) +
                        CheckBase('S', Base(tossnode::kSquishArea), 0, 12, 101, true) +
                        CheckBase('N', Base(tossnode::kMsgArea), 0, 8, 12, false) +
                        CheckBase('J', Base("PELLIX.JAM2"), 0, 1, 90, false) +
                        CheckBase('H', node.Dir("hmb"), 3, 3, 5, false);
    auto word = [](const std::string& data, size_t at, size_t size) {
      return data.size() < at + size ? -1
             : size == 2             ? static_cast<int64_t>(coding::DecodeFixed16(data.data() + at))
                         : static_cast<int64_t>(coding::DecodeFixed32(data.data() + at));
    };
    struct Reader {
      std::string File;
      size_t At, Size;
      int64_t Want;
    } readers[] = {{Base(tossnode::kJamArea) + ".jlr", 8, 4, 30},
                   {Base(tossnode::kJamArea) + ".jlr", 12, 4, 50},
                   {Base(tossnode::kSquishArea) + ".sql", 0, 4, 39},
                   {Base(tossnode::kMsgArea) + "lastread", 0, 2, 3},
                   {node.Dir("hmb") + "lastread.bbs", 4, 2, 2}};
    for (const Reader& r : readers) {
      const int64_t got = word(testutil::ReadFile(DiskFileName(r.File)), r.At, r.Size);
      if (got != r.Want)
        wrong += " " + r.File + " holds " + std::to_string(got) + " at " + std::to_string(r.At) +
                 ", not " + std::to_string(r.Want) + ";";
    }
    // A journal left behind is a replacement nobody finished.
    for (const char* dir : {"areas", "hmb", "areas/pellix.msg"})
      for (const auto& e : std::filesystem::directory_iterator(node.Path(dir)))
        if (e.path().extension() == ".rpl" || e.path().filename() == "plxpack.pln")
          wrong += " " + e.path().string() + " is left;";
    return wrong;
  }

  // Base holds From..To renumbered from 1, each whole; with Chain each answers
  // the one before it.
  std::string CheckBase(char Type, const std::string& Path, uint16_t Board, int From, int To,
                        bool Chain) {
    std::string wrong;
    const auto stored = packfix::ReadBase(Type, Path, Board);
    std::vector<int> got;
    for (const auto& s : stored) got.push_back(packfix::SubjectNumber(s.Subject));
    if (got != Range(From, To))
      return " " + Path + " holds " + std::to_string(got.size()) + " messages, not " +
             std::to_string(To - From + 1) + " in order once each;";
    const int last = static_cast<int>(stored.size());
    for (int k = 1; k <= last; ++k) {
      const packfix::Stored& s = stored[static_cast<size_t>(k - 1)];
      if (s.Body != packfix::Body(got[static_cast<size_t>(k - 1)]))
        wrong += " " + s.Subject + " damaged in " + Path + ";";
      const int up = Chain ? k - 1 : 0, down = Chain && k < last ? k + 1 : 0;
      if (Type != 'N' && Type != 'H' && (s.ReplyTo != up || s.NextReply != down))
        wrong += " " + s.Subject + " in " + Path + " links to " + std::to_string(s.ReplyTo) + "/" +
                 std::to_string(s.NextReply) + ";";
    }
    return wrong;
  }

  // Cuts PACK at each of Points in Mode, runs it again and counts the points
  // after which the node is wrong.
  int CutAtEach(const std::vector<long>& Points, powercut::TMode Mode, std::string& Where) {
    int faulty = 0;
    for (long k : Points) {
      killpoints::Restore(pristine.path(), node.dir.path());
      const powercut::TResult cut = powercut::Run(Cut(k, Mode), Pack);
      const powercut::TResult rest = powercut::Run(Cut(0, Mode), Pack);
      // A run may make a few calls fewer than counted: it then ends before
      // the last points, which are checked all the same.
      std::string wrong = Check();
      if (!cut.Cut && cut.ExitCode != 0)
        wrong += " the cut run ended " + std::to_string(cut.ExitCode) + ";";
      if (rest.ExitCode != 0)
        wrong += " the run after it ended " + std::to_string(rest.ExitCode) + ";";
      if (wrong.empty()) continue;
      ++faulty;
      if (Where.size() < 4000)
        Where += "\nK=" + std::to_string(k) + " (" + powercut::ModelName(Mode) + "):" + wrong;
    }
    return faulty;
  }

  powercut::TCut Cut(long K, powercut::TMode Mode) const {
    return {.Root = node.dir.path(), .K = K, .Mode = Mode, .Seed = static_cast<uint64_t>(K)};
  }
  static void Pack() {
    cfgtest::ReportSink sink;
    CleanMain(kPackAndLink, "");
  }

  testutil::TempDir pristine;
};

TEST_F(PackPowerCut, EveryBaseIsTheOldOneOrThePackedOne) {
  const powercut::TResult whole = powercut::Run(Cut(0, powercut::TMode::kDropUnsynced), Pack);
  ASSERT_EQ(whole.ExitCode, 0);
  ASSERT_EQ(Check(), "") << "without a cut";
  ASSERT_GT(whole.Calls, 100);
  std::string where;
  std::vector<powercut::TTally> rows;
  for (const powercut::TPlan& plan :
       powercut::Plans(whole.Calls, testutil::Setting("PELLIX_PACK_CUT_POINTS", 150, 20),
                       testutil::Setting("PELLIX_PACK_CUT_SEEDS", 40, 5)))
    rows.push_back({plan.Mode, plan.Points.size(), CutAtEach(plan.Points, plan.Mode, where)});
  EXPECT_EQ(powercut::PrintTable("plxcln32 PACK", whole.Calls, rows), 0) << where;
}

}  // namespace
