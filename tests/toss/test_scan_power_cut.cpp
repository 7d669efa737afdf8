// SCAN through a power cut: local echomail of a JAM and a Squish area goes to
// two downlinks, and netmail of a local netmail area into the netmail folder.
// The power goes before each call of the run (a sample of
// PELLIX_POWER_CUT_POINTS spread over it when it makes more calls), dropping
// what was not synced, and at a tenth of those points keeping a random
// prefix of it; then SCAN runs again: every message is once at each downlink
// or once in the folder, in whole packets, and marked in its base.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/toss/power_cut_runs.h"
#include "tests/toss/scan_node.h"
#include "toss/actions.h"
#include "toss/scan_journal.h"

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

  tossnode::Node node;
  tossnode::ArgsEnv args{{"SCAN"}};
  testutil::TempDir pristine;
  scannode::Expected want;
  int empty_files = 0;
};

TEST_F(ScanPowerCut, EveryMessageGoesOutExactlyOnce) {
  powercutruns::ExpectWholeThroughout("SCAN", node.dir.path(), pristine.path(), Scan, [this] {
    return scannode::ExportsWrong(node, want, &empty_files);
  });
  std::printf("SCAN: %d empty packet files left\n", empty_files);
}

// The disk keeps the copies in the link packets and the netmail folder but
// loses the journal's records not yet synced (or keeps the journal's name
// without them): no message goes out twice.
TEST_F(ScanPowerCut, NoMessageGoesTwiceWhenTheJournalsUnsyncedRecordsAreLost) {
  powercutruns::ExpectWholeLosing("SCAN", node.dir.path(), pristine.path(), {ScanJournalName},
                                  Scan, [this] {
                                    return scannode::ExportsWrong(node, want, &empty_files);
                                  });
}

}  // namespace
