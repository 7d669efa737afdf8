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

}  // namespace
