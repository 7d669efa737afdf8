// plx32 SCAN killed before its K-th system call, for every K or a dense
// sample, and then run to its end: every local message has gone exactly once
// to each linked node (in whole packets) or into the netmail folder, and is
// marked in its base.
//
// PELLIX_SCAN_KILL_POINTS sets the sample (tests/common/kill_points.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/link_packets.h"
#include "tests/common/kill_points.h"
#include "tests/toss/scan_node.h"
#include "toss/scan.h"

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
    return killpoints::RunKilledBefore({tossnode::Plx32Path(), "SCAN"}, node.dir.path(), KillAt,
                                       "", log.path() + "/scan.log");
  }

  // What is wrong with the node after the runs: empty when every message is
  // once with each link or in the folder, whole and marked.
  std::string Check() {
    std::string wrong;
    std::map<std::string, std::map<std::string, int>> sent;
    for (const tossnode::OutMsg& m : tossnode::Outbound(node)) ++sent[A(m.To)][m.Subject];
    for (const std::string& f : node.Files("out")) {
      const std::string path = node.Path("out/" + f);
      // A kill between the create and the header leaves an empty file: no
      // message is in it (the outbound's own leftovers, counted apart).
      if (std::filesystem::file_size(path) == 0) {
        ++empty_files;
        continue;
      }
      std::unique_ptr<platform::File> file;
      TPktTail tail;
      if (DosEnv()->OpenFile(path, {}, &file) != 0 || !FindPktTail(*file, tail) || !tail.Marker ||
          tail.WholeEnd + 2 != tail.Size)
        wrong += " cut packet " + f + ";";
    }
    for (const TNetAddr& link : {kUplink, kDown3, kDown4}) {
      std::map<std::string, int>& got = sent[A(link)];
      for (const std::string& s : echo_)
        if (got[s] != 1) wrong += " " + s + " x" + std::to_string(got[s]) + " to " + A(link) + ";";
      if (got.size() != echo_.size()) wrong += " strangers to " + A(link) + ";";
    }
    std::map<std::string, int> folder;
    for (const auto& m : node.ReadNetmail()) ++folder[m->Subject];
    for (const std::string& s : net_)
      if (folder[s] != 1) wrong += " " + s + " x" + std::to_string(folder[s]) + " in the folder;";
    for (const AreaDef& a : node.Areas)
      for (const auto& m : node.ReadArea(a.Tag))
        if (!IsExported(*m)) wrong += " " + m->Subject + " unmarked;";
    return wrong;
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
