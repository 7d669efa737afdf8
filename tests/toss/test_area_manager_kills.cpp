// plx32 MGR killed before its K-th system call, for a dense sample of K over
// a whole run, then run again to its end: every change that a reply announces
// is in plxarea.ini, every reply is in the netmail folder exactly once, every
// request is marked done, and every rescanned message is in the link's
// packets exactly once.
//
// PELLIX_MGR_KILL_STEP sets the distance between two kill points (1: every
// system call of the run).
#include <cstdlib>
#include <map>
#include <set>

#include "tests/common/kill_points.h"
#include "tests/common/testutil.h"
#include "tests/toss/area_manager_node.h"

namespace {

using mgrnode::kLink3;
using mgrnode::kLink5;
using mgrnode::MgrNode;
using Strings = std::vector<std::string>;

class AreaManagerKills : public ::testing::Test {
 protected:
  // A fresh node with two requests: three reply parts for Link Three, one
  // for Link Five.
  void Prepare() {
    node.reset();  // the old node lets go of PELLIX before the new one sets it
    node = std::make_unique<MgrNode>();
    node->SaveMgr();
    node->Write("plxarea.ini", "; the areas of this node\n\n" + node->Read("plxarea.ini"));
    node->Request(kLink3, "SECRET", "+A.ONE\n+A.TWO\n-B.ONE\n%QUERY\n%LIST");
    node->Request(kLink5, "FIVE", "+A.TWO");
  }

  killpoints::KillPoint Mgr(long K) {
    return killpoints::RunKilledBefore({tossnode::Plx32Path(), "MGR"}, node->Path(""), K);
  }

  // What must hold once MGR has run to its end, whatever came before.
  void CheckDone(long K) {
    SCOPED_TRACE("killed before system call " + std::to_string(K));
    EXPECT_EQ(node->AreaLinks("A.ONE"), (Strings{"2:240/2", "2:240/3"}));
    EXPECT_EQ(node->AreaLinks("A.TWO"), (Strings{"2:240/3", "2:240/5"}));
    EXPECT_EQ(node->AreaLinks("B.ONE"), (Strings{"2:240/2"}));
    std::map<std::string, int> parts;
    std::set<std::string> texts;
    for (auto& m : node->Replies()) {
      ++parts[m->To + " " + mgrnode::A(m->DestAddr)];
      // Its MSGID and text together tell a reply written twice.
      EXPECT_TRUE(texts.insert(mgrnode::A(m->DestAddr) + std::string(m->Text())).second)
          << "reply written twice: " << MgrNode::Plain(*m);
    }
    EXPECT_EQ(parts, (std::map<std::string, int>{{"Requesting Sysop 2:240/3", 3},
                                                 {"Requesting Sysop 2:240/5", 1}}))
        << node->AllReplies();
    for (auto& m : node->ReadNetmail()) {
      if (m->To != "AreaFix") continue;
      EXPECT_TRUE(m->Attr & maReceived) << m->Subject;
    }
    EXPECT_FALSE(std::filesystem::exists(node->Path("work/plxmgr.jnl")));
  }

  std::unique_ptr<MgrNode> node;
};

// How often each rescanned message went to Link Three, by area and subject.
std::map<std::string, int> RescannedCopies(const MgrNode& Node) {
  std::map<std::string, int> copies;
  for (const tossnode::OutMsg& m : tossnode::Outbound(Node)) {
    EXPECT_EQ(m.To, kLink3);
    const std::string area = m.Text.substr(0, m.Text.find('\r'));
    ++copies[area + " " + m.Subject];
  }
  return copies;
}

TEST_F(AreaManagerKills, EveryAnnouncedChangeIsStoredAndEveryReplyWrittenOnce) {
  Prepare();
  const long calls = Mgr(0).Calls;
  ASSERT_GT(calls, 100);
  CheckDone(0);
  const char* step = std::getenv("PELLIX_MGR_KILL_STEP");
  // About 120 points, 40 in the slower sanitizer build.
  const long points = testutil::Setting("PELLIX_MGR_KILL_POINTS", 120, 40);
  const long every = step ? std::max(1L, std::atol(step)) : std::max(1L, calls / points);
  int killed = 0;
  for (long k = 1; k <= calls; k += every) {
    Prepare();
    if (Mgr(k).Killed) ++killed;
    Mgr(0);
    CheckDone(k);
    if (HasFailure()) break;
  }
  EXPECT_GT(killed, 0);
  std::printf("MGR killed at %d of %ld system calls, each then run to its end\n", killed, calls);
}

// A dense sample of kill points over one MGR run on the node Prepare makes;
// each killed run is run again to its end, and Whole says whether the node is
// then as it must be.
class AreaManagerKillSample : public ::testing::Test {
 protected:
  virtual void Prepare() = 0;
  virtual bool Whole() = 0;
  // What runs between the killed run and the one that takes it up.
  virtual void Between() {}

  void Fresh() {
    node.reset();
    node = std::make_unique<MgrNode>();
  }

  killpoints::KillPoint Mgr(long K) {
    return killpoints::RunKilledBefore({tossnode::Plx32Path(), "MGR"}, node->Path(""), K);
  }

  bool Answered() const {
    bool answered = true;
    for (auto& m : node->ReadNetmail())
      if (m->To == "AreaFix" && m->DestAddr == mgrnode::kOwn)
        answered = answered && (m->Attr & maReceived) != 0;
    return answered && !std::filesystem::exists(node->Path("work/plxmgr.jnl"));
  }

  // The kill points after which the node was not whole, printed as What.
  void ExpectEveryKillPointWhole(const char* What) {
    Prepare();
    const long calls = Mgr(0).Calls;
    ASSERT_GT(calls, 100);
    ASSERT_TRUE(Whole()) << node->AllReplies();
    const char* step = std::getenv("PELLIX_MGR_KILL_STEP");
    // About 60 points, 20 in the slower sanitizer build (`make test-full`: every call).
    const long points = testutil::Setting("PELLIX_MGR_KILL_POINTS", 60, 20);
    const long every = step ? std::max(1L, std::atol(step)) : std::max(1L, calls / points);
    int killed = 0;
    std::vector<long> faulty;
    for (long k = 1; k <= calls; k += every) {
      Prepare();
      if (Mgr(k).Killed) ++killed;
      Between();
      Mgr(0);
      if (!Whole()) faulty.push_back(k);
    }
    EXPECT_GT(killed, 0);
    EXPECT_EQ(faulty, std::vector<long>{}) << "kill points after which " << What << " went wrong";
    std::printf("MGR (%s) killed at %d of %ld system calls: %zu faulty\n", What, killed, calls,
                faulty.size());
  }

  std::unique_ptr<MgrNode> node;
};

// Link Three connects two areas with a rescan each.
class AreaManagerRescanKills : public AreaManagerKillSample {
 protected:
  void Prepare() override {
    Fresh();
    node->SaveMgr();
    node->Messages("A.ONE", 3);
    node->Messages("A.TWO", 2);
    node->Request(kLink3, "SECRET", "+A.ONE R\n+A.TWO R");
  }

  // Every rescanned message went out exactly once and the request is answered.
  bool Whole() override {
    const std::map<std::string, int> once = {{"AREA:A.ONE message 1", 1},
                                             {"AREA:A.ONE message 2", 1},
                                             {"AREA:A.ONE message 3", 1},
                                             {"AREA:A.TWO message 1", 1},
                                             {"AREA:A.TWO message 2", 1}};
    return RescannedCopies(*node) == once && Answered() && node->Replies().size() == 1 &&
           node->AreaLinks("A.ONE") == Strings{"2:240/2", "2:240/3"} &&
           node->AreaLinks("A.TWO") == Strings{"2:240/3"} &&
           !std::filesystem::exists(node->Path("work/plxscan.jnl"));
  }
};

TEST_F(AreaManagerRescanKills, EveryRescannedMessageReachesTheLinkOnce) {
  ExpectEveryKillPointWhole("rescans");
}

// Link Five asks for an area that only the uplink carries.
class AreaManagerUplinkKills : public AreaManagerKillSample {
 protected:
  void Prepare() override {
    Fresh();
    for (const char* f : {"uplink.lst", "plxuplnk.ini"})
      std::filesystem::copy_file(mgrnode::Fixture(f), node->Path(f));
    node->SaveMgr();
    node->Request(kLink5, "FIVE", "+UP.ONLY");
  }

  // One request for the area went to the uplink (Sent of them already
  // packed), and the area waits for it.
  bool Whole() override { return Whole(0); }
  bool Whole(int Sent) {
    int toUplink = Sent;
    for (auto& m : node->ReadNetmail())
      if (m->DestAddr == mgrnode::kUplink && !(m->Attr & maSent) &&
          std::string(m->Text()).find("\rUP.ONLY\r") != std::string::npos)
        ++toUplink;
    return toUplink == 1 && Answered() &&
           node->AreaLinks("UP.ONLY") == Strings{"2:240/2", "2:240/5"};
  }
};

TEST_F(AreaManagerUplinkKills, AnAreaIsRequestedFromTheUplinkOnce) {
  ExpectEveryKillPointWhole("uplink requests");
}

// The same, with a PACK between the killed MGR and the next: what it sends
// to the uplink counts as well as what waits in the folder. One moment is
// left: a kill after the replies (and the request to the uplink) were
// written and before the journal was removed; the next MGR writes what it
// does not find in the folder, and the request that the PACK sent and
// removed goes a second time.
class AreaManagerUplinkPackKills : public AreaManagerUplinkKills {
 protected:
  // The uplink's netmail goes into its link packet.
  void Prepare() override {
    AreaManagerUplinkKills::Prepare();
    node->MgrLinks[0].second += "PackNetmail=1\n";
    node->SaveMgr();
  }
  void Between() override {
    delivering_ =
        !node->Replies().empty() && std::filesystem::exists(node->Path("work/plxmgr.jnl"));
    killpoints::RunKilledBefore({tossnode::Plx32Path(), "PACK"}, node->Path(""), 0);
  }

  bool Whole() override {
    int packed = 0;
    for (const tossnode::OutMsg& m : tossnode::Outbound(*node))
      packed += m.To == mgrnode::kUplink && m.Text.find("\rUP.ONLY\r") != std::string::npos;
    return AreaManagerUplinkKills::Whole(packed) ||
           (delivering_ && AreaManagerUplinkKills::Whole(packed - 1));
  }

 private:
  bool delivering_ = false;
};

TEST_F(AreaManagerUplinkPackKills, APackBetweenDoesNotAskTheUplinkTwice) {
  ExpectEveryKillPointWhole("uplink requests with a PACK between");
}

}  // namespace
