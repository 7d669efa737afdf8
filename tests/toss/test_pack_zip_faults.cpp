// PACK and ZIP killed before their K-th system call, or meeting a full disk
// at a chosen byte, then run again to their end once the fault is gone: every
// netmail leaves exactly once, every packet reaches the mailer exactly once,
// nothing handed over is cut short, and nothing is left behind (busy files,
// journals, archiver files, empty packets).
//
// By default a sample of the points runs; PELLIX_KILL_EVERY=1 takes every
// one, PELLIX_KILL_POINTS=n about n of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/exit_codes.h"
#include "config/link_packets.h"
#include "tests/common/disk_full_env.h"
#include "tests/common/kill_points.h"
#include "tests/toss/pack_zip_nodes.h"
#include "tests/toss/tossnode.h"
#include "toss/actions.h"

namespace {

using namespace packzip;

// The points to try from Start to End: all of them (PELLIX_KILL_EVERY=1), or
// about Want spread evenly, a third of them under the sanitizers
// (PELLIX_KILL_POINTS sets another number).
std::vector<long> Points(long Start, long End, int Want) {
  std::vector<long> ks;
  if (Start < 0 || End < Start) return ks;
  long every = testutil::Setting("PELLIX_KILL_EVERY", 0, 0);
  long want = testutil::Setting("PELLIX_KILL_POINTS", Want, std::max(Want / 3, 8));
  long step = every > 0 ? 1 : std::max<long>(1, (End - Start + 1) / want);
  for (long k = Start; k <= End; k += step) ks.push_back(k);
  return ks;
}

// The action's words Args killed before each of a sample of its system
// calls, from the one that takes the toss lock on, then run to the end.
// Between: what happens on the node between the killed run and the next.
template <typename TheNode, typename Check>
void KillPoints(const char* Name, const std::vector<std::string>& Args, Check CheckNode,
                void (*Between)(Node&) = nullptr) {
  std::vector<std::string> argv = {tossnode::Plx32Path()};
  argv.insert(argv.end(), Args.begin(), Args.end());
  long start = 0, end = 0;
  {
    TheNode n;
    killpoints::KillPoint whole = killpoints::RunKilledBefore(argv, n.dir.path(), 0, "plxtoss.lck");
    if (whole.Calls == 0) GTEST_SKIP() << "no ptrace here";
    ASSERT_EQ(whole.ExitCode & 0x80, 0);
    start = whole.MarkAt;
    end = whole.Calls;
    Tally t;
    t.Next();
    CheckNode(n, 0, t);
    ASSERT_EQ(t.First, "");
  }
  Tally t;
  for (long k : Points(std::max(start, 1L), end, 30)) {
    TheNode n;
    if (!killpoints::RunKilledBefore(argv, n.dir.path(), k).Killed) continue;
    t.Next();
    if (Between) Between(n);
    n.Run(Args);
    CheckNode(n, k, t);
  }
  std::printf(
      "%s: %d kill points (calls %ld to %ld); points with a message twice %d, missing %d, "
      "a packet or archive cut %d, something left behind %d\n",
      Name, t.Points, start, end, t.Twice, t.Missing, t.Cut, t.Leftovers);
  EXPECT_GT(t.Points, 0);
  EXPECT_EQ(t.Twice + t.Missing + t.Cut + t.Leftovers, 0) << t.First;
}

TEST(PackKills, EveryNetmailLeavesOnceWhereverPackIsKilled) {
  KillPoints<PackNode>("PACK", {"PACK", "-NoZip"}, CheckPack);
}

// A mailer that respects busy files sends every netmail packet of a node
// whose busy file is not there between the killed run and the next: a
// packet the killed run may still add to must be held by its busy file.
TEST(PackKills, AMailerSessionBetweenAKilledPackAndTheNextGetsNothingTwice) {
  KillPoints<PackNode>("PACK, a mailer session after the kill", {"PACK", "-NoZip"}, CheckPack,
                       MailerSession);
}

TEST(ZipKills, EveryPacketReachesTheMailerOnceWhereverZipIsKilled) {
  if (!testutil::HaveProgram("zip") || !testutil::HaveProgram("unzip")) GTEST_SKIP();
  KillPoints<ZipNode>("ZIP", {"ZIP"}, CheckZip);
}

TEST(ZipKills, FolderStyleMailerLearnsOfEveryArchiveWhereverZipIsKilled) {
  if (!testutil::HaveProgram("zip") || !testutil::HaveProgram("unzip")) GTEST_SKIP();
  KillPoints<ZipFolderNode>("ZIP, folder-style mailer", {"ZIP"}, CheckZip);
}

// ---- TOSS of netmail ----

// A packet of netmails from the uplink in the inbound: for us and in transit.
struct NetmailTossNode : Node {
  NetmailTossNode() {
    Save();
    std::vector<std::unique_ptr<TMemMsg>> msgs;
    std::vector<TMemMsg*> raw;
    for (int i = 1; i <= 6; ++i) {
      msgs.push_back(tossnode::Netmail("nm" + std::to_string(i), tossnode::kUplink,
                                       i % 3 == 0 ? kFar : tossnode::kOwn));
      raw.push_back(msgs.back().get());
    }
    tossnode::WritePacket(Dir("in"), tossnode::kUplink, tossnode::kOwn, "UPLINK", raw);
  }
};

void CheckNetmailToss(NetmailTossNode& N, long K, Tally& T) {
  std::map<std::string, int> stored;
  for (auto& m : Node::ReadBase('N', N.Dir("netmail"))) ++stored[m->Subject];
  for (int i = 1; i <= 6; ++i) {
    std::string s = "nm" + std::to_string(i);
    if (stored[s] > 1) T.Note(T.Twice, K, s + " stored " + std::to_string(stored[s]) + " times");
    if (stored[s] == 0) T.Note(T.Missing, K, s + " not stored");
  }
  if (!N.Files("in").empty()) T.Note(T.Leftovers, K, "the packet is still in the inbound");
}

TEST(TossKills, EveryNetmailIsStoredOnceWhereverTossIsKilled) {
  KillPoints<NetmailTossNode>("TOSS of netmail", {"TOSS", "-NoZip"}, CheckNetmailToss);
}

// ---- a full disk ----

// Actions run in this process on a disk with Room bytes left; the bytes it
// wrote.
int64_t RunOnFullDisk(uint32_t Actions, int64_t Room) {
  cfgtest::ReportSink quiet;
  TTossActions toss(0);
  EXPECT_EQ(toss.Status, csOk);
  DiskFullEnv disk(Room);
  toss.SetActions(Actions);
  toss.RunActions();
  return disk.Written();
}

// The disk fills at a sample of the bytes an action writes; once there is
// room again, a run of the action must leave everything exactly once.
template <typename TheNode, typename Check>
void FullDiskPoints(const char* Name, uint32_t Actions, const std::vector<std::string>& Again,
                    Check CheckNode) {
  int64_t total = 0;
  {
    TheNode n;
    total = RunOnFullDisk(Actions, INT64_MAX);
  }
  Tally t;
  for (long room : Points(0, static_cast<long>(total), 25)) {
    TheNode n;
    RunOnFullDisk(Actions, room);
    t.Next();
    testutil::RunResult r = n.Run(Again);
    if (r.exit_code < 0 || (r.exit_code & exFailed))
      t.Note(t.Missing, room, "run failed: " + n.LastOutput);
    CheckNode(n, room, t);
  }
  std::printf(
      "%s: disk full at %d chosen bytes (of %lld written); points with a message twice "
      "%d, missing %d, cut %d, something left behind %d\n",
      Name, t.Points, static_cast<long long>(total), t.Twice, t.Missing, t.Cut, t.Leftovers);
  EXPECT_GT(t.Points, 0);
  EXPECT_EQ(t.Twice + t.Missing + t.Cut + t.Leftovers, 0) << t.First;
}

TEST(PackDiskFull, AfterSpaceReturnsEveryNetmailLeavesOnce) {
  FullDiskPoints<PackNode>("PACK", actPack, {"PACK", "-NoZip"}, CheckPack);
}

TEST(ZipDiskFull, AfterSpaceReturnsEveryPacketReachesTheMailerOnce) {
  if (!testutil::HaveProgram("zip") || !testutil::HaveProgram("unzip")) GTEST_SKIP();
  FullDiskPoints<ZipNode>("ZIP", actZip, {"ZIP"}, CheckZip);
}

}  // namespace
