// New areas: autocreation from a link's echomail (plx32 TOSS), with the
// settings of the link's uplink record and a base from its group, and areas
// requested from an uplink for a link (plx32 MGR), with the request netmail to
// the uplink and the placeholder area that its first echomail brings to life.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/packet.h"
#include "tests/common/testutil.h"
#include "tests/toss/area_manager_node.h"
#include "toss/actions.h"

namespace {

using mgrnode::A;
using mgrnode::Fixture;
using mgrnode::kLink3;
using mgrnode::kLink4;
using mgrnode::kLink5;
using mgrnode::kOwn;
using mgrnode::kUplink;
using mgrnode::MgrNode;
using Strings = std::vector<std::string>;

class NewAreas : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"uplink.lst", "plxuplnk.ini"})
      std::filesystem::copy_file(Fixture(f), node.Path(f));
    node.MgrLinks[0].second += "Autocreate=1\n";
    node.MgrLinks[1].second += "Autoconnect=1\n";
    node.MgrLinks[2].second += "SendErrMsg=1\n";  // may not create areas
    node.MgrLinks[3].second += "NewAreaInfo=1\n";
    node.Groups =
        "[Group1]\nTag=A\nDesc=Group A areas\nAreaBaseTyp=J\nAreaPath=" + node.Path("areas/new") +
        "\n";
    node.SaveMgr();
  }
  // Tosses one echomail for Tag from Orig.
  testutil::RunResult Toss(const std::string& Tag, const TNetAddr& Orig,
                           const std::string& Subject = "first message") {
    auto m = tossnode::Echo(Tag, Subject, Orig);
    tossnode::WritePacket(node.Dir("in"), Orig, kOwn, "", {m.get()});
    return node.Run({"TOSS", "-NoZip"});
  }
  std::string AreaValue(const std::string& Tag, const std::string& Key) {
    auto v = node.IniValues("plxarea.ini", Tag, Key);
    return v.empty() ? std::string() : v.front();
  }
  // Subjects of the messages waiting for Link in the outbound.
  Strings SentTo(const TNetAddr& Link) {
    Strings subjects;
    for (const std::string& name : node.Files("out")) {
      TPktMsgBase pkt;
      pkt.SetPath(node.Dir("out") + name);
      if (pkt.OpenBase() != 0) continue;
      TMemMsg m(0);
      while (pkt.GetNextMsg(&m) == 0)
        if (m.DestAddr == Link) subjects.push_back(m.Subject);
      pkt.CloseBase();
    }
    return subjects;
  }
  MgrNode node;
};

TEST_F(NewAreas, EchomailOfALinkWithTheRightCreatesTheAreaAsItsUplinkRecordSays) {
  ASSERT_EQ(Toss("UP.ONLY", kUplink).exit_code & ~0x3, 0) << node.LastOutput;
  EXPECT_EQ(AreaValue("UP.ONLY", "Group"), "A");
  EXPECT_EQ(AreaValue("UP.ONLY", "ReadLevel"), "3");
  EXPECT_EQ(AreaValue("UP.ONLY", "Writelevel"), "4");
  EXPECT_EQ(AreaValue("UP.ONLY", "Maxmsgs"), "200");
  EXPECT_EQ(AreaValue("UP.ONLY", "Minmsgs"), "100");
  EXPECT_EQ(AreaValue("UP.ONLY", "Daysold"), "30");
  EXPECT_EQ(AreaValue("UP.ONLY", "Uplink"), "2:240/2");
  EXPECT_EQ(AreaValue("UP.ONLY", "Desc"), "Carried by the uplink only");
  // Left out of the bulletin-board exports until the sysop offers it there.
  EXPECT_EQ(AreaValue("UP.ONLY", "ExcludeBBS"), "1");
  EXPECT_EQ(AreaValue("UP.ONLY", "Basetyp"), "J");
  const std::string base = node.Path("areas/new/uponly");
  EXPECT_EQ(AreaValue("UP.ONLY", "Path"), base);
  // The sender and the link with Autoconnect; Link Five is told instead.
  EXPECT_EQ(node.AreaLinks("UP.ONLY"), (Strings{"2:240/2", "2:240/3"}));
  auto stored = MgrNode::ReadBase('J', base);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->Subject, "first message");
  EXPECT_EQ(SentTo(kLink3), Strings{"first message"});
  bool told = false;
  for (auto& m : node.ReadNetmail())
    if (m->DestAddr == kLink5 && m->Subject == "New area available") {
      told = true;
      EXPECT_NE(std::string(m->Text()).find("UP.ONLY  Carried by the uplink only"),
                std::string::npos);
    }
  EXPECT_TRUE(told);
}

TEST_F(NewAreas, EchomailOfALinkWithoutTheRightCreatesNothing) {
  ASSERT_EQ(Toss("NOT.MINE", kLink4).exit_code & ~0x3, 0) << node.LastOutput;
  EXPECT_TRUE(node.IniValues("plxarea.ini", "NOT.MINE", "Typ").empty());
  auto bad = MgrNode::ReadBase('N', node.AreaPath("BADMAIL"));
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(bad[0]->Subject, "first message");
  EXPECT_NE(node.Read("plsayerr.plx").find("AREACREATE"), std::string::npos);
  bool sysop = false;
  for (auto& m : node.ReadNetmail())
    sysop |= std::string(m->Text()).find("link 2:240/4 may not create areas") != std::string::npos;
  EXPECT_TRUE(sysop);
}

TEST_F(NewAreas, TheBaseOfANewAreaStaysInItsGroupFolderWhateverTheTag) {
  // A base of that name is there already: the next name is taken.
  std::filesystem::create_directories(node.Path("areas/new"));
  TAbsMsgBase* taken = OpenOrCreateMsgBase('J', node.Path("areas/new/etcpassw"), 0);
  ASSERT_NE(taken, nullptr);
  CloseMsgBase(taken);
  const std::string outside = std::filesystem::path(node.Path("")).parent_path().parent_path();
  ASSERT_EQ(Toss("../../ETC/PASSWD", kUplink).exit_code & ~0x3, 0) << node.LastOutput;
  ASSERT_EQ(Toss("../..", kUplink, "second").exit_code & ~0x3, 0) << node.LastOutput;
  EXPECT_EQ(AreaValue("../../ETC/PASSWD", "Path"), node.Path("areas/new/etcp0001"));
  EXPECT_EQ(AreaValue("../..", "Path"), node.Path("areas/new/area"));
  EXPECT_EQ(MgrNode::ReadBase('J', node.Path("areas/new/etcp0001")).size(), 1u);
  EXPECT_EQ(MgrNode::ReadBase('J', node.Path("areas/new/area")).size(), 1u);
  for (const auto& e : std::filesystem::directory_iterator(outside))
    EXPECT_NE(StUpcase(e.path().filename().string()), "ETC");
}

TEST_F(NewAreas, ATagThatIsNoPlainEchoTagIsNotCreated) {
  ASSERT_EQ(Toss("BAD]TAG", kUplink).exit_code & ~0x3, 0) << node.LastOutput;
  EXPECT_TRUE(node.IniValues("plxarea.ini", "BAD]TAG", "Typ").empty());
  EXPECT_EQ(MgrNode::ReadBase('N', node.AreaPath("BADMAIL")).size(), 1u);
}

// ---- areas requested from the uplink ----

TEST_F(NewAreas, ARequestForAnUplinkAreaIsForwardedOnceAndTheFirstEchomailReachesTheLink) {
  node.Request(kLink5, "FIVE", "+UP.ONLY\n+-ALL\n+UP.OTHER R=5");
  ASSERT_EQ(node.Run({"MGR"}).exit_code, 0) << node.LastOutput;
  node.Request(kLink5, "FIVE", "+UP.ONLY");
  ASSERT_EQ(node.Run({"MGR"}).exit_code, 0) << node.LastOutput;

  std::vector<std::string> toUplink;
  for (auto& m : node.ReadNetmail()) {
    if (m->DestAddr != kUplink) continue;
    EXPECT_EQ(m->To, "AreaFix");
    EXPECT_EQ(m->Subject, "UPPWD");
    // Kept once sent, so that the sysop sees what was asked for.
    EXPECT_TRUE(m->TestFlag(maLocal));
    EXPECT_TRUE(m->TestFlag(maPrivate));
    EXPECT_FALSE(m->TestFlag(maKillSent));
    std::string body = MgrNode::Plain(*m);
    toUplink.push_back(body.substr(body.find("\n\n") + 2));
  }
  // The tag alone: no tear line that the uplink's robot would take for a tag.
  EXPECT_EQ(toUplink, (Strings{"UP.ONLY\n", "UP.OTHER\n"}));
  EXPECT_EQ(AreaValue("UP.ONLY", "Typ"), "*");
  EXPECT_EQ(AreaValue("UP.ONLY", "Passive"), "1");
  EXPECT_EQ(AreaValue("UP.ONLY", "Basetyp"), "P");
  EXPECT_EQ(AreaValue("UP.ONLY", "Uplink"), "2:240/2");
  EXPECT_EQ(AreaValue("UP.ONLY", "Minmsgs"), "100");
  EXPECT_EQ(node.AreaLinks("UP.ONLY"), (Strings{"2:240/2", "2:240/5", "2:240/3"}));

  // The uplink's first echomail makes it a real area and goes on to the link.
  ASSERT_EQ(Toss("UP.ONLY", kUplink).exit_code & ~0x3, 0) << node.LastOutput;
  EXPECT_EQ(AreaValue("UP.ONLY", "Typ"), "E");
  EXPECT_EQ(AreaValue("UP.ONLY", "Passive"), "");
  EXPECT_EQ(AreaValue("UP.ONLY", "Basetyp"), "J");
  EXPECT_EQ(SentTo(kLink5), Strings{"first message"});
}

// crashmail as the uplink 2:240/2: its AreaFix knows us by the password that
// our plxlink.ini holds as the uplink's MgrPwd, and carries UP.ONLY.
class CrashmailUplink {
 public:
  CrashmailUplink() {
    const std::string p = dir_.path();
    for (const char* d : {"in", "out", "tmp", "bad", "netmail", "up.only"})
      std::filesystem::create_directories(p + "/" + d);
    testutil::WriteFile(
        p + "/crashmail.prefs",
        "SYSOP \"Uplink Sysop\"\nLOGFILE \"" + p + "/crashmail.log\"\nLOGLEVEL 3\nDUPEFILE \"" +
            p + "/dupes\" 1000\nDUPEMODE IGNORE\nDEFAULTZONE 2\nINBOUND \"" + p +
            "/in\"\nOUTBOUND \"" + p + "/out\"\nTEMPDIR \"" + p + "/tmp\"\nCREATEPKTDIR \"" + p +
            "/tmp\"\nPACKETDIR \"" + p + "/tmp\"\nAKA 2:240/2.0\nDOMAIN \"fidonet\"\n" +
            "NODE 2:240/1.0 \"\" \"\"\nAREAFIXINFO \"UPPWD\" \"A\" \"\" \"\"\n" +
            "AREAFIXNAME \"AreaFix\"\nROUTE \"2:240/1\" \"2:240/1\" 2:240/2.0\n" +
            "NETMAIL \"NETMAIL\" 2:240/2.0 MSG \"" + p + "/netmail\"\nAREA \"BAD\" 2:240/2.0 MSG \"" +
            p + "/bad\"\nAREA \"UP.ONLY\" 2:240/2.0 MSG \"" + p + "/up.only\"\nGROUP A\n");
  }
  std::string Inbound() const { return dir_.path() + "/in/"; }
  // Tosses the inbound; the texts of the netmails it wrote back to us.
  Strings Toss() {
    auto r = testutil::Run({"crashmail", "SETTINGS", dir_.path() + "/crashmail.prefs", "TOSS"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    Strings texts;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path() + "/out")) {
      TPktMsgBase pkt;
      pkt.SetPath(e.path().string());
      if (pkt.OpenBase() != 0) continue;
      TMemMsg m(0);
      while (pkt.GetNextMsg(&m) == 0) texts.push_back(MgrNode::Plain(m));
    }
    return texts;
  }

 private:
  testutil::TempDir dir_;
};

TEST_F(NewAreas, CrashmailsAreaFixConnectsTheForwardedRequestAndFindsNothingElseInIt) {
  ASSERT_TRUE(testutil::HaveProgram("crashmail"));
  node.Request(kLink5, "FIVE", "+UP.ONLY");
  ASSERT_EQ(node.Run({"MGR"}).exit_code, 0) << node.LastOutput;
  CrashmailUplink uplink;
  int forwarded = 0;
  for (auto& m : node.ReadNetmail()) {
    if (m->DestAddr != kUplink) continue;
    tossnode::WritePacket(uplink.Inbound(), kOwn, kUplink, "", {m.get()});
    ++forwarded;
  }
  ASSERT_EQ(forwarded, 1);
  Strings replies = uplink.Toss();
  ASSERT_EQ(replies.size(), 1u);
  const std::string& reply = replies[0];
  EXPECT_NE(reply.find("UP.ONLY                        Attached"), std::string::npos) << reply;
  EXPECT_EQ(reply.find("Unknown"), std::string::npos) << reply;
}

// A missing echo list blocks neither a request nor an autocreation: the
// sysop is told, the request goes to the uplink, and its area is made.
TEST_F(NewAreas, AMissingEchoListIsReportedAndBlocksNothing) {
  std::filesystem::remove(node.Path("uplink.lst"));
  node.Request(kLink5, "FIVE", "+UP.ONLY");
  ASSERT_EQ(node.Run({"MGR"}).exit_code, 0) << node.LastOutput;
  Strings toUplink;
  for (auto& m : node.ReadNetmail())
    if (m->DestAddr == kUplink) toUplink.push_back(m->Subject);
  EXPECT_EQ(toUplink, Strings{"UPPWD"});
  EXPECT_EQ(AreaValue("UP.ONLY", "Typ"), "*");
  EXPECT_EQ(node.AreaLinks("UP.ONLY"), (Strings{"2:240/2", "2:240/5", "2:240/3"}));
  const std::string replies = node.AllReplies();
  EXPECT_NE(replies.find("UP.ONLY ...."), std::string::npos) << replies;
  EXPECT_EQ(replies.find("not available from any uplink"), std::string::npos) << replies;

  ASSERT_EQ(Toss("UP.NEW", kUplink).exit_code & ~0x3, 0) << node.LastOutput;
  EXPECT_EQ(AreaValue("UP.NEW", "Group"), "A");
  EXPECT_EQ(AreaValue("UP.NEW", "Basetyp"), "J");
  int told = 0;
  for (auto& m : node.ReadNetmail())
    told += std::string(m->Text()).find("Arealistfile") != std::string::npos;
  EXPECT_GE(told, 1) << node.Log();
  EXPECT_NE(node.LogLines("ERROR").size(), 0u) << node.Log();
}

// ---- board numbers from the group ----

TEST_F(NewAreas, ANewAreaTakesTheFirstFreeNumberFromItsGroupsStart) {
  node.Groups =
      "[Group1]\nTag=A\nAreaBaseTyp=S\nStartArea=100\nAreaPath=" + node.Path("areas/new") + "\n";
  node.MgrAreas[2].Extra += "Nr=100\n";
  node.MgrAreas[3].Extra += "Nr=101\n";
  node.SaveMgr();
  cfgtest::ReportSink sink;
  TTossActions toss(0);
  ASSERT_EQ(toss.Status, 0);
  TAreaRec area;
  area.Tag = "NEW.NUMBERED";
  area.Group = 'A';
  area.BaseTyp = 'P';
  toss.CreateAreaBase(&area);
  EXPECT_EQ(area.Nr, 102);
  EXPECT_EQ(area.BaseTyp, 'S');
  EXPECT_EQ(area.Path, node.Path("areas/new/newnumbe"));
  // An area with a number of its own is left as it is.
  area.Path.clear();
  toss.CreateAreaBase(&area);
  EXPECT_EQ(area.Path, "");
}

}  // namespace
