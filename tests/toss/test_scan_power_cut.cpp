// SCAN through a power cut: local echomail of a JAM and a Squish area goes to
// two downlinks, and netmail of a local netmail area into the netmail folder.
// The power goes before each call of the run (tests/toss/power_cut_sample.h),
// then SCAN runs again: every message is once at each downlink or once in
// the folder, in whole packets, and marked in its base.
//
// PELLIX_SCAN_CUT_POINTS sets the sample (0: every call).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/toss/power_cut_sample.h"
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

  powercut::TResult Scan(long K, powercut::TMode Mode, uint64_t Seed) {
    return powercut::Run({node.dir.path(), K, Mode, Seed},
                         [] {
                           cfgtest::ReportSink sink;
                           TTossActions toss(0);
                           if (toss.Status == csOk) toss.DoScan();
                         },
                         log.path() + "/scan.log");
  }

  tossnode::Node node;
  tossnode::ArgsEnv args{{"SCAN"}};
  testutil::TempDir pristine, log;
  scannode::Expected want;
  int empty_files = 0;
};

TEST_F(ScanPowerCut, EveryMessageGoesOutExactlyOnce) {
  const cutsample::TFigures f = cutsample::CutAtEach(
      "PELLIX_SCAN_CUT_POINTS", [this] { killpoints::Restore(pristine.path(), node.dir.path()); },
      [this](long K, powercut::TMode Mode, uint64_t Seed) { return Scan(K, Mode, Seed); },
      [this] { return scannode::ExportsWrong(node, want, &empty_files); });
  std::printf(
      "SCAN power cut: %ld calls, cut at %zu (unsynced dropped) and %zu (a prefix kept): %zu "
      "faulty; %d empty packet files left\n",
      f.Calls, f.Dropped, f.Prefixes, f.Faulty, empty_files);
}

}  // namespace
