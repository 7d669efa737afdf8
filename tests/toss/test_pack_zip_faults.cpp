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
#include "tests/toss/tossnode.h"
#include "toss/actions.h"

namespace {

using tossnode::A;
using tossnode::Node;
namespace fs = std::filesystem;

constexpr TNetAddr kFar{2, 250, 7, 0};     // routed through the uplink
constexpr TNetAddr kDirect{2, 260, 1, 0};  // no route: straight into the outbound

// How the kills of one action came out: the points at which anything was
// sent twice, was missing, handed over cut short, or left behind.
struct Tally {
  int Points = 0, Twice = 0, Missing = 0, Cut = 0, Leftovers = 0;
  std::string First;  // what went wrong first, for the failure text
  // Starts the next point: each kind of fault counts once per point.
  void Next() {
    ++Points;
    seen_.clear();
  }
  // K: the call the kill came before, or the byte the disk filled at.
  void Note(int& Counter, long K, const std::string& What) {
    if (seen_.insert(&Counter).second) ++Counter;
    if (First.empty()) First = "at point " + std::to_string(K) + ": " + What;
  }

 private:
  std::set<int*> seen_;
};

// The points to try from Start to End: all of them (PELLIX_KILL_EVERY=1), or
// about Want spread evenly (PELLIX_KILL_POINTS sets another number).
std::vector<long> Points(long Start, long End, int Want) {
  std::vector<long> ks;
  if (Start < 0 || End < Start) return ks;
  long every = testutil::Setting("PELLIX_KILL_EVERY", 0, 0);
  long want = testutil::Setting("PELLIX_KILL_POINTS", Want, Want);
  long step = every > 0 ? 1 : std::max<long>(1, (End - Start + 1) / want);
  for (long k = Start; k <= End; k += step) ks.push_back(k);
  return ks;
}

// Subject -> how often it is in the packet file Path; false when the packet
// does not read whole to its end marker.
bool CountPacket(const std::string& Path, std::map<std::string, int>& Seen) {
  std::unique_ptr<platform::File> f;
  platform::OpenOptions options;
  if (platform::Env::Default()->OpenFile(Path, options, &f) != 0) return false;
  TPktTail tail;
  if (!FindPktTail(*f, tail) || !tail.Marker || tail.WholeEnd + 2 != tail.Size) return false;
  bool whole = false;
  for (const std::string& s : tossnode::PacketSubjects(Path, whole)) ++Seen[s];
  return whole;
}

bool IsPacketName(const std::string& Name) {
  std::string ext = StLocase(fs::path(Name).extension().string());
  return ext == ".pkt" || ext == ".out" || ext == ".cut" || ext == ".hut" || ext == ".dut";
}

// Files that a finished run must not leave in the node's folders.
std::vector<std::string> Leftovers(const Node& N) {
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(N.dir.path())) {
    std::string name = e.path().filename().string();
    std::string ext = StLocase(e.path().extension().string());
    if (ext == ".bsy" || ext == ".csy" || name == "plxpack.jnl" || name.rfind("zi", 0) == 0 ||
        name.find(".bsy.") != std::string::npos ||
        (name.rfind("plxlng.", 0) == 0 && name.find('$') != std::string::npos))
      left.push_back(e.path().string());
  }
  return left;
}

// The action's words Args killed before each of a sample of its system
// calls, from the one that takes the toss lock on, then run to the end.
template <typename TheNode, typename Check>
void KillPoints(const char* Name, const std::vector<std::string>& Args, Check CheckNode) {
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

// ---- PACK ----

struct PackNode : Node {
  PackNode() {
    IniExtra = "[MAILER]\nMailer=BINKLEY\n[PLXFLAGS]\nBounceBadDestNM=1\nCopySentNetmail=1\n";
    Links = {{tossnode::kUplink, "", "PackNetmail=1\n"}};
    Areas = {{"BADMAIL", 'N', 'B', {}, ""}, {"SENT", 'J', 'L', {}, ""}};
    Save();
    // The sent area belongs in the netmail folder's own section.
    std::string ini = testutil::ReadFile(Path("pellix.ini"));
    ini.replace(ini.find("[NETMAILFOLDER]\n"), 16, "[NETMAILFOLDER]\nSentArea=SENT\n");
    Write("pellix.ini", ini);
    Write("plxroute.cfg", "2:240/2 2:250/*\n");
    TAbsMsgBase* folder = OpenMsgBase('N', Dir("netmail"), 0);
    EXPECT_NE(folder, nullptr);
    auto add = [&](const std::string& Subject, const TNetAddr& Dest, TMsgAttr Attr,
                   const TNetAddr& Orig = tossnode::kOwn, int Vias = 0) {
      auto m = tossnode::Netmail(Subject, Orig, Dest);
      m->Attr = Attr;
      for (int i = 0; i < Vias; ++i) m->AppendLine("\x01Via 2:240/1 @20260101.000000 x");
      EXPECT_EQ(folder->WriteMsg(m.get()), 0);
    };
    for (int i = 1; i <= 3; ++i) add("routed" + std::to_string(i), kFar, maLocal);
    add("routed-killsent", kFar, maLocal | maKillSent);
    for (int i = 1; i <= 2; ++i) add("direct" + std::to_string(i), kDirect, maLocal);
    add("crash", tossnode::kUplink, maLocal | maCrash);
    add("for us", tossnode::kOwn, 0);
    // Returned to their sender: no route, or passed here four times.
    add("unroutable", TNetAddr{3, 100, 1, 0}, maInTransit, tossnode::kStranger);
    add("looping", kFar, maInTransit, tossnode::kStranger, 4);
    CloseMsgBase(folder);
  }
};

// What leaves the node once: the netmails, and the returns of the last two.
const std::vector<std::string> kOutgoing = {"routed1", "routed2",    "routed3",
                                            "direct1", "direct2",    "routed-killsent",
                                            "crash",   "unroutable", "looping"};

// After the run to the end: each outgoing netmail once in the outbound and
// marked (or removed) in the folder.
void CheckPack(PackNode& N, long K, Tally& T) {
  std::map<std::string, int> seen;
  for (const auto& e : fs::recursive_directory_iterator(N.Path("out")))
    if (e.is_regular_file() && IsPacketName(e.path().filename().string()) &&
        !CountPacket(e.path().string(), seen))
      T.Note(T.Cut, K, "packet not whole: " + e.path().string());
  for (const std::string& s : kOutgoing) {
    if (seen[s] > 1) T.Note(T.Twice, K, s + " sent " + std::to_string(seen[s]) + " times");
    if (seen[s] == 0) T.Note(T.Missing, K, s + " not sent");
  }
  if (seen.count("for us")) T.Note(T.Twice, K, "netmail for us was sent");
  if (N.ReadArea("BADMAIL").size() > 1) T.Note(T.Twice, K, "looping netmail twice in BADMAIL");
  // The KillSent netmail is written locally: one copy of it in the sent area.
  const size_t sent = N.ReadArea("SENT").size();
  if (sent > 1) T.Note(T.Twice, K, "KillSent netmail " + std::to_string(sent) + " times in SENT");
  if (sent == 0) T.Note(T.Missing, K, "KillSent netmail not in SENT");
  for (auto& m : Node::ReadBase('N', N.Dir("netmail"))) {
    bool outgoing = std::find(kOutgoing.begin(), kOutgoing.end(), m->Subject) != kOutgoing.end();
    if (outgoing && !m->TestFlag(maSent)) T.Note(T.Missing, K, m->Subject + " left unmarked");
    if (m->Subject == "routed-killsent") T.Note(T.Leftovers, K, "KillSent netmail kept");
  }
  for (const std::string& f : Leftovers(N)) T.Note(T.Leftovers, K, "left behind: " + f);
}

TEST(PackKills, EveryNetmailLeavesOnceWhereverPackIsKilled) {
  KillPoints<PackNode>("PACK", {"PACK", "-NoZip"}, CheckPack);
}

// ---- ZIP ----

// Packets for three links in the outbound. With a BinkleyTerm-style mailer
// the second link has no packer and gets its packet bare; a folder-style
// mailer learns of archives only, so there every link has a packer.
struct ZipNode : Node {
  explicit ZipNode(const std::string& Mailer = "BINKLEY") {
    IniExtra = "[MAILER]\nMailer=" + Mailer + "\n";
    Links = {{tossnode::kUplink, "", "Packer=Z\n"},
             {tossnode::kDown3, "", Mailer == "BINKLEY" ? "" : "Packer=Z\n"},
             {tossnode::kDown4, "", "Packer=Z\n"}};
    Areas = {};
    Save();
    int n = 0;
    for (const TNetAddr& to : {tossnode::kUplink, tossnode::kUplink, tossnode::kDown3,
                               tossnode::kDown4, tossnode::kDown4}) {
      std::vector<std::unique_ptr<TMemMsg>> msgs;
      std::vector<TMemMsg*> raw;
      for (int i = 0; i < 2; ++i) {
        msgs.push_back(tossnode::Netmail("m" + std::to_string(++n), tossnode::kOwn, to));
        raw.push_back(msgs.back().get());
      }
      tossnode::WritePacket(Dir("out"), tossnode::kOwn, to, "", raw);
    }
  }
};

struct ZipFolderNode : ZipNode {
  ZipFolderNode() : ZipNode("FD") {}
};

// The files the mailer sends Link: those its flow files list, or with a
// folder-style mailer those the unsent ArcMail netmails attach.
std::vector<std::string> HandedOver(ZipNode& N, const TNetAddr& Link) {
  std::vector<std::string> files;
  for (auto& m : Node::ReadBase('N', N.Dir("netmail")))
    if (m->From == "ARCmail" && m->TestFlag(maFileAttach) && !m->TestFlag(maSent) &&
        SameAddr(m->DestAddr, Link))
      files.push_back(m->Subject);
  std::string flow;
  for (const auto& e : fs::recursive_directory_iterator(N.Path("out")))
    if (StLocase(e.path().extension().string()).ends_with("lo") &&
        e.path().filename().string().rfind(StLocase(HexW(Link.Net) + HexW(Link.Node)), 0) == 0)
      flow += testutil::ReadFile(e.path().string());
  for (size_t at = 0; at < flow.size();) {
    size_t eol = flow.find('\n', at);
    std::string line = flow.substr(at, eol - at);
    at = eol == std::string::npos ? flow.size() : eol + 1;
    if (!line.empty() && (line[0] == '#' || line[0] == '^')) files.push_back(line.substr(1));
  }
  return files;
}

// Subject -> how often the mailer gets it for Link, bare or in archives.
std::map<std::string, int> AtTheMailer(ZipNode& N, const TNetAddr& Link, long K, Tally& T) {
  std::map<std::string, int> seen;
  for (const std::string& file : HandedOver(N, Link)) {
    if (IsPacketName(file)) {
      if (!CountPacket(file, seen)) T.Note(T.Cut, K, "bare packet not whole: " + file);
      continue;
    }
    testutil::TempDir x;
    if (testutil::Run({"unzip", "-q", "-o", file, "-d", x.path()}).exit_code != 0) {
      T.Note(T.Cut, K, "archive does not unpack: " + file);
      continue;
    }
    for (const auto& e : fs::directory_iterator(x.path()))
      if (!CountPacket(e.path().string(), seen))
        T.Note(T.Cut, K, "packet in " + file + " not whole");
  }
  return seen;
}

void CheckZip(ZipNode& N, long K, Tally& T) {
  int n = 0;
  for (const TNetAddr& link : {tossnode::kUplink, tossnode::kDown3, tossnode::kDown4}) {
    std::map<std::string, int> seen = AtTheMailer(N, link, K, T);
    int packets = SameAddr(link, tossnode::kDown3) ? 1 : 2;
    for (int i = 0; i < 2 * packets; ++i) {
      std::string s = "m" + std::to_string(++n);
      if (seen[s] > 1) T.Note(T.Twice, K, A(link) + " gets " + s + " twice");
      if (seen[s] == 0) T.Note(T.Missing, K, A(link) + " never gets " + s);
    }
  }
  for (const std::string& f : Leftovers(N)) T.Note(T.Leftovers, K, "left behind: " + f);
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
