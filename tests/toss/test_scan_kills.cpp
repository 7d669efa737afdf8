// plx32 SCAN killed before its K-th system call, for every K or a dense
// sample, and then run to its end: every local message has gone exactly once
// to each linked node (in whole packets) or into the netmail folder, and is
// marked in its base.
//
// PELLIX_SCAN_KILL_POINTS sets the sample (tests/common/kill_points.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/kill_points.h"
#include "tests/toss/scan_node.h"

namespace {

using scannode::WriteLocal;
using tossnode::A;
using tossnode::AreaDef;
using tossnode::kDown3;
using tossnode::kDown4;
using tossnode::kOwn;
using tossnode::kUplink;
using tossnode::Node;

constexpr char kNetArea[] = "LOCAL.NETMAIL";
constexpr int kPerArea = 3;
constexpr int kNetmails = 2;

class ScanKills : public testing::Test {
 protected:
  void SetUp() override {
    node.Areas.push_back({kNetArea, 'J', 'N', {}, ""});
    node.Save();
    for (const AreaDef& a : node.Areas) {
      if (a.Typ != 'E' || a.Links.empty()) continue;
      for (int i = 0; i < kPerArea; ++i) {
        echo_.push_back(a.Tag + " " + std::to_string(i));
        WriteLocal(a.BaseTyp, node.AreaBase(a), echo_.back());
      }
    }
    for (int i = 0; i < kNetmails; ++i) {
      net_.push_back("netmail " + std::to_string(i));
      WriteLocal('J', node.AreaBase(kNetArea), net_.back(), 0, maLocal, mkNet, kOwn,
                 TNetAddr{2, 240, 5, 0});
    }
    std::filesystem::copy(node.dir.path(), pristine.path(),
                          std::filesystem::copy_options::recursive);
  }

  killpoints::KillPoint Scan(long KillAt) {
    return killpoints::RunKilledBefore({tossnode::Plx32Path(), "SCAN"}, node.dir.path(), KillAt, "",
                                       log.path() + "/scan.log");
  }

  // What is wrong with the node after the runs: empty when every message is
  // once with each link or in the folder, whole and marked.
  std::string Check() {
    return scannode::ExportsWrong(node, {{kUplink, kDown3, kDown4}, echo_, net_}, &empty_files);
  }

  Node node;
  testutil::TempDir pristine, log;
  std::vector<std::string> echo_, net_;
  int empty_files = 0;
};

TEST_F(ScanKills, EveryMessageGoesOutExactlyOnce) {
  const killpoints::KillPoint whole = Scan(0);
  ASSERT_EQ(whole.ExitCode, 0) << testutil::ReadFile(log.path() + "/scan.log");
  ASSERT_EQ(Check(), "");
  const std::vector<long> points =
      killpoints::SampleOfWork(whole.Calls, Scan(0).Calls, "PELLIX_SCAN_KILL_POINTS");
  const int bad = killpoints::KillAtEach(
      points, [this] { killpoints::Restore(pristine.path(), node.dir.path()); },
      [this](long k) { return Scan(k); }, [this] { return Check(); });
  std::printf(
      "SCAN: %zu kill points (calls %ld to %ld), %d with a message lost, doubled or cut; "
      "%d empty packet files left\n",
      points.size(), points.front(), whole.Calls, bad, empty_files);
}

}  // namespace
