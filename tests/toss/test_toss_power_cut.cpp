// TOSS under a power cut before its K-th call, for every K (up to
// PELLIX_POWER_CUT_POINTS of them, spread over the run): the node's disk keeps
// only what was synced, then TOSS runs again to its end; and for a tenth of
// those points under each model of a disk that keeps some of the unsynced
// changes besides (as many as the variable asks when it is set).
// Every echomail must then be once in its area and once at each of the two
// downlinks, every netmail once in the folder, the inbound empty, and no
// area's base refused as damaged. The same for UNZIP and TOSS of the mail
// come as an ArcMail archive, and for a TOSS that must look everything up
// because the journal of the killed run before it is an older release's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/kill_points.h"
#include "tests/common/power_cut_env.h"
#include "tests/toss/power_cut_runs.h"
#include "tests/toss/tossnode.h"
#include "tests/toss/uplink_mail.h"
#include "toss/actions.h"

namespace {

using tossnode::Node;

constexpr int kPackets = 2;
constexpr long kSpareCalls = 16;

void Toss() {
  cfgtest::ReportSink sink;
  TTossActions toss(0);
  if (toss.Status == csOk) toss.DoToss();
}

void UnzipToss() {
  cfgtest::ReportSink sink;
  TTossActions toss(0);
  if (toss.Status != csOk) return;
  toss.DoUnzip();
  toss.DoToss();
}

// The node and its mail (packets, or with Arcmail one archive of them), kept
// aside to be put back before each cut.
struct TossNode {
  Node node;
  std::vector<std::string> subjects;
  testutil::TempDir saved;
  explicit TossNode(bool Arcmail, const std::string& Limits = "") {
    node.IniExtra = Limits + "[PLXFLAGS]\nCRCDupeCheck=1\n";
    node.Save();
    subjects = uplinkmail::WritePackets(node, kPackets, 3);
    if (Arcmail) {
      std::vector<std::string> argv = {"zip", "-qm", "0000fff0.mo0"};
      for (const std::string& f : node.Files("in")) argv.push_back(f);
      const testutil::RunResult r = testutil::RunWith(argv, {node.Dir("in"), 60, true});
      EXPECT_EQ(r.exit_code, 0) << r.output;
    }
    std::filesystem::copy(node.dir.path(), saved.path(), std::filesystem::copy_options::recursive);
  }
  // What is wrong with the mail after the runs; empty when nothing is.
  std::string Wrong() const {
    std::string wrong = uplinkmail::Wrong(node, subjects, kPackets);
    if (!node.Files("tmpin").empty()) wrong += " temporary inbound not empty;";
    if (AreaRefused()) wrong += " an area refused as damaged, its mail put aside;";
    return wrong;
  }
  // Whether a run found an area's base refused as damaged and put its mail
  // aside in a local toss file.
  bool AreaRefused() const {
    for (const std::string& f : node.Files("work"))
      if (f.starts_with("localpkt")) return true;
    return false;
  }
  void Reset() const { killpoints::Restore(saved.path(), node.dir.path()); }
  powercut::TCut Cut(long K, powercut::TMode Mode, uint64_t Seed) const {
    // The dupe database is written and synced beside the env.
    return {.Root = node.dir.path(),
            .K = K,
            .Mode = Mode,
            .Seed = Seed,
            .Trusted = {node.Path("plxdupe.plx")}};
  }
};

// Cuts Action at each of Points in Mode, runs it again and counts the points
// after which the mail is wrong.
int CutAtEach(const TossNode& N, const std::function<void()>& Action,
              const std::vector<long>& Points, long Calls, powercut::TMode Mode,
              std::string* Where) {
  int faulty = 0;
  for (long k : Points) {
    N.Reset();
    const powercut::TResult cut = powercut::Run(N.Cut(k, Mode, static_cast<uint64_t>(k)), Action);
    const powercut::TResult rest = powercut::Run(N.Cut(0, Mode, 0), Action);
    std::string wrong = N.Wrong();
    // A run may make a few calls fewer than the one counted (an archiver
    // ends sooner): it then ends before the last points.
    if (!cut.Cut && k + kSpareCalls < Calls) wrong += " no cut;";
    if (rest.ExitCode != 0)
      wrong += " the run after it ended " + std::to_string(rest.ExitCode) + ";";
    if (wrong.empty()) continue;
    ++faulty;
    if (Where->size() < 3000)
      *Where += "\nK=" + std::to_string(k) + " (" + powercut::ModelName(Mode) + "):" + wrong;
  }
  return faulty;
}

// Cuts Action (Name) of the node N wherever the power may go, under every
// model of the disk; what went wrong, by point.
std::string CutEverywhere(const char* Name, const TossNode& N,
                          const std::function<void()>& Action) {
  const powercut::TResult whole =
      powercut::Run(N.Cut(0, powercut::TMode::kDropUnsynced, 0), Action);
  EXPECT_EQ(whole.ExitCode, 0);
  EXPECT_EQ(N.Wrong(), "") << "without a cut";
  EXPECT_GT(whole.Calls, 100);

  // Every call with only the synced kept (a sample when the run is long),
  // fewer in the other models, each with a seed of its own.
  std::string where;
  std::vector<powercut::TTally> rows;
  for (const powercut::TPlan& plan :
       powercut::PlansFrom("PELLIX_POWER_CUT_POINTS", whole.Calls, 200, 40)) {
    rows.push_back({plan.Mode, plan.Points.size(),
                    CutAtEach(N, Action, plan.Points, whole.Calls, plan.Mode, &where)});
  }
  powercut::PrintTable(Name, whole.Calls, rows);
  return where;
}

TEST(TossPowerCut, EveryMessageExactlyOnceWhereverThePowerGoes) {
  tossnode::ArgsEnv args({"TOSS"});
  TossNode n(false);
  EXPECT_EQ(CutEverywhere("TOSS", n, Toss), "");
}

// An open-file budget with room for one base: every base is closed for
// room while it holds a batch, and its batch is stored at the commit.
TEST(TossPowerCut, BasesClosedForRoomLoseNothingWhereverThePowerGoes) {
  tossnode::ArgsEnv args({"TOSS"});
  TossNode n(false, "MaxFilesOpen=16\n");
  EXPECT_EQ(CutEverywhere("TOSS, bases closed for room", n, Toss), "");
}

TEST(TossPowerCut, AnArchiveGoesOnlyOnceItsPacketsAreSafe) {
  tossnode::ArgsEnv args({"UNZIP", "TOSS"});
  TossNode n(true);
  EXPECT_EQ(CutEverywhere("UNZIP and TOSS", n, UnzipToss), "");
}

void Unzip() {
  cfgtest::ReportSink sink;
  TTossActions toss(0);
  if (toss.Status == csOk) toss.DoUnzip();
}

// Packets of ten messages, so that a disk that writes back part of an
// unpacked packet can leave it short: cut within UNZIP, where it moves the
// packets, under the models that keep part of a file's unsynced data, then
// UNZIP and TOSS again.
TEST(TossPowerCut, AnUnpackedPacketIsTossedOnlyWhole) {
  if (!testutil::HaveProgram("zip") || !testutil::HaveProgram("unzip")) GTEST_SKIP();
  tossnode::ArgsEnv args({"UNZIP", "TOSS"});
  Node node;
  node.IniExtra = "[PLXFLAGS]\nCRCDupeCheck=0\n";
  node.Save();
  const std::vector<std::string> subjects = uplinkmail::WritePackets(node, 2, 9);
  std::vector<std::string> argv = {"zip", "-qm", "0000fff0.mo0"};
  for (const std::string& f : node.Files("in")) argv.push_back(f);
  const testutil::RunResult zipped = testutil::RunWith(argv, {node.Dir("in"), 60, true});
  ASSERT_EQ(zipped.exit_code, 0) << zipped.output;
  testutil::TempDir saved;
  std::filesystem::copy(node.dir.path(), saved.path(), std::filesystem::copy_options::recursive);
  const auto reset = [&] { killpoints::Restore(saved.path(), node.dir.path()); };
  const auto check = [&] {
    std::string wrong = uplinkmail::Wrong(node, subjects, 2);
    if (!node.Files("tmpin").empty()) wrong += " tmpin;";
    return wrong;
  };
  const powercut::TResult unzip = powercut::Run({.Root = node.dir.path()}, Unzip);
  ASSERT_EQ(unzip.ExitCode, 0);
  reset();
  // The packets are moved and made durable after the archiver ends, in the
  // last calls of the run: each of those.
  const std::vector<long> points = killpoints::Points(
      std::max(1L, unzip.Calls - 50), unzip.Calls,
      std::getenv("PELLIX_FULL_SWEEPS") ? 0 : testutil::Setting("PELLIX_POWER_CUT_POINTS", 50, 20));
  std::vector<powercut::TTally> rows;
  std::string where;
  for (powercut::TMode mode : {powercut::TMode::kEachOwnPrefix, powercut::TMode::kExt4Ordered}) {
    const powercut::TCut cut{.Root = node.dir.path(), .Mode = mode};
    rows.push_back(
        {mode, points.size(), powercut::CutAtEach(points, cut, reset, UnzipToss, check, &where)});
  }
  EXPECT_EQ(powercut::PrintTable("UNZIP, then UNZIP and TOSS", unzip.Calls, rows), 0) << where;
}

// The run after an older release's toss was killed finds a journal it must
// set aside, and looks every message up. Cut anywhere, it leaves the next
// run looking up too: nothing is stored or sent twice.
TEST(TossPowerCut, ALookUpIsNotForgottenWhereverThePowerGoes) {
  tossnode::ArgsEnv args({"TOSS"});
  Node node;
  node.IniExtra = "[PLXFLAGS]\nCRCDupeCheck=0\n";
  node.Save();
  const std::vector<std::string> subjects = uplinkmail::WritePackets(node, 3, 4);
  uplinkmail::LeaveOlderReleasesKilledToss(node);
  testutil::TempDir saved;
  std::filesystem::copy(node.dir.path(), saved.path(), std::filesystem::copy_options::recursive);
  powercutruns::ExpectWholeThroughout(
      "TOSS after an older release's kill", node.dir.path(), saved.path(), Toss,
      [&] { return uplinkmail::Wrong(node, subjects, 3); }, 80, 20);
}

}  // namespace
