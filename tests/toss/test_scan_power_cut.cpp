// SCAN through a power cut: local echomail of a JAM and a Squish area goes to
// two downlinks, and netmail of a local netmail area into the netmail folder.
// The power goes before each call of the run (a sample of
// PELLIX_POWER_CUT_POINTS spread over it when it makes more calls), dropping
// what was not synced, and at a tenth of those points keeping a random
// prefix of it; then SCAN runs again: every message is once at each downlink
// or once in the folder, in whole packets, and marked in its base.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/kill_points.h"
#include "tests/common/power_cut_env.h"
#include "tests/toss/scan_node.h"
#include "toss/actions.h"

namespace {

using tossnode::kDown3;
using tossnode::kDown4;
using tossnode::kJamArea;
using tossnode::kOwn;
using tossnode::kSquishArea;

constexpr char kNetArea[] = "LOCAL.NETMAIL";

class ScanPowerCut : public testing::Test {
 protected:
  void SetUp() override {
    node.Areas = {{"BADMAIL", 'N', 'B', {}, ""},
                  {"DUPES", 'N', 'D', {}, ""},
                  {kJamArea, 'J', 'E', {kDown3, kDown4}, ""},
                  {kSquishArea, 'S', 'E', {kDown3, kDown4}, ""},
                  {kNetArea, 'J', 'N', {}, ""}};
    node.Save();
    want.Links = {kDown3, kDown4};
    for (const auto& [tag, letter] : {std::pair{kJamArea, 'J'}, std::pair{kSquishArea, 'S'}}) {
      for (int i = 0; i < 3; ++i) {
        want.Echo.push_back(std::string(tag) + " " + std::to_string(i));
        scannode::WriteLocal(letter, node.AreaBase(tag), want.Echo.back());
      }
    }
    for (int i = 0; i < 2; ++i) {
      want.Net.push_back("netmail " + std::to_string(i));
      scannode::WriteLocal('J', node.AreaBase(kNetArea), want.Net.back(), 0, maLocal, mkNet, kOwn,
                           TNetAddr{2, 240, 5, 0});
    }
    std::filesystem::copy(node.dir.path(), pristine.path(),
                          std::filesystem::copy_options::recursive);
  }

  static void Scan() {
    cfgtest::ReportSink sink;
    TTossActions toss(0);
    if (toss.Status != csOk) return;
    toss.SetActions(actScan);
    toss.RunActions();
  }

  powercut::TCut Cut(powercut::TMode Mode) const { return {.Root = node.dir.path(), .Mode = Mode}; }

  tossnode::Node node;
  tossnode::ArgsEnv args{{"SCAN"}};
  testutil::TempDir pristine;
  scannode::Expected want;
  int empty_files = 0;
};

TEST_F(ScanPowerCut, EveryMessageGoesOutExactlyOnce) {
  const powercut::TResult whole = powercut::Run(Cut(powercut::TMode::kDropUnsynced), Scan);
  ASSERT_EQ(whole.ExitCode, 0);
  ASSERT_EQ(scannode::ExportsWrong(node, want, &empty_files), "") << "without a cut";
  const long wanted = testutil::Setting("PELLIX_POWER_CUT_POINTS", 3000, 300);
  const std::vector<long> points = killpoints::Sample(whole.Calls, wanted);
  const std::vector<long> prefix =
      killpoints::Sample(whole.Calls, std::max<long>(1, static_cast<long>(points.size()) / 10));
  std::string where;
  const auto reset = [&] { killpoints::Restore(pristine.path(), node.dir.path()); };
  const auto wrong = [&] { return scannode::ExportsWrong(node, want, &empty_files); };
  const int dropped =
      powercut::CutAtEach(points, Cut(powercut::TMode::kDropUnsynced), reset, Scan, wrong, &where);
  const int kept =
      powercut::CutAtEach(prefix, Cut(powercut::TMode::kKeepPrefix), reset, Scan, wrong, &where);
  std::printf(
      "SCAN power cut: %ld calls; %zu points dropping the unsynced, %d faulty; "
      "%zu keeping a prefix, %d faulty; %d empty packet files left\n",
      whole.Calls, points.size(), dropped, prefix.size(), kept, empty_files);
  EXPECT_EQ(dropped + kept, 0) << where;
}

}  // namespace
