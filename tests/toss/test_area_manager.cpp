// The area manager through plx32 MGR: requests in the *.MSG netmail folder,
// the replies compared with golden files, the link and area lists read back
// from plxlink.ini and plxarea.ini after the run.
//
// PELLIX_UPDATE_GOLDEN=1 writes the golden files from the replies instead of
// comparing (read them before committing them).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "config/exit_codes.h"
#include "config/language.h"
#include "config/list_io.h"
#include "tests/common/testutil.h"
#include "tests/toss/area_manager_node.h"
#include "toss/actions.h"
#include "toss/area_manager.h"
#include "toss/main_routine.h"

namespace {

using mgrnode::A;
using mgrnode::Fixture;
using mgrnode::kLink3;
using mgrnode::kLink4;
using mgrnode::kLink5;
using mgrnode::kStranger;
using mgrnode::kUplink;
using mgrnode::MgrNode;
using Strings = std::vector<std::string>;

// With PELLIX_UPDATE_GOLDEN set, Actual is written as the golden file and nothing is compared, so
// such a run cannot fail on a changed reply.
void CompareGolden(const std::string& Name, const std::string& Actual) {
  std::string file = Fixture("golden/" + Name + ".txt");
  if (std::getenv("PELLIX_UPDATE_GOLDEN")) {
    ASSERT_TRUE(testutil::WriteFile(file, Actual));
    return;
  }
  EXPECT_EQ(Actual, testutil::ReadFile(file)) << "golden file " << file;
}

// One request sent to the area manager, and what is expected of it. Subject carries the password,
// possibly followed by a switch such as -L. An empty Links map checks no area list at all.
struct Case {
  const char* Name;
  TNetAddr From;
  const char* Subject;
  const char* Body;
  // Linked nodes of areas after the run.
  std::map<std::string, Strings> Links;
};

// SetUp copies the help file, the route config, the uplink list and the uplink ini from the
// fixtures before SaveMgr writes the node's lists. Mgr runs the MGR command through node.Run.
class AreaManagerLists : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"AREAFIX.HLP", "plxroute.cfg", "uplink.lst", "plxuplnk.ini"})
      std::filesystem::copy_file(Fixture(f), node.Path(f));
    node.SaveMgr();
  }
  testutil::RunResult Mgr() { return node.Run({"MGR"}); }
  MgrNode node;
};

class AreaManager : public AreaManagerLists, public ::testing::WithParamInterface<Case> {};

// Expected links are the full list after the run. For example, connect_by_name adds 2:240/3 to
// A.ONE and B.READONLY, while C.ONE and A.HIGH keep only 2:240/2 and BADMAIL and LOCAL.CHAT stay
// empty.
const Case kCases[] = {
    {"connect_by_name",
     kLink3,
     "secret",
     "A.ONE\n+B.READONLY\nC.ONE\nA.HIGH\n+NO.SUCH ; comment\n+BADMAIL\n+LOCAL.CHAT",
     {{"A.ONE", {"2:240/2", "2:240/3"}},
      {"BADMAIL", {}},
      {"LOCAL.CHAT", {}},
      {"B.READONLY", {"2:240/2", "2:240/3"}},
      {"C.ONE", {"2:240/2"}},
      {"A.HIGH", {"2:240/2"}}}},
    {"connect_by_pattern",
     kLink3,
     "SECRET",
     "+A.*\n*ONE",
     {{"A.ONE", {"2:240/2", "2:240/3"}},
      {"A.TWO", {"2:240/3"}},
      {"A.HIGH", {"2:240/2"}},
      {"C.ONE", {"2:240/2"}}}},
    {"disconnect",
     kLink3,
     "SECRET",
     "-B.ONE\n-B.ONE\n-A.MAND\n-NO.SUCH\n-*ONE",
     {{"B.ONE", {"2:240/2"}}, {"A.MAND", {"2:240/2", "2:240/3"}}}},
    {"disconnect_all_silently",
     kLink3,
     "SECRET",
     "-*",
     {{"B.ONE", {"2:240/2"}}, {"A.MAND", {"2:240/2", "2:240/3"}}}},
    // A.MAND is not Link Five's: a disconnect of everything still names it.
    {"disconnect_all_names_every_mandatory_area",
     kLink5,
     "FIVE",
     "%-ALL\n-*",
     {{"A.MAND", {"2:240/2", "2:240/3"}}}},
    {"connect_all",
     kLink3,
     "SECRET",
     "%+ALL",
     {{"A.ONE", {"2:240/2", "2:240/3"}}, {"C.ONE", {"2:240/2"}}, {"A.HIGH", {"2:240/2"}}}},
    {"list", kLink3, "SECRET", "%LIST", {}},
    {"list_by_subject_switch", kLink3, "SECRET -L", "", {}},
    {"query", kLink3, "SECRET", "%QUERY", {}},
    {"unlinked", kLink3, "SECRET", "%UNLINKED", {}},
    {"avail", kLink3, "SECRET", "%AVAIL", {}},
    {"status", kLink3, "SECRET", "%STATUS", {}},
    {"help", kLink3, "SECRET", "%HELP", {}},
    {"passwords",
     kLink3,
     "SECRET",
     "%PWD\n%PWD=ABCDEFGHIJKLMNOP\n%PWD NEWPWD\n%PKTPWD=\n%PKTPWD NEWPKT",
     {}},
    {"passwords_refused", kLink5, "FIVE", "%PWD NEWPWD\n%PKTPWD NEWPKT", {}},
    {"compress", kLink3, "SECRET", "%COMPRESS ?\n%COMPRESS ARJ\n%COMPRESS XYZ", {}},
    {"pause_and_resume", kLink3, "SECRET", "%PAUSE\n%RESUME", {}},
    {"tear_line_ends_request", kLink3, "SECRET", "+A.ONE\n---\n+A.TWO", {{"A.TWO", {}}}},
    {"wrong_password", kLink3, "WRONG", "+A.ONE\n%LIST", {{"A.ONE", {"2:240/2"}}}},
    {"empty_password", kLink4, "", "+A.ONE\n%LIST", {{"A.ONE", {"2:240/2"}}}},
    {"unknown_node", kStranger, "SECRET", "+A.ONE", {{"A.ONE", {"2:240/2"}}}},
    {"uplink_request", kLink5, "FIVE", "+UP.ONLY\n+NOT.CARRIED\n+-ALL\n+UP.ONLY", {}},
};

TEST_P(AreaManager, AnswersAsTheGoldenFileSays) {
  const Case& c = GetParam();
  // A request from kStranger is signed "Link Three", the name of a real link; every other one is
  // signed "Requesting Sysop".
  node.Request(c.From, c.Subject, c.Body, c.From == kStranger ? "Link Three" : "Requesting Sysop");
  testutil::RunResult r = Mgr();
  ASSERT_EQ(r.exit_code, 0) << node.LastOutput;
  CompareGolden(c.Name, node.AllReplies());
  // Only the tags a case names are checked, each against the exact list of linked nodes.
  for (const auto& [tag, links] : c.Links) EXPECT_EQ(node.AreaLinks(tag), links) << tag;
  // The request is marked received and is not answered twice.
  auto before = node.ReadNetmail().size();
  // A second MGR run over the same netmail folder must add no netmail, so the first run has left
  // the request marked as handled.
  ASSERT_EQ(Mgr().exit_code, 0);
  EXPECT_EQ(node.ReadNetmail().size(), before) << node.LastOutput;
}

// The case Name becomes the test name, so each instance and its golden file share that name.
INSTANTIATE_TEST_SUITE_P(Requests, AreaManager, ::testing::ValuesIn(kCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- what the commands leave in the lists ----

TEST_F(AreaManagerLists, PasswordsChangeOnlyWithinTheirLimits) {
  // A 16-character manager password and a 9-character packet password are both refused, so the old
  // values SECRET and OLD stay.
  node.Request(kLink3, "SECRET", "%PWD=ABCDEFGHIJKLMNOP\n%PKTPWD abcdefghi");
  ASSERT_EQ(Mgr().exit_code, 0);
  EXPECT_EQ(node.LinkValue(kLink3, "mgrpwd"), "SECRET");
  EXPECT_EQ(node.LinkValue(kLink3, "pktpwd"), "OLD");
  // Shorter passwords are stored in capitals: newpwd becomes NEWPWD, and newpkt becomes NEWPKT.
  node.Request(kLink3, "SECRET", "%PWD newpwd\n%PKTPWD newpkt");
  ASSERT_EQ(Mgr().exit_code, 0);
  EXPECT_EQ(node.LinkValue(kLink3, "mgrpwd"), "NEWPWD");
  EXPECT_EQ(node.LinkValue(kLink3, "pktpwd"), "NEWPKT");
  // plxlink.ini holds passwords: its owner alone reads it.
  EXPECT_EQ(
      std::filesystem::status(node.Path("plxlink.ini")).permissions() & std::filesystem::perms::all,
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(AreaManagerLists, CompressPauseAndNewAreaInfoReachTheLinkRecord) {
  // %COMPRESS ARJ is stored as packer J, %PAUSE as Passive=1, and %NEWAREAINFO as NewAreaInfo=1.
  node.Request(kLink3, "SECRET", "%COMPRESS ARJ\n%PAUSE\n%NEWAREAINFO");
  ASSERT_EQ(Mgr().exit_code, 0);
  EXPECT_EQ(node.LinkValue(kLink3, "packer"), "J");
  EXPECT_EQ(node.LinkValue(kLink3, "Passive"), "1");
  EXPECT_EQ(node.LinkValue(kLink3, "NewAreaInfo"), "1");
  // %RESUME and %NEWAREAINFO- leave both keys empty rather than writing 0.
  node.Request(kLink3, "SECRET", "%RESUME\n%NEWAREAINFO-");
  ASSERT_EQ(Mgr().exit_code, 0);
  EXPECT_EQ(node.LinkValue(kLink3, "Passive"), "");
  EXPECT_EQ(node.LinkValue(kLink3, "NewAreaInfo"), "");
  // The log line is matched exactly, including its trailing space.
  EXPECT_EQ(node.LogLines("AREAMGR").back(), "AREAMGR   > 2:240/3 %NEWAREAINFO OFF ");
}

TEST_F(AreaManagerLists, ListingKeepsTheOrderOfTheAreaList) {
  // The order of plxarea.ini as SaveMgr wrote it; neither the listing commands nor the connect of
  // A.ONE may reorder it.
  Strings order = {"BADMAIL", "DUPES", "A.TWO",      "A.ONE", "A.MAND",
                   "A.HIGH",  "B.ONE", "B.READONLY", "C.ONE", "LOCAL.CHAT"};
  node.Request(kLink3, "SECRET", "%LIST\n%QUERY\n%UNLINKED\n+A.ONE");
  ASSERT_EQ(Mgr().exit_code, 0);
  EXPECT_EQ(node.AreaLinks("A.ONE"), (Strings{"2:240/2", "2:240/3"}));
  EXPECT_EQ(node.AreaOrder(), order);
}

TEST_F(AreaManagerLists, ARequestWithoutOutputWritesNoNetmail) {
  // Commands that produce no text for the link leave the run without any reply netmail.
  node.Request(kLink3, "SECRET", "%RESCAN=5\n%DAYS 3");
  ASSERT_EQ(Mgr().exit_code, 0);
  EXPECT_TRUE(node.Replies().empty()) << node.AllReplies();
}

// A password command without a password does nothing: a request of only
// such commands gets no netmail, and the log says no password was given.
TEST_F(AreaManagerLists, PasswordCommandsWithoutAPasswordWriteNoNetmail) {
  // "%PWD =" counts as a manager password command with no password, which gives the third log
  // line.
  node.Request(kLink3, "SECRET", "%PWD\n%PKTPWD=\n%PWD =");
  ASSERT_EQ(Mgr().exit_code, 0) << node.LastOutput;
  EXPECT_TRUE(node.Replies().empty()) << node.AllReplies();
  EXPECT_EQ(node.LinkValue(kLink3, "mgrpwd"), "SECRET");
  EXPECT_EQ(node.LinkValue(kLink3, "pktpwd"), "OLD");
  EXPECT_EQ(node.LogLines("AREAMGR"),
            (Strings{"AREAMGR   > 2:240/3 change MGR password: no password given ",
                     "AREAMGR   > 2:240/3 change PKT password: no password given ",
                     "AREAMGR   > 2:240/3 change MGR password: no password given "}));
}

// The log says which area a request named, also one this node does not
// have, and why a request was refused.
TEST_F(AreaManagerLists, TheLogNamesEveryRequestedTagAndEveryRefusal) {
  // Four requests in one run are logged in the order they are handled. The stranger's line has
  // nothing between "> " and the text, and names its address only inside the text.
  node.Request(kLink3, "SECRET", "+NO.SUCH\n-NOT.HERE\n+A.ONE");
  node.Request(kLink3, "WRONG", "+A.ONE");
  node.Request(kLink4, "", "+A.ONE");
  node.Request(kStranger, "SECRET", "+A.ONE");
  ASSERT_EQ(Mgr().exit_code, 0) << node.LastOutput;
  EXPECT_EQ(node.LogLines("AREAMGR"),
            (Strings{"AREAMGR   > 2:240/3 requested Area NO.SUCH ",
                     "AREAMGR   > 2:240/3 disconnect request for area NOT.HERE ",
                     "AREAMGR   > 2:240/3 requested Area A.ONE",
                     "AREAMGR   > 2:240/3 wrong area manager password: request refused ",
                     "AREAMGR   > 2:240/4 no area manager password is set for this link: "
                     "request refused ",
                     "AREAMGR   >  request from 2:240/99, which is no link: refused "}))
      << node.Log();
}

TEST_F(AreaManagerLists, KilledRequestsAndKillSentReplies) {
  // With both kill keys set, the request is gone after the run, and the only netmail left is the
  // reply, flagged kill-sent.
  node.IniExtra = "[AREAMGR]\nKillAreaMgrReq=1\nKillAreaMgrMsg=1\n";
  node.SaveMgr();
  node.Request(kLink3, "SECRET", "+A.ONE");
  ASSERT_EQ(Mgr().exit_code, 0);
  auto all = node.ReadNetmail();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]->To, "Requesting Sysop");
  EXPECT_TRUE(all[0]->TestFlag(maKillSent));
}

TEST_F(AreaManagerLists, OnlyTheHeaderOriginCounts) {
  // The MSGID and the origin line name a link; the header does not.
  TMemMsg m(0);
  // The header gives kStranger as the origin, while the MSGID and the Origin line below name
  // 2:240/3. The request must be judged by the header alone, and the reply must not repeat the
  // name "Link Three".
  m.Clear(mkNet);
  m.SetFrom("Link Three");
  m.SetTo("Areamgr");
  m.SetSubject("SECRET");
  m.SetOrig(kStranger);
  m.SetDest(mgrnode::kOwn);
  m.AddIntl();
  m.AppendLine("\x01MSGID: 2:240/3 00000001");
  m.AppendLine("+A.ONE");
  m.AppendLine(" * Origin: Link Three (2:240/3)");
  // Written straight into the *.MSG folder rather than through node.Request, so that the kludge
  // and origin lines stay exactly as built.
  TAbsMsgBase* folder = OpenMsgBase('N', node.Dir("netmail"), 0);
  ASSERT_EQ(folder->WriteMsg(&m), 0);
  CloseMsgBase(folder);
  ASSERT_EQ(Mgr().exit_code, 0);
  EXPECT_EQ(node.AreaLinks("A.ONE"), Strings{"2:240/2"});
  auto replies = node.Replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]->DestAddr, kStranger);
  EXPECT_EQ(std::string(replies[0]->Text()).find("Link Three"), std::string::npos);
}

TEST_F(AreaManagerLists, RequestsForOtherSystemsAndHandledOnesAreLeftAlone) {
  // This request is sent to 2:240/77 rather than to this node.
  node.Request(kLink3, "SECRET", "+A.ONE", "Link Three", "AreaFix", TNetAddr{2, 240, 77, 0});
  // This copy is already flagged sent, and the next one received.
  node.Request(kLink3, "SECRET", "+A.ONE", "Link Three", "AreaFix", mgrnode::kOwn, maSent);
  node.Request(kLink3, "SECRET", "+A.ONE", "Link Three", "AreaFix", mgrnode::kOwn, maReceived);
  // Addressed to "Sysop" instead of "AreaFix". None of the four may be acted on, and no reply is
  // added, so the folder still holds four netmails.
  node.Request(kLink3, "SECRET", "+A.ONE", "Link Three", "Sysop");
  ASSERT_EQ(Mgr().exit_code, 0);
  EXPECT_EQ(node.ReadNetmail().size(), 4u);
  EXPECT_EQ(node.AreaLinks("A.ONE"), Strings{"2:240/2"});
}

// ---- long answers ----

TEST_F(AreaManagerLists, AReplyOf1200LinesArrivesInThreeNetmails) {
  std::string help;
  // 1200 lines, each "help line N\n", more than one netmail holds.
  for (int i = 1; i <= 1200; ++i) help += "help line " + std::to_string(i) + "\n";
  node.Write("AREAFIX.HLP", help);
  node.Request(kLink3, "SECRET", "%HELP");
  ASSERT_EQ(Mgr().exit_code, 0);
  auto replies = node.Replies();
  ASSERT_EQ(replies.size(), 3u);
  const std::string more = "This reply is continued in the next netmail.";
  int helpLines = 0;
  for (size_t i = 0; i < replies.size(); ++i) {
    std::string text = MgrNode::Plain(*replies[i]);
    EXPECT_EQ(replies[i]->Subject, "Area manager help");
    // The first two netmails end with the continuation notice, and the third does not.
    EXPECT_EQ(text.find(more) != std::string::npos, i < 2) << i;
    for (size_t at = text.find("help line "); at != std::string::npos;
         at = text.find("help line ", at + 1))
      ++helpLines;
  }
  // Each help line is counted once across the three netmails, so none is lost or repeated at a
  // split.
  EXPECT_EQ(helpLines, 1200);
  EXPECT_NE(MgrNode::Plain(*replies[0]).find("help line 501\n"), std::string::npos);
  EXPECT_NE(MgrNode::Plain(*replies[1]).find("help line 502\n"), std::string::npos);
}

// ---- rescans ----

class AreaManagerRescan : public AreaManagerLists {
 protected:
  // Subjects of the messages in the packets of the outbound, in order.
  Strings Sent() {
    // Every file in the outbound is tried as a packet; one that does not open is skipped. Each
    // message must go to kLink3 and carry a RESCANNED kludge naming 2:240/1. The result is
    // "TAG:subject" in packet order.
    Strings subjects;
    for (const std::string& name : node.Files("out")) {
      TPktMsgBase pkt;
      pkt.SetPath(node.Dir("out") + name);
      if (pkt.OpenBase() != 0) continue;
      TMemMsg m(0);
      while (pkt.GetNextMsg(&m) == 0) {
        std::string tag;
        m.GetArea(tag);
        EXPECT_EQ(m.DestAddr, kLink3);
        EXPECT_TRUE(m.FindText("\x01RESCANNED 2:240/1"));
        subjects.push_back(tag + ":" + m.Subject);
      }
      pkt.CloseBase();
    }
    return subjects;
  }
};

// Sent() finds the node's main address in every RESCANNED line.
TEST_F(AreaManagerRescan, AnAreaWithoutItsOwnAddressRescansWithTheMainAddress) {
  std::string ini = node.Read("plxarea.ini");
  const std::string aka = "Mainaka=2:240/1\n";
  // The search starts at "[A.ONE]", so only that section's Mainaka line is removed.
  ini.erase(ini.find(aka, ini.find("[A.ONE]")), aka.size());
  node.Write("plxarea.ini", ini);
  node.Messages("A.ONE", 2);
  node.Request(kLink3, "SECRET", "+A.ONE R=2");
  ASSERT_EQ(Mgr().exit_code, 0) << node.LastOutput;
  EXPECT_EQ(Sent(), (Strings{"A.ONE:message 1", "A.ONE:message 2"}));
}

TEST_F(AreaManagerRescan, ARescanOfNMessagesSendsTheNewestN) {
  // With five messages in A.ONE, R=3 sends the newest three (3, 4 and 5). A.TWO is connected
  // without R, so nothing of it goes out.
  node.Messages("A.ONE", 5);
  node.Messages("A.TWO", 2);
  node.Request(kLink3, "SECRET", "+A.ONE R=3\n+A.TWO");
  ASSERT_EQ(Mgr().exit_code, 0);
  EXPECT_EQ(Sent(), (Strings{"A.ONE:message 3", "A.ONE:message 4", "A.ONE:message 5"}));
  CompareGolden("rescan", node.AllReplies());
}

// The record of a rescan cannot be written (its place is taken by a folder):
// no copy goes out and the request waits; once it can, the run sends each
// message once.
TEST_F(AreaManagerRescan, ARescanThatCannotBeRecordedWaitsForTheNextRun) {
  node.Messages("A.ONE", 2);
  node.Request(kLink3, "SECRET", "+A.ONE R");
  const std::string journal = node.Path("work/plxscan.jnl");
  // A directory at the journal's path keeps the rescan record from being written. The result of
  // this run is not checked, only that nothing went out and no reply was written.
  std::filesystem::create_directories(journal);
  Mgr();
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(node.Replies().empty()) << node.AllReplies();
  std::filesystem::remove(journal);
  // With the folder gone, the waiting request runs, each message is sent once, the reply is
  // written once, and the journal is not left behind.
  ASSERT_EQ(Mgr().exit_code, 0) << node.LastOutput;
  EXPECT_EQ(Sent(), (Strings{"A.ONE:message 1", "A.ONE:message 2"}));
  EXPECT_EQ(node.Replies().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(journal));
}

TEST_F(AreaManagerRescan, PercentRescanCoversEveryLaterConnect) {
  node.Messages("A.ONE", 2);
  node.Messages("A.TWO", 1);
  // %RESCAN covers only the connects after it: A.ONE is not rescanned, and B.ONE has no messages
  // to send.
  node.Request(kLink3, "SECRET", "+A.ONE\n%RESCAN\n+A.TWO\n+B.ONE");
  ASSERT_EQ(Mgr().exit_code, 0);
  // A.ONE came before %RESCAN; B.ONE is empty.
  EXPECT_EQ(Sent(), (Strings{"A.TWO:message 1"}));
}

TEST_F(AreaManagerRescan, RescansAreBoundedPerRunNotPerRequest) {
  // Each of these five areas gets one message, and each request asks to connect and rescan all
  // five.
  const Strings tags = {"A.TWO", "A.ONE", "A.MAND", "B.ONE", "B.READONLY"};
  std::string body;
  for (const std::string& tag : tags) {
    node.Messages(tag, 1);
    body += "+" + tag + " R\n";
  }
  // Three requests of five rescans each: ten areas in the run, not fifteen.
  for (int i = 0; i < 3; ++i) node.Request(kLink3, "SECRET", body);
  ASSERT_EQ(Mgr().exit_code, 0) << node.LastOutput;
  // Three requests of five rescans each make 15; the run sends 10. The other 5 are refused in the
  // replies, counted below by their text.
  EXPECT_EQ(Sent().size(), 10u);
  std::string replies = node.AllReplies();
  size_t refused = 0;
  for (size_t at = replies.find("no rescan: one run"); at != std::string::npos;
       at = replies.find("no rescan: one run", at + 1))
    ++refused;
  EXPECT_EQ(refused, 5u) << replies;
}

TEST_F(AreaManagerLists, OneLinkGetsTenRepliesARunAndTheRestOfItsRequestsWait) {
  // Each request is answered with two netmails: six of them want twelve.
  for (int i = 0; i < 6; ++i) node.Request(kLink3, "SECRET", "%QUERY\n%UNLINKED");
  node.Request(kLink5, "FIVE", "%QUERY");
  // Counts requests still waiting: netmail to AreaFix without the received flag.
  auto unanswered = [this] {
    int n = 0;
    for (auto& m : node.ReadNetmail())
      if (m->To == "AreaFix" && !(m->Attr & maReceived)) ++n;
    return n;
  };
  auto repliesTo = [this](const TNetAddr& Link) {
    size_t n = 0;
    for (auto& m : node.Replies()) n += m->DestAddr == Link;
    return n;
  };
  ASSERT_EQ(Mgr().exit_code, 0) << node.LastOutput;
  // Six requests of two netmails each would take 12. Only five requests fit in 10 replies, so the
  // sixth waits, while kLink5 still gets its own reply.
  EXPECT_EQ(repliesTo(kLink3), 10u);
  EXPECT_EQ(repliesTo(kLink5), 1u);
  EXPECT_EQ(unanswered(), 1);
  Strings log = node.LogLines("AREAMGR");
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "AREAMGR   > 2:240/3 request left for the next run: this link has had its "
                      "share of replies in this run "),
            log.end());
  ASSERT_EQ(Mgr().exit_code, 0) << node.LastOutput;
  // The next run answers the waiting request, which brings the total to 12 with nothing left over.
  EXPECT_EQ(repliesTo(kLink3), 12u);
  EXPECT_EQ(unanswered(), 0);
}

TEST_F(AreaManagerLists, ARefusedAreaIsAnsweredAndLoggedNotPrinted) {
  node.Request(kLink3, "SECRET", "+BADMAIL\n+DUPES\n+LOCAL.CHAT");
  testutil::RunResult r = Mgr();
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // Refusals go to the log and the reply only, never to the process output.
  EXPECT_EQ(r.output.find("cannot be connected"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("refused"), std::string::npos) << r.output;
  Strings log = node.LogLines("AREAMGR");
  for (const char* tag : {"BADMAIL", "DUPES", "LOCAL.CHAT"}) {
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "AREAMGR   > 2:240/3 refused: not an area that links may connect " +
                            std::string(tag)),
              log.end())
        << node.Log();
    EXPECT_TRUE(node.AreaLinks(tag).empty());
  }
  // LOCAL.CHAT is answered as an unknown area, while the log says it may not be connected.
  EXPECT_NE(node.AllReplies().find("LOCAL.CHAT ............................. unknown area"),
            std::string::npos);
}

TEST_F(AreaManagerLists, TheRewrittenAreaListKeepsTheSysopsComments) {
  // A comment at the top, one above every section and one inside it.
  std::string text = "; The areas of this node\n; edited by hand\n\n";
  std::string plain = node.Read("plxarea.ini");
  // For each section header, the "; inside" line is inserted below it first, so that end is still
  // valid. Then the "; about" line goes at the header's start. at then moves past the inside line,
  // so the same header is not found again.
  for (size_t at = 0; (at = plain.find('[', at)) != std::string::npos;) {
    size_t end = plain.find('\n', at);
    std::string header = plain.substr(at, end - at);
    plain.insert(end + 1, "; inside " + header + "\n");
    plain.insert(at, "; about " + header + "\n");
    at = plain.find('\n', plain.find("; inside", at)) + 1;
  }
  text += plain;
  node.Write("plxarea.ini", text);
  // Collects the lines starting with ';', leaving out those starting "; created", so that only the
  // sysop's comments are compared.
  auto comments = [](const std::string& Text) {
    Strings lines;
    for (size_t at = 0; at < Text.size();) {
      size_t end = Text.find('\n', at);
      std::string line = Text.substr(at, end - at);
      if (line.starts_with(';') && !line.starts_with("; created")) lines.push_back(line);
      at = end + 1;
    }
    return lines;
  };
  node.Request(kLink3, "SECRET", "+A.ONE");
  ASSERT_EQ(Mgr().exit_code, 0) << node.LastOutput;
  node.Request(kLink3, "SECRET", "+A.TWO");
  // Two runs, each rewriting plxarea.ini; the comments must survive both.
  ASSERT_EQ(Mgr().exit_code, 0) << node.LastOutput;
  std::string after = node.Read("plxarea.ini");
  EXPECT_EQ(comments(after), comments(text)) << after;
  EXPECT_EQ(node.AreaLinks("A.TWO"), (Strings{"2:240/3"}));
  // The second change keeps the sysop's file in the .bak.
  EXPECT_EQ(node.Read("plxarea.bak"), text);
}

TEST_F(AreaManagerLists, SendersThatAreNoLinkShareTenRepliesARun) {
  // Twelve senders, 2:240/100 to 2:240/111, none of them a link and each with its own request.
  // Together they get 10 replies.
  for (uint16_t node_nr = 100; node_nr < 112; ++node_nr)
    node.Request(TNetAddr{2, 240, node_nr, 0}, "GUESS", "%LIST");
  ASSERT_EQ(Mgr().exit_code, 0) << node.LastOutput;
  EXPECT_EQ(node.Replies().size(), 10u);
}

TEST_F(AreaManagerLists, ARequestCutByTheLinksShareSaysSo) {
  // Four requests of two netmails each use 8 of the link's 10. The fifth gets 2 more for %QUERY
  // and %UNLINKED, and its %LIST and +A.ONE are cut.
  for (int i = 0; i < 4; ++i) node.Request(kLink3, "SECRET", "%QUERY\n%UNLINKED");
  node.Request(kLink3, "SECRET", "%QUERY\n%UNLINKED\n%LIST\n+A.ONE");
  ASSERT_EQ(Mgr().exit_code, 0) << node.LastOutput;
  auto replies = node.Replies();
  ASSERT_EQ(replies.size(), 10u);
  EXPECT_NE(MgrNode::Plain(*replies.back())
                .find("at most 10 netmails answer one request, and all "
                      "requests of one link in one run"),
            std::string::npos)
      << node.AllReplies();
  // What was not answered was not done either.
  EXPECT_EQ(node.AreaLinks("A.ONE"), (Strings{"2:240/2"}));
}

TEST_F(AreaManagerRescan, NoRescanOfAnAreaTheLinkCannotConnect) {
  node.Messages("C.ONE", 2);
  node.Messages("BADMAIL", 2);
  // C.ONE cannot be connected by kLink3, as connect_by_name shows, and BADMAIL is refused. Neither
  // area is rescanned although %RESCAN comes first.
  node.Request(kLink3, "SECRET", "%RESCAN\n+C.ONE\n+BADMAIL");
  ASSERT_EQ(Mgr().exit_code, 0);
  EXPECT_TRUE(Sent().empty());
}

}  // namespace

// ---- hostile requests ----

struct Hostile {
  // One oversized or malformed request. Refused is a text that must appear in the replies.
  const char* Name;
  TNetAddr From;
  std::string Subject;
  std::string Body;
  // A text the reply must hold: what was refused.
  const char* Refused;
};

// N copies of Line, each followed by '\n'; for N of 0, an empty string.
std::string Repeat(const std::string& Line, int N) {
  std::string out;
  for (int i = 0; i < N; ++i) (out += Line) += '\n';
  return out;
}

// For instance, 100000 lines of "+NO.SUCH" are cut at 1000 read lines, and the reply says so.
const Hostile kHostile[] = {
    {"hundred_thousand_lines", kLink3, "SECRET", Repeat("+NO.SUCH", 100000),
     "a request is read up to this many lines: 1000"},
    {"line_of_ten_thousand", kLink5, "FIVE", "+" + std::string(10000, 'A') + "\n%QUERY",
     "refused: not a plain area tag"},
    {"thousand_connect_all", kLink3, "SECRET", Repeat("+*", 1000),
     "a request is read up to this many lines: 1000"},
    {"thousand_lists", kLink3, "SECRET", Repeat("%LIST", 1000),
     "the rest of your request was not carried out: at most 10 netmails answer one request"},
    {"lists_queries_status_help", kLink3, "SECRET", Repeat("%HELP\n%QUERY\n%AVAIL\n%STATUS", 250),
     "the rest of your request was not carried out: at most 10 netmails answer one request"},
    {"pattern_of_every_area", kLink3, "SECRET", "+*\n-*\n+*.*\n%LIST", "A.ONE"},
    {"tag_leaving_the_node", kLink5, "FIVE", "+../../ETC/PASSWD\n+..\n+/TMP/X",
     "not available from any uplink"},
    {"control_characters", kLink3, "SECRET\x07\x1b[2J\x08", "+A.ONE\x1b[1m\n\x01\x02", "[2J"},
};

class AreaManagerHostile : public AreaManagerLists,
                           public ::testing::WithParamInterface<Hostile> {};

// The names under Dir, recursively, with their sizes.
std::map<std::string, uintmax_t> Tree(const std::string& Dir) {
  // Maps every path under Dir, recursively, to its size; a directory or any other non-regular
  // entry maps to 0.
  std::map<std::string, uintmax_t> tree;
  for (const auto& e : std::filesystem::recursive_directory_iterator(Dir))
    tree[e.path().string()] = e.is_regular_file() ? e.file_size() : 0;
  return tree;
}

TEST_P(AreaManagerHostile, EndsInBoundedTimeAndSaysWhatItRefused) {
  const Hostile& c = GetParam();
  // Both the node's ini and the in-process MsgSizeLimit are raised to 4000000 while the request is
  // written. This lets the 100000-line body, 9 bytes a line or 900000 bytes, be stored; the limit
  // is restored right after.
  node.IniExtra = "MaxMsgSize=4000000\n";
  node.SaveMgr();
  const int32_t saved = MsgSizeLimit;
  MsgSizeLimit = 4000000;
  node.Request(c.From, c.Subject, c.Body);
  MsgSizeLimit = saved;
  // Everything the run may change lies inside the node; its neighbours stay.
  const std::string outside = std::filesystem::path(node.Path("")).parent_path().parent_path();
  testutil::TempDir neighbour;
  testutil::WriteFile(neighbour / "keep", "keep");
  auto before = Tree(neighbour.path());

  auto start = std::chrono::steady_clock::now();
  testutil::RunResult r = Mgr();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(r.exit_code, 0) << node.LastOutput;
  // Wall time of the MGR run, measured around the whole child process.
  EXPECT_LT(seconds, 30.0);
  struct rusage usage {};
  // RUSAGE_CHILDREN reports the largest resident size of any waited-for child of this test
  // process. On Linux ru_maxrss is in KiB, so the bound is 400 MiB.
  getrusage(RUSAGE_CHILDREN, &usage);
  EXPECT_LT(usage.ru_maxrss, 400 * 1024) << "peak KiB of the largest run so far";

  std::string replies = node.AllReplies();
  EXPECT_NE(replies.find(c.Refused), std::string::npos) << replies.substr(0, 4000);
  // No byte below 0x20 other than a newline may reach a reply; for control_characters, "[2J"
  // remains as plain text.
  for (char ch : replies)
    EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 && ch != '\n') << int(ch);
  EXPECT_LE(node.Replies().size(), 10u);
  EXPECT_EQ(Tree(neighbour.path()), before);
  // Compared in capitals, so no PASSWD file in any spelling of case appears there.
  for (const auto& e : std::filesystem::directory_iterator(outside))
    EXPECT_NE(StUpcase(e.path().filename().string()), "PASSWD");
  // Nothing was requested from the uplink.
  for (auto& m : node.ReadNetmail()) EXPECT_NE(m->DestAddr, kUplink) << m->Subject;
}

INSTANTIATE_TEST_SUITE_P(Requests, AreaManagerHostile, ::testing::ValuesIn(kHostile),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- no memory ----

int gBuffersLeft = 0;

// Hands out gBuffersLeft message buffers, then returns nullptr for each further request.
std::unique_ptr<TMemMsg> FewBuffers() {
  if (gBuffersLeft <= 0) return nullptr;
  --gBuffersLeft;
  return std::make_unique<TMemMsg>(0);
}

class AreaManagerNoMemory : public AreaManagerLists {
 protected:
  // Runs MGR in this process with Buffers message buffers to give out.
  void MgrWithBuffers(int Buffers) {
    cfgtest::ReportSink sink;
    TTossActions toss(0);
    ASSERT_EQ(toss.Status, 0);
    gBuffersLeft = Buffers;
    TMgrMsgMaker saved = MgrMsgMaker;
    MgrMsgMaker = FewBuffers;
    toss.DoMgr();
    MgrMsgMaker = saved;
    EXPECT_TRUE(sink.Has(LangText(31)));
  }
};

TEST_F(AreaManagerNoMemory, WithoutAReplyNothingIsDoneAndTheRequestWaits) {
  node.Request(kLink3, "SECRET", "+A.ONE");
  MgrWithBuffers(1);  // the walk's own buffer, none for the reply
  EXPECT_EQ(node.AreaLinks("A.ONE"), Strings{"2:240/2"});
  auto all = node.ReadNetmail();
  ASSERT_EQ(all.size(), 1u);
  // The request keeps no received flag, so the normal MGR run below carries it out and answers it
  // once.
  EXPECT_FALSE(all[0]->TestFlag(maReceived));
  ASSERT_EQ(Mgr().exit_code, 0);
  EXPECT_EQ(node.AreaLinks("A.ONE"), (Strings{"2:240/2", "2:240/3"}));
  EXPECT_EQ(node.Replies().size(), 1u);
}

TEST_F(AreaManagerNoMemory, WithoutTheUplinkRequestNoAreaIsMade) {
  node.Request(kLink5, "FIVE", "+UP.ONLY");
  MgrWithBuffers(2);  // the walk and the reply, none for the netmail to the uplink
  // No Typ key for UP.ONLY means no section was written for it.
  EXPECT_TRUE(node.IniValues("plxarea.ini", "UP.ONLY", "Typ").empty());
  for (auto& m : node.ReadNetmail()) EXPECT_NE(m->DestAddr, kUplink);
  EXPECT_NE(node.AllReplies().find("not available from any uplink"), std::string::npos)
      << node.AllReplies();
}

// ---- the list lock ----

// Another program holds the list lock over MGR's whole wait and lets it go
// as soon as the run has said that it stops: the run ends busy, what it said
// it did not store stays unstored, and the next run carries the request out
// and answers it once.
TEST_F(AreaManagerLists, ARequestStoppedByTheListLockIsNotStoredAndWaits) {
  node.Request(kLink3, "SECRET", "+A.ONE");
  {
    // The lock on plxarea.ini is taken here before MGR starts; held owns it until reset.
    auto held = std::make_unique<TListLock>(node.Path("plxarea.ini"));
    ASSERT_TRUE(held->Held());
    tossnode::NoWaitArgsEnv env({"MGR"});
    cfgtest::ReportSink sink;
    TMsgOutProc reports = MsgOut;
    // Every report is still passed to the previous handler. The lock is released only once the run
    // reports that the area manager stops, so the lock is held over the whole wait.
    MsgOut = [&](int16_t Level, std::string_view Text, uint16_t Detail) {
      reports(Level, Text, Detail);
      if (Text.starts_with("The area manager stops")) held.reset();
    };
    ErrorLevel = 0;
    const int32_t level = TosserMain(0);
    // Both failed and busy bits are set, and the cause recorded is the held lock.
    EXPECT_EQ(RunExitCode(level), exFailed | exBusy);
    EXPECT_EQ(LastRunFailure, exLockHeld);
    EXPECT_FALSE(held) << "the lock was let go before the run ended";
    EXPECT_TRUE(sink.HasContaining("plxarea.ini was not written: another program holds the lock"));
  }
  // Nothing of the request reached the lists, and the request is still unflagged for the next run.
  EXPECT_EQ(node.AreaLinks("A.ONE"), Strings{"2:240/2"});
  auto all = node.ReadNetmail();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_FALSE(all[0]->TestFlag(maReceived));

  ASSERT_EQ(Mgr().exit_code, 0) << node.LastOutput;
  EXPECT_EQ(node.AreaLinks("A.ONE"), (Strings{"2:240/2", "2:240/3"}));
  EXPECT_EQ(node.Replies().size(), 1u);
}

// ---- rule files and the BCL list ----

TEST_F(AreaManagerLists, ANewlyConnectedLinkGetsTheRuleFileButNotTheUplink) {
  node.IniExtra = "[AREAMGR]\nSendStartMsg=1\n";
  node.MgrAreas[3].Extra += "RuleFile=" + node.Path("a_one.rul") + "\nOrigin=Rules here\n";
  // The uplink of MgrAreas[3] is set to 2:240/3, the requesting link itself.
  node.MgrAreas[3].Extra += "Uplink=2:240/3\n";
  node.MgrAreas[4].Extra += "RuleFile=" + node.Path("a_one.rul") + "\n";
  // MgrAreas[4] is linked to kUplink and shares the same rule file.
  node.MgrAreas[4].Links = {kUplink};
  node.SaveMgr();
  node.Write("a_one.rul", "Be kind.\nStay on topic.\n");
  node.Request(kLink3, "SECRET", "+A.ONE\n+A.MAND");
  ASSERT_EQ(Mgr().exit_code, 0) << node.LastOutput;
  // A.ONE's uplink is the link itself: only A.MAND's rules go out.
  Strings texts;
  for (const std::string& name : node.Files("out")) {
    TPktMsgBase pkt;
    pkt.SetPath(node.Dir("out") + name);
    ASSERT_EQ(pkt.OpenBase(), 0);
    TMemMsg m(0);
    while (pkt.GetNextMsg(&m) == 0) {
      std::string tag;
      m.GetArea(tag);
      EXPECT_EQ(m.Subject, "Area-Rule / Startmsg");
      // The rule file's newlines are carried as '\r' in the packed message text.
      EXPECT_NE(std::string(m.Text()).find("Be kind.\rStay on topic.\r"), std::string::npos);
      texts.push_back(tag);
    }
    pkt.CloseBase();
  }
  EXPECT_EQ(texts, Strings{"A.MAND"});
  // One SENDRULE log line, for the single rule netmail sent.
  EXPECT_EQ(node.LogLines("SENDRULE").size(), 1u);
}

TEST_F(AreaManagerLists, TheBclListNamesTheLinkAndItsAreas) {
  cfgtest::ReportSink sink;
  TTossActions toss(0);
  std::string name;
  toss.WriteBclFile(toss.FindLink(kLink3), name);
  // The name is given in capitals, while the file is read below under the lowercase name 00f00003.
  EXPECT_EQ(name, "00F00003");
  std::string data = testutil::ReadFile(node.Path("00f00003"));
  // A 350-byte head: "BCLt" at 0, "AREAMGR" from 4, the address 2:240/1 from 35, and byte 90 equal
  // to 1.
  ASSERT_GE(data.size(), 350u);
  EXPECT_EQ(data.substr(0, 4), "BCLt");
  EXPECT_EQ(std::string(data.c_str() + 4), "AREAMGR");
  EXPECT_EQ(std::string(data.c_str() + 35), "2:240/1");
  EXPECT_EQ(data[90], 1);
  // The echo areas of groups A and B (not the local, bad and dupe areas of
  // group A), 102 bytes each, by tag.
  ASSERT_EQ(data.size(), 350u + 6 * 102);
  EXPECT_EQ(std::string(data.c_str() + 350), "A.HIGH");
  // Six 102-byte records sorted by tag, A.HIGH at 350 and the sixth, B.READONLY, at 350 + 5 * 102
  // = 860.
  EXPECT_EQ(std::string(data.c_str() + 350 + 102 * 5), "B.READONLY");
}

// ---- requests that came in packets ----

TEST_F(AreaManagerLists, ARequestActsOnlyWhenItsLinksOwnPacketBroughtIt) {
  // Builds a netmail to AreaFix from Orig, with Orig in its header and one "+Tag" line.
  auto request = [](const TNetAddr& Orig, const std::string& Tag) {
    auto m = tossnode::Netmail("SECRET", Orig, mgrnode::kOwn, "AreaFix");
    m->AppendLine("+" + Tag);
    return m;
  };
  // Link Three's request in its own packet; a forged one in Link Four's.
  auto own = request(kLink3, "A.ONE");
  auto forged = request(kLink3, "A.TWO");
  tossnode::WritePacket(node.Dir("in"), kLink3, mgrnode::kOwn, "", {own.get()});
  // This request also claims kLink3 in its header, but arrives in a packet from kLink4.
  tossnode::WritePacket(node.Dir("in"), kLink4, mgrnode::kOwn, "", {forged.get()});
  // The toss stores both requests as netmail; MGR then acts on the one whose packet came from the
  // link named in the header.
  ASSERT_GE(node.Run({"TOSS", "-NoZip"}).exit_code, 0) << node.LastOutput;
  ASSERT_EQ(Mgr().exit_code, 0) << node.LastOutput;
  EXPECT_EQ(node.AreaLinks("A.ONE"), (Strings{"2:240/2", "2:240/3"}));
  EXPECT_TRUE(node.AreaLinks("A.TWO").empty());
  Strings answers;
  for (auto& m : node.Replies())
    if (m->To == "Net Writer") answers.push_back(MgrNode::Plain(*m));
  ASSERT_EQ(answers.size(), 1u) << node.AllReplies();
  EXPECT_NE(answers[0].find("A.ONE ................"), std::string::npos) << answers[0];
}

TEST_F(AreaManagerRescan, DaysLimitTheRescanToRecentMessages) {
  // A JAM base keeps the day each message arrived.
  node.MgrAreas[3].BaseTyp = 'J';
  node.SaveMgr();
  TAbsMsgBase* base = OpenOrCreateMsgBase('J', node.AreaPath("A.ONE", true), 0);
  ASSERT_NE(base, nullptr);
  for (int age : {400, 2, 0}) {
    auto m = tossnode::Echo("A.ONE", "arrived " + std::to_string(age) + " days ago");
    // The AREA line is removed before the message is written into the JAM base.
    m->DeleteLineStarting("AREA:");
    TDateTime16 dt{};
    // Dates age days back from now, counted as age * 86400 seconds, and both written and arrived
    // are set to that day.
    UnixToDt(static_cast<uint32_t>(time(nullptr)) - age * 86400u, dt);
    m->DateWritten = m->DateArrived = dt;
    ASSERT_EQ(base->WriteMsg(m.get()), 0);
  }
  CloseMsgBase(base);
  node.Request(kLink3, "SECRET", "+A.ONE R D=30");
  ASSERT_EQ(Mgr().exit_code, 0);
  // D=30 drops the 400-day-old message and sends the other two, oldest first.
  EXPECT_EQ(Sent(), (Strings{"A.ONE:arrived 2 days ago", "A.ONE:arrived 0 days ago"}));
}
