// plx32 MGR killed before its K-th system call, for a dense sample of K over
// a whole run, then run again to its end: every change that a reply announces
// is in plxarea.ini, every reply is in the netmail folder exactly once, and
// every request is marked done.
//
// PELLIX_MGR_KILL_STEP sets the distance between two kill points (1: every
// system call of the run).
#include <cstdlib>
#include <map>
#include <set>

#include "tests/common/kill_points.h"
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

TEST_F(AreaManagerKills, EveryAnnouncedChangeIsStoredAndEveryReplyWrittenOnce) {
  Prepare();
  const long calls = Mgr(0).Calls;
  ASSERT_GT(calls, 100);
  CheckDone(0);
  const char* step = std::getenv("PELLIX_MGR_KILL_STEP");
  const long every = step ? std::max(1L, std::atol(step)) : std::max(1L, calls / 120);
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

}  // namespace
