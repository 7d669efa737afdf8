// plx32 killed with SIGKILL at random moments of a toss stores and sends
// every message exactly once: it is run again after each kill, and after a
// final clean run every message of the set is once in its area, once in the
// packets of each downlink, every base walks clean and no packet is left unread.
//
// The default scale is small; PELLIX_KILL_MESSAGES and PELLIX_KILL_TIMES set
// another (10000 and 30 for the full run). The packets come from
// scripts/genpkt.py, 20 of them, for six areas in JAM, Squish and *.MSG.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <thread>

#include "tests/toss/tossnode.h"
#include "toss/main_routine.h"

namespace tossnode {
namespace {

constexpr int kPackets = 20;
constexpr int kAreas = 6;
constexpr char kTagPrefix[] = "KILL.AREA";

using testutil::Setting;

std::string Tag(int i) {
  char s[32];
  std::snprintf(s, sizeof s, "%s%02d", kTagPrefix, i + 1);
  return s;
}

std::string MsgId(TMemMsg& Msg) {
  std::string id;
  Msg.GetKludge("\x01MSGID:", id);
  return id;
}

// The node of the test: the six areas, cycling through JAM, Squish and *.MSG.
void AddAreas(Node& N) {
  N.IniExtra = "[PLXFLAGS]\nCRCDupeCheck=1\n";
  N.Areas.resize(2);  // the bad and the dupe area
  const char kinds[] = {'J', 'S', 'N'};
  for (int i = 0; i < kAreas; ++i)
    N.Areas.push_back({Tag(i), kinds[i % 3], 'E', {kUplink, kDown3, kDown4}, "LinkCount=3\n"});
  N.Save();
}

// Starts plx32 TOSS on the node and returns its process.
pid_t StartToss(Node& N) {
  std::string prog = Plx32Path();
  std::string log = N.Path("run.log");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, N.dir.path().c_str());
  char* argv[] = {prog.data(), const_cast<char*>("TOSS"), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for Pid; true when it was killed by SIGKILL.
bool Reap(pid_t Pid) {
  int status = 0;
  while (waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

double TossSeconds(Node& N) {
  auto start = std::chrono::steady_clock::now();
  Reap(StartToss(N));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// MSGIDs per area of the packets in Dir.
std::map<std::string, std::map<std::string, int>> Expected(const std::string& Dir) {
  std::map<std::string, std::map<std::string, int>> want;
  for (const auto& e : std::filesystem::directory_iterator(Dir)) {
    TPktMsgBase pkt;
    pkt.SetPath(e.path().string());
    EXPECT_EQ(pkt.OpenBase(), 0) << e.path();
    TMemMsg msg;
    while (pkt.ReadNextMsg(msg)) {
      std::string area;
      msg.GetArea(area);
      want[area][MsgId(msg)] = 0;
    }
  }
  return want;
}

// MSGIDs of the whole messages in the packets under Dir, per packet
// destination; Broken counts the packets that do not read to their end marker.
std::map<std::string, std::map<std::string, int>> Forwarded(const std::string& Dir, int& Broken) {
  std::map<std::string, std::map<std::string, int>> sent;
  Broken = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(Dir)) {
    if (!e.is_regular_file()) continue;
    TPktMsgBase pkt;
    pkt.SetPath(e.path().string());
    if (pkt.OpenBase() != 0) continue;
    TNetAddr dest;
    pkt.GetPktDest(dest);
    TMemMsg msg;
    while (pkt.ReadNextMsg(msg) && pkt.Status == 0) ++sent[A(dest)][MsgId(msg)];
    if (pkt.Status != 0) ++Broken;
  }
  return sent;
}

// Counts the messages of a base by MSGID; every message must read.
void Walk(const AreaDef& A, const std::string& Path, std::map<std::string, int>& Found) {
  TAbsMsgBase* base = OpenMsgBase(A.BaseTyp, Path, 0);
  ASSERT_NE(base, nullptr) << A.Tag << " does not open";
  for (base->SeekMsg(1); base->SeekFound(); base->SeekNext()) {
    TMemMsg msg;
    ASSERT_EQ(base->ReadMsg(&msg), 0) << A.Tag << " message " << base->GetMsgNum();
    ++Found[MsgId(msg)];
  }
  EXPECT_TRUE(CloseMsgBase(base)) << A.Tag;
}

TEST(SigKill, NoMailIsLostWhenTheTosserIsKilled) {
  const int messages = Setting("PELLIX_KILL_MESSAGES", 2000, 400);
  const int kills = Setting("PELLIX_KILL_TIMES", 8, 4);
  testutil::TempDir packets;
  auto gen = testutil::Run({"python3", std::string(PELLIX_SOURCE_DIR) + "/scripts/genpkt.py",
                            packets.path(), "--messages", std::to_string(messages), "--per-packet",
                            std::to_string((messages + kPackets - 1) / kPackets), "--areas",
                            std::to_string(kAreas), "--tag-prefix", kTagPrefix, "--orig",
                            A(kUplink), "--dest", A(kOwn), "--password", "UPLINK"});
  ASSERT_EQ(gen.exit_code, 0) << gen.output;
  auto want = Expected(packets.path());
  auto copyIn = [&](Node& N) {
    for (const auto& e : std::filesystem::directory_iterator(packets.path()))
      std::filesystem::copy_file(e.path(), N.Path("in/" + e.path().filename().string()));
  };

  // How long an uninterrupted toss takes, so that the kills spread over one.
  double whole;
  {
    Node calibrate;
    AddAreas(calibrate);
    copyIn(calibrate);
    whole = TossSeconds(calibrate);
  }

  Node node;
  AddAreas(node);
  copyIn(node);
  std::mt19937 rng(std::random_device{}());
  int landed = 0;
  for (int k = 0; k < kills; ++k) {
    size_t left = node.Files("in").size();
    if (left == 0) break;
    double rest = whole * static_cast<double>(left) / kPackets;
    std::uniform_real_distribution<double> at(0, 2 * rest / (kills - k));
    pid_t pid = StartToss(node);
    std::this_thread::sleep_for(std::chrono::duration<double>(at(rng)));
    kill(pid, SIGKILL);
    if (Reap(pid)) ++landed;
  }
  EXPECT_GT(landed, 0) << "no kill met a running toss";

  ASSERT_EQ(node.Run({"TOSS"}).exit_code & ~(elNetmail | elEchomail), 0) << node.LastOutput;
  EXPECT_TRUE(node.Files("in").empty()) << "left in the inbound:\n"
                                        << testing::PrintToString(node.Files("in"));
  EXPECT_TRUE(node.ReadArea("BADMAIL").empty()) << node.LastOutput;

  int missing = 0, twice = 0;
  std::string which;  // the area and MSGID of each
  for (const AreaDef& a : node.Areas) {
    if (a.Typ != 'E') continue;
    std::map<std::string, int> found;
    Walk(a, node.AreaBase(a), found);
    for (auto& [id, count] : want[a.Tag]) {
      int n = found.count(id) ? found[id] : 0;
      if (n == 0) ++missing;
      if (n > 1) twice += n - 1;
      if (n != 1 && which.size() < 1000)
        which += "\n" + a.Tag + " " + id + ": " + std::to_string(n);
    }
  }
  size_t dupes = node.ReadArea("DUPES").size();
  // What the downlinks were sent: a message forwarded twice is a dupe at the
  // link, one not forwarded is lost for it.
  int broken = 0;
  auto sent = Forwarded(node.Path("out"), broken);
  int unsent = 0, sentTwice = 0;
  for (const TNetAddr& link : {kDown3, kDown4})
    for (auto& [area, ids] : want)
      for (auto& [id, zero] : ids) {
        int n = sent[A(link)].count(id) ? sent[A(link)][id] : 0;
        if (n == 0) ++unsent;
        if (n > 1) sentTwice += n - 1;
      }
  std::printf(
      "%d messages, %d kills of %d met a running toss; stored twice: %d; "
      "in the dupe area: %zu; forwards missing: %d, forwarded twice: %d; "
      "link packets not whole: %d\n",
      messages, landed, kills, twice, dupes, unsent, sentTwice, broken);
  EXPECT_EQ(missing, 0) << "messages not in their area" << which;
  EXPECT_EQ(twice, 0) << "messages stored twice" << which;
  EXPECT_EQ(dupes, 0u) << "messages taken for their own dupes";
  EXPECT_EQ(unsent, 0) << "messages not forwarded to a downlink";
  EXPECT_EQ(sentTwice, 0) << "messages forwarded twice";
}

}  // namespace
}  // namespace tossnode
