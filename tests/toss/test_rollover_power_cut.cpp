// TOSS of mail whose link packets roll over to new names again and again,
// under names the toss journal reserved ahead, cut by a power cut wherever
// it may come under every model of the disk, then run again to its end:
// every message is once in its area and once at each downlink.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/config/cfgtest.h"
#include "tests/toss/power_cut_runs.h"
#include "tests/toss/rollover_mail.h"
#include "toss/actions.h"

namespace {

void Toss() {
  cfgtest::ReportSink sink;
  TTossActions toss(0);
  if (toss.Status == csOk) toss.DoToss();
}

TEST(RollOverPowerCut, EveryCopyExactlyOnceWhereverThePowerGoes) {
  tossnode::ArgsEnv args({"TOSS"});
  tossnode::Node node;
  // No duplicate database: it syncs itself, out of the cut's sight.
  node.IniExtra = rollovermail::kLimits;
  node.Save();
  const std::vector<std::string> tokens = rollovermail::WriteMail(node, 50);
  testutil::TempDir saved;
  std::filesystem::copy(node.dir.path(), saved.path(), std::filesystem::copy_options::recursive);
  powercutruns::ExpectWholeThroughout("TOSS with link packets rolling over", node.dir.path(),
                                      saved.path(), Toss,
                                      [&] { return rollovermail::Wrong(node, tokens); });
}

}  // namespace
