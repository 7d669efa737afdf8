// MGR through a power cut: Link Three connects an area and asks for a rescan
// of another, Link Five asks for an area that only the uplink carries. The
// power goes before each call of the run (a sample of
// PELLIX_POWER_CUT_POINTS spread over it when it makes more calls), dropping
// what was not synced, and at a tenth of those points keeping a random
// prefix of it; then MGR runs again: every change is in the lists, each
// request answered by one reply and marked, the uplink asked once, each
// rescanned message once in Link Three's packets, and no journal left.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/toss/area_manager_node.h"
#include "tests/toss/power_cut_runs.h"
#include "toss/actions.h"

namespace {

using mgrnode::A;
using mgrnode::kLink3;
using mgrnode::kLink5;
using mgrnode::MgrNode;
using Strings = std::vector<std::string>;

class AreaManagerPowerCut : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"uplink.lst", "plxuplnk.ini"})
      std::filesystem::copy_file(mgrnode::Fixture(f), node.Path(f));
    node.SaveMgr();
    node.Messages("A.TWO", 3);
    node.Request(kLink3, "SECRET", "+A.ONE\n+A.TWO R");
    node.Request(kLink5, "FIVE", "+UP.ONLY");
    std::filesystem::copy(node.dir.path(), pristine.path(),
                          std::filesystem::copy_options::recursive);
  }

  static void Mgr() {
    cfgtest::ReportSink sink;
    TTossActions toss(0);
    if (toss.Status != csOk) return;
    toss.SetActions(actMgr);
    toss.RunActions();
  }

  // What is wrong with the node after the runs: empty when all is done once.
  std::string Wrong() const {
    std::string wrong;
    const std::map<std::string, Strings> links = {{"A.ONE", {"2:240/2", "2:240/3"}},
                                                  {"A.TWO", {"2:240/3"}},
                                                  {"UP.ONLY", {"2:240/2", "2:240/5"}}};
    for (const auto& [tag, want] : links)
      if (node.AreaLinks(tag) != want) wrong += " links of " + tag + ";";
    std::map<std::string, int> replies;
    int asked = 0;
    for (auto& m : node.ReadNetmail()) {
      if (m->DestAddr == mgrnode::kUplink) {
        asked += std::string(m->Text()).find("\rUP.ONLY\r") != std::string::npos;
      } else if (m->To == "AreaFix") {
        if (!(m->Attr & maReceived)) wrong += " request of " + A(m->OrigAddr) + " not marked;";
      } else {
        ++replies[A(m->DestAddr)];
      }
    }
    if (replies != std::map<std::string, int>{{"2:240/3", 1}, {"2:240/5", 1}})
      wrong += " replies " + std::to_string(replies["2:240/3"]) + "/" +
               std::to_string(replies["2:240/5"]) + ";";
    if (asked != 1) wrong += " the uplink asked " + std::to_string(asked) + " times;";
    std::map<std::string, int> rescanned;
    for (const tossnode::OutMsg& m : tossnode::Outbound(node))
      ++rescanned[A(m.To) + " " + m.Subject];
    if (rescanned != std::map<std::string, int>{{"2:240/3 message 1", 1},
                                                {"2:240/3 message 2", 1},
                                                {"2:240/3 message 3", 1}})
      wrong += " rescanned copies " + std::to_string(rescanned.size()) + " kinds;";
    for (const char* journal : {"work/plxmgr.jnl", "work/plxscan.jnl"})
      if (std::filesystem::exists(node.Path(journal)))
        wrong += std::string(" ") + journal + " left;";
    return wrong;
  }

  MgrNode node;
  tossnode::ArgsEnv args{{"MGR"}};
  testutil::TempDir pristine;
};

TEST_F(AreaManagerPowerCut, EveryRequestIsCarriedOutOnce) {
  powercutruns::ExpectWholeThroughout("MGR", node.dir.path(), pristine.path(), Mgr,
                                      [this] { return Wrong(); });
}

}  // namespace
