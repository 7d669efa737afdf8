// Semaphores shared with the mailer and the board program: busy nodes, the
// rescan signal, the board's busy files, and the busy file held while the
// flow files are written.
#include "toss/semaphores.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/toss/tossnode.h"
#include "toss/actions.h"
#include "toss/toss_lock.h"
#include "utils/crc32.h"

namespace {

using tossnode::Node;
namespace fs = std::filesystem;

constexpr TNetAddr kNode5{2, 240, 5, 0};
constexpr TNetAddr kNode6{2, 240, 6, 0};

class Semaphores : public ::testing::Test {
 protected:
  void Start(const std::string& Mailer, const std::string& Extra = "") {
    fs::create_directories(node.Path("sema"));
    node.IniExtra = "[MAILER]\nMailer=" + Mailer + "\n" + Extra;
    node.Save();
    toss = std::make_unique<TTossActions>(0);
    ASSERT_EQ(toss->Status, csOk);
    toss->SemaphorePath = node.Dir("sema");
  }
  Node node;
  cfgtest::ReportSink sink;
  std::unique_ptr<TTossActions> toss;
};

TEST_F(Semaphores, FrontDoorNodeBusyByTheCrcNameWithAnyExtension) {
  Start("FD");
  std::string crc = HexL(StrCRC("2:240/5"));
  node.Write("sema/" + crc + ".42", "");
  EXPECT_TRUE(NodeBusy(toss.get(), kNode5));
  EXPECT_TRUE(sink.Has("Mailer in session with node, its mail waits: 2:240/5"));
  EXPECT_FALSE(NodeBusy(toss.get(), kNode6));
  EXPECT_FALSE(NodeBusy(toss.get(), TNetAddr{0, 240, 5, 0}));
  SignalRescan(toss.get());
  EXPECT_TRUE(node.Exists("sema/fdrescan.now"));
}

// binkd writes its busy files in lower case, other mailers in upper case;
// a call in progress (.csy) counts too.
TEST_F(Semaphores, BinkleyNodeBusyByItsBusyFileInAnyCase) {
  Start("BINKLEY");
  for (const char* name : {"00F00005.BSY", "00f00005.csy", "00f00005.bsy"}) {
    node.Write("out/" + std::string(name), "");
    EXPECT_TRUE(NodeBusy(toss.get(), kNode5)) << name;
    fs::remove(node.Path("out/" + std::string(name)));
  }
  EXPECT_FALSE(NodeBusy(toss.get(), kNode5));
  // BinkleyTerm knows no rescan signal.
  SignalRescan(toss.get());
  EXPECT_TRUE(fs::is_empty(node.Path("sema")));
}

TEST_F(Semaphores, InterMailIsNeverBusyAndGetsItsRescanFile) {
  Start("IM");
  node.Write("sema/" + HexL(StrCRC("2:240/5")) + ".bsy", "");
  EXPECT_FALSE(NodeBusy(toss.get(), kNode5));
  SignalRescan(toss.get());
  EXPECT_TRUE(node.Exists("sema/imrescan.now"));
}

TEST_F(Semaphores, XeniaRescanTouchesAnExistingFlagOnly) {
  Start("XENIA");
  SignalRescan(toss.get());
  EXPECT_TRUE(fs::is_empty(node.Path("sema")));
  node.Write("sema/xmrescan.flg", "");
  node.SetTime("sema/xmrescan.flg", 1000000000);
  SignalRescan(toss.get());
  EXPECT_GT(node.Time("sema/xmrescan.flg"), 1000000000);
}

TEST_F(Semaphores, BoardBusyOnlyForRemoteAccess) {
  Start("BINKLEY", "[MAILBOX]\nMailbox=RA\n");
  EXPECT_FALSE(MailboxBusy(toss.get()));
  node.Write("sema/RABUSY.3", "");
  EXPECT_TRUE(MailboxBusy(toss.get()));
  toss->Mailbox = mbxProBoard;
  EXPECT_FALSE(MailboxBusy(toss.get()));
}

// While the board holds its base, the local toss files of a two-pass toss
// wait.
TEST_F(Semaphores, TossIIWaitsWhileTheBoardIsBusy) {
  Start("BINKLEY", "[MAILBOX]\nMailbox=RA\n");
  auto m = tossnode::Echo(tossnode::kJamArea, "second pass");
  std::string pkt =
      tossnode::WritePacket(node.Dir("work"), tossnode::kUplink, tossnode::kOwn, "", {m.get()});
  fs::rename(pkt, node.Path("work/localpkt.000"));
  node.Write("sema/rabusy.1", "");
  toss->DoTossII();
  EXPECT_TRUE(node.Exists("work/localpkt.000"));
  fs::remove(node.Path("sema/rabusy.1"));
  toss->DoTossII();
  EXPECT_FALSE(node.Exists("work/localpkt.000"));
  EXPECT_EQ(node.ReadArea(tossnode::kJamArea).size(), 1u);
}

// The busy file is made only when nobody holds one, and only ours goes.
TEST_F(Semaphores, BusyFileIsHeldExclusivelyAndOnlyOursRemoved) {
  Start("BINKLEY");
  {
    TNodeBusyFile held(*toss, kNode5);
    ASSERT_TRUE(held.Held());
    EXPECT_TRUE(node.Exists("out/00f00005.bsy"));
    TNodeBusyFile second(*toss, kNode5);
    EXPECT_FALSE(second.Held());
  }
  EXPECT_FALSE(node.Exists("out/00f00005.bsy"));
  node.Write("out/00F00005.BSY", "binkd");
  {
    TNodeBusyFile other(*toss, kNode5);
    EXPECT_FALSE(other.Held());
  }
  EXPECT_EQ(node.Read("out/00F00005.BSY"), "binkd");
  // A point's busy file lies in its boss's point folder.
  TNodeBusyFile point(*toss, TNetAddr{2, 240, 5, 3});
  EXPECT_TRUE(point.Held());
  EXPECT_TRUE(node.Exists("out/00f00005.pnt/00000003.bsy"));
}

// A busy file its holder left behind is taken for one, reported in the log
// at every log level and removed: a run's of this node (our mark) that this
// process does not hold, while we hold the toss lock, whatever process id it
// names (in a container every run may be process 1); or any that is older
// than StaleBsyHours. Every other one holds.
TEST_F(Semaphores, ABusyFileLeftBehindIsRemovedAndReported) {
  Start("BINKLEY", "[PLXFLAGS]\nLoglevel=5\n");
  const std::string ours = "1\n" + ProgName + " " + toss->BasePath + "\n";
  const int64_t now = platform::Env::Default()->NowMicros() / 1000000;
  struct Case {
    const char* label;
    std::string text;
    int64_t age_hours;
    bool lock;
    bool held;
  } cases[] = {
      {"a run of this node that ended", ours, 0, true, false},
      {"ours with this process's id",
       std::to_string(getpid()) + "\n" + ProgName + " " + toss->BasePath + "\n", 0, true, false},
      {"ours while another run may hold the lock", ours, 0, false, true},
      {"another node's", "1\n" + ProgName + " /elsewhere/\n", 0, true, true},
      {"the mailer's", "4711\n", 0, true, true},
      {"the mailer's, empty, 11 hours old", "", 11, true, true},
      {"the mailer's, 13 hours old", "4711\n", 13, true, false},
      {"ours, 13 hours old, without the lock", ours, 13, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    node.Write("out/00F00005.BSY", c.text);
    node.SetTime("out/00F00005.BSY", now - c.age_hours * 3600);
    sink.reports.clear();
    TTossLock lock;
    if (c.lock) {
      ASSERT_TRUE(lock.Take(node.Path(TossLockName), 0));
    }
    EXPECT_EQ(NodeBusy(toss.get(), kNode5), c.held);
    EXPECT_EQ(node.Exists("out/00F00005.BSY"), c.held);
    EXPECT_EQ(sink.HasContaining("Busy file left behind removed"), !c.held);
    EXPECT_EQ(node.Log().find("Busy file left behind removed") != std::string::npos, !c.held);
    node.Write("PELLIX.LOG", "");
  }
  // The one this process holds stays held, also under the toss lock.
  TTossLock lock;
  ASSERT_TRUE(lock.Take(node.Path(TossLockName), 0));
  TNodeBusyFile held(*toss, kNode5);
  ASSERT_TRUE(held.Held());
  EXPECT_TRUE(NodeBusy(toss.get(), kNode5));
  EXPECT_TRUE(node.Exists("out/00f00005.bsy"));
  EXPECT_FALSE(TNodeBusyFile(*toss, kNode5).Held());
}

// When a busy file left behind goes, the node's netmail packets are whole
// first: one cut inside a message ends with its last whole one, one without
// any message goes. The drafts of busy files that killed runs left go too,
// in every folder of the outbound.
TEST_F(Semaphores, TheNodesPacketsAreMendedBeforeItsBusyFileGoes) {
  Start("BINKLEY");
  auto m1 = tossnode::Netmail("one", tossnode::kOwn, kNode5);
  auto m2 = tossnode::Netmail("two", tossnode::kOwn, kNode5);
  std::string out =
      tossnode::WritePacket(node.Dir("work"), tossnode::kOwn, kNode5, "", {m1.get(), m2.get()});
  std::string bytes = testutil::ReadFile(out);
  node.Write("out/00f00005.out", bytes.substr(0, bytes.size() - 20));
  node.Write("out/00f00005.cut", bytes.substr(0, kPktHeaderSize));
  const std::string ours = "1\n" + ProgName + " " + toss->BasePath + "\n";
  node.Write("out/00f00005.bsy", ours);
  fs::create_directories(node.Path("out/00f00006.pnt"));
  node.Write("out/00f00006.pnt/00000001.bsy", ours);
  node.Write("out/00f00006.bsy.12345", "");
  TTossLock lock;
  ASSERT_TRUE(lock.Take(node.Path(TossLockName), 0));
  ReleaseLeftBusyFiles(*toss);
  EXPECT_FALSE(node.Exists("out/00f00005.bsy"));
  EXPECT_FALSE(node.Exists("out/00f00006.pnt/00000001.bsy"));
  EXPECT_FALSE(node.Exists("out/00f00006.bsy.12345"));
  EXPECT_FALSE(node.Exists("out/00f00005.cut"));
  bool whole = false;
  EXPECT_EQ(tossnode::PacketSubjects(node.Path("out/00f00005.out"), whole),
            std::vector<std::string>{"one"});
  EXPECT_TRUE(whole);
}

}  // namespace
