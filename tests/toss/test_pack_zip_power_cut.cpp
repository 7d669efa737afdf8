// PACK and ZIP under a power cut before their K-th call: the node's disk
// keeps only what was synced (at 60 calls spread over the run, or at as many
// as PELLIX_POWER_CUT_POINTS asks: more than the run makes takes every one),
// or for a tenth of those points (all of them when the variable is set) under
// each model of a disk that keeps some of the unsynced changes besides; then
// the action runs again to its end. Every netmail must then
// have left once and be marked (or removed) once, the KillSent one copied
// once into the sent area; every packet must reach the mailer once, in an
// archive it was told of or bare.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/kill_points.h"
#include "tests/common/power_cut_env.h"
#include "tests/toss/pack_zip_nodes.h"
#include "toss/actions.h"
#include "toss/pack_journal.h"

namespace {

using namespace packzip;

void RunAction(uint32_t Action) {
  cfgtest::ReportSink sink;
  TTossActions toss(0);
  if (toss.Status != csOk) return;
  toss.SetActions(Action);
  toss.RunActions();
}

// Cuts Action at each of Points in Mode on the node N (put back from Saved
// first), runs it again and checks the node; the faults are noted in T.
template <typename TheNode, typename Check>
powercut::TTally CutAtEach(TheNode& N, const std::string& Saved, uint32_t Action,
                           const std::vector<long>& Points, powercut::TMode Mode, Check CheckNode,
                           Tally& T, const std::vector<std::string>& Lose = {}) {
  powercut::TTally m{Mode};
  for (long k : Points) {
    killpoints::Restore(Saved, N.dir.path());
    const auto run = [Action] { RunAction(Action); };
    const powercut::TResult cut = powercut::Run(
        {.Root = N.dir.path(), .K = k, .Mode = Mode, .Seed = uint64_t(k), .Lose = Lose}, run);
    const powercut::TResult rest = powercut::Run({.Root = N.dir.path()}, run);
    T.Next();
    const int before = T.Twice + T.Missing + T.Cut + T.Leftovers;
    const bool none_yet = T.First.empty();
    if (!cut.Cut) continue;  // the run ended before call K
    ++m.Points;
    if (rest.ExitCode != 0)
      T.Note(T.Missing, k, "the run after the cut ended " + std::to_string(rest.ExitCode));
    CheckNode(N, k, T);
    if (none_yet && !T.First.empty())
      T.First += std::string(" (") + powercut::ModelName(Mode) + ")";
    m.Faulty += T.Twice + T.Missing + T.Cut + T.Leftovers > before;
  }
  return m;
}

// A sample of the calls of Action cut with only the synced kept, a tenth of
// them in each other model of the disk; the table gives the counts.
template <typename TheNode, typename Check>
void PowerCutPoints(const char* Name, uint32_t Action, Check CheckNode) {
  TheNode n;
  testutil::TempDir saved;
  std::filesystem::copy(n.dir.path(), saved.path(), std::filesystem::copy_options::recursive);
  const powercut::TResult whole =
      powercut::Run({.Root = n.dir.path()}, [Action] { RunAction(Action); });
  ASSERT_EQ(whole.ExitCode, 0);
  {
    Tally t;
    t.Next();
    CheckNode(n, 0, t);
    ASSERT_EQ(t.First, "") << "without a cut";
  }
  Tally t;
  std::vector<powercut::TTally> rows;
  for (const powercut::TPlan& plan :
       powercut::PlansFrom("PELLIX_POWER_CUT_POINTS", whole.Calls, 60, 15))
    rows.push_back(CutAtEach(n, saved.path(), Action, plan.Points, plan.Mode, CheckNode, t));
  const int faulty = powercut::PrintTable(Name, whole.Calls, rows);
  std::printf("%s power cut: a message twice at %d points, missing %d, cut %d, left behind %d\n",
              Name, t.Twice, t.Missing, t.Cut, t.Leftovers);
  EXPECT_GT(rows.front().Points, 0u);
  EXPECT_EQ(faulty, 0) << t.First;
}

// The points of a sample of the calls of PACK (or, with Last, each of its
// last calls), the disk keeping every change but the unsynced data of the
// files whose names begin as Lose says.
void PackLosing(const char* Name, const std::vector<std::string>& Lose, long Last = 0) {
  PackNode n;
  testutil::TempDir saved;
  std::filesystem::copy(n.dir.path(), saved.path(), std::filesystem::copy_options::recursive);
  const powercut::TResult whole =
      powercut::Run({.Root = n.dir.path()}, [] { RunAction(actPack); });
  ASSERT_EQ(whole.ExitCode, 0);
  const long wanted = testutil::Setting("PELLIX_POWER_CUT_POINTS", 60, 15);
  std::vector<long> points = killpoints::Sample(whole.Calls, wanted);
  if (Last > 0) {
    points.clear();
    for (long k = std::max(1L, whole.Calls - Last); k <= whole.Calls; ++k) points.push_back(k);
  }
  Tally t;
  const powercut::TTally m = CutAtEach(n, saved.path(), actPack, points,
                                        powercut::TMode::kKeepAllBut, CheckPack, t, Lose);
  std::printf("%s power cut: %ld calls; %zu points, %d faulty (twice %d, missing %d)\n", Name,
              whole.Calls, m.Points, m.Faulty, t.Twice, t.Missing);
  EXPECT_GT(m.Points, 0u);
  EXPECT_EQ(m.Faulty, 0) << t.First;
}

// The netmails reach the packets, the journal's records of them not yet
// synced do not (an emptied journal beside the packets' data, as ext4 leaves
// it): none is sent twice.
TEST(PackPowerCut, NoNetmailLeavesTwiceWhenTheJournalsUnsyncedRecordsAreLost) {
  PackLosing("PACK, journal's unsynced records lost", {PackJournalName});
}

// The erasure of a KillSent netmail reaches the disk, the unsynced data of
// its copy in the sent area does not: the copy must be there all the same.
// The netmails are marked and erased at the end of the run, where every call
// is a point.
TEST(PackPowerCut, KillSentCopyStaysWhenTheSentAreasUnsyncedDataIsLost) {
  PackLosing("PACK, sent area's unsynced data lost", {"sent."}, 120);
}

TEST(PackPowerCut, EveryNetmailLeavesOnceWhereverThePowerGoes) {
  PowerCutPoints<PackNode>("PACK", actPack, CheckPack);
}

TEST(ZipPowerCut, EveryPacketReachesTheMailerOnceWhereverThePowerGoes) {
  if (!testutil::HaveProgram("zip") || !testutil::HaveProgram("unzip")) GTEST_SKIP();
  PowerCutPoints<ZipNode>("ZIP", actZip, CheckZip);
}

TEST(ZipPowerCut, FolderStyleMailerLearnsOfEveryArchiveWhereverThePowerGoes) {
  if (!testutil::HaveProgram("zip") || !testutil::HaveProgram("unzip")) GTEST_SKIP();
  PowerCutPoints<ZipFolderNode>("ZIP, folder-style mailer", actZip, CheckZip);
}

}  // namespace
