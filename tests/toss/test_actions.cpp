// The toss actions around the packet toss: the dupe notices of a TOSS,
// TOSSII over the local toss files, BAD sending the bad area round again,
// IMPORT of the netmail folder, the import log and RELINK, and the failures
// each of them reports.
#include "toss/actions.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <string>
#include <vector>

#include "config/language.h"
#include "msgbase/open_base.h"
#include "tests/toss/recording_toss.h"
#include "tests/toss/tossnode.h"
#include "toss/main_routine.h"
#include "toss/toss_journal.h"

namespace {

using tossnode::A;
using tossnode::Echo;
using tossnode::kDown3;
using tossnode::kJamArea;
using tossnode::kMsgArea;
using tossnode::kOwn;
using tossnode::kUplink;
using tossnode::Netmail;
using tossnode::Node;
using tossnode::RecordingToss;
using tossnode::WritePacket;
using Strings = std::vector<std::string>;

// Each test starts from the node tossnode::Node builds. SetUp writes its configuration before any
// action reads it, and a test that changes Areas, Links or IniExtra calls Save again.
class TossActions : public ::testing::Test {
 protected:
  void SetUp() override { node.Save(); }
  // Writes a local toss file with Msgs under the given extension.
  void LocalTossFile(const std::string& Ext, const std::vector<TMemMsg*>& Msgs) {
    TPktMsgBase pkt;
    // The file is named localpkt.EXT in the work folder. The TOSSII test below writes 001 before
    // 000 and still expects 000 to be taken first, so the extension sets the order.
    pkt.SetPath(node.Dir("work") + "localpkt." + Ext);
    // An ASSERT in a void helper returns only from the helper, so the calling test goes on after a
    // failure here.
    ASSERT_EQ(pkt.CreateArea(0, 0), 0);
    for (TMemMsg* m : Msgs) ASSERT_EQ(pkt.WriteMsg(m), 0);
    ASSERT_EQ(pkt.CloseBase(), 0);
  }
  void PutIntoBase(const std::string& Tag, TMemMsg& Msg) {
    TAbsMsgBase* base = OpenMsgBase('N', node.AreaBase(Tag), 0);
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(base->WriteMsg(&Msg), 0);
    CloseMsgBase(base);
  }
  Node node;
};

// Two tosses each bring one message whose subject is listed in Dupes. The notice text is the dupe
// count of that toss alone: "1" both times. If the count carried over, the second notice would
// read "2".
TEST_F(TossActions, DupeNoticesCountTheDupesOfEachTossAlone) {
  cfgtest::ReportSink sink;
  RecordingToss toss;
  toss.Dupes = {"again"};
  for (int run = 0; run < 2; ++run) {
    auto m = Echo(kJamArea, "again");
    WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", {m.get()});
    toss.DoToss();
  }
  EXPECT_EQ(toss.Notices, (Strings{"2:240/2 6 1", "2:240/2 6 1"}));
  EXPECT_EQ(toss.SysopLines, (Strings{"1 dupes found", "1 dupes from 2:240/2", "1 dupes found",
                                      "1 dupes from 2:240/2"}));
  // With the inbound empty, the third toss adds neither a notice nor sysop lines.
  toss.DoToss();  // nothing to toss: nothing said
  EXPECT_EQ(toss.Notices.size(), 2u);
}

// 000 stores "first", then 001 stores "second" and its netmail, then 002 sends "nowhere" to bad.
// RecordingToss calls a message with no area bad. The netmail lands in the node's netmail folder,
// not among the recorded stores.
TEST_F(TossActions, TossIITakesTheLocalTossFilesInTheOrderTheyWereMade) {
  auto a = Echo(kJamArea, "first");
  auto b = Echo(kMsgArea, "second");
  auto c = Netmail("net", kUplink);
  auto d = Echo("NO.SUCH", "nowhere");
  LocalTossFile("001", {b.get(), c.get()});
  LocalTossFile("000", {a.get()});
  LocalTossFile("002", {d.get()});
  // This configuration flag is what makes HasOption(optTwoPassToss) true below.
  node.IniExtra = "[PLXFLAGS]\nTwoPassToss=1\n";
  node.Save();
  cfgtest::ReportSink sink;
  RecordingToss toss;
  toss.DoTossII();
  EXPECT_EQ(toss.Stored,
            (Strings{"echo:PELLIX.JAM:first", "echo:PELLIX.MSG:second", "bad:nowhere"}));
  auto net = node.ReadNetmail();
  ASSERT_EQ(net.size(), 1u);
  EXPECT_EQ(net[0]->Subject, "net");
  EXPECT_TRUE(node.Files("work").empty());
  EXPECT_TRUE(toss.HasOption(optTwoPassToss));
  EXPECT_EQ(node.LogLines("BEFEHL"), Strings{"BEFEHL    > TOSSII"});
}

// With no local toss file present, TOSSII leaves no BEFEHL log line.
TEST_F(TossActions, TossIIWithNothingToDoWritesNothing) {
  node.IniExtra = "[PLXFLAGS]\nTwoPassToss=1\n";
  node.Save();
  cfgtest::ReportSink sink;
  RecordingToss toss;
  toss.DoTossII();
  EXPECT_TRUE(node.LogLines("BEFEHL").empty());
  EXPECT_TRUE(toss.HasOption(optTwoPassToss));
}

// With StoreOk false, every store reports failure. The file is then renamed localpkt-000.nst, and
// the sink reports that it was kept.
TEST_F(TossActions, TossIIKeepsAFileWhoseMessageWasStoredNowhereOutOfItsOwnWay) {
  auto a = Echo(kJamArea, "cannot");
  LocalTossFile("000", {a.get()});
  cfgtest::ReportSink sink;
  RecordingToss toss;
  toss.StoreOk = false;
  toss.DoTossII();
  EXPECT_EQ(node.Files("work"), Strings{"localpkt-000.nst"});
  EXPECT_TRUE(sink.HasContaining("Local toss file kept"));
  // The next TOSSII does not store it twice.
  toss.Stored.clear();
  toss.StoreOk = true;
  toss.DoTossII();
  EXPECT_TRUE(toss.Stored.empty());
}

TEST_F(TossActions, ADamagedLocalTossFileIsSetAsideAfterItsGoodMessages) {
  auto a = Echo(kJamArea, "good");
  auto b = Echo(kJamArea, "cut");
  LocalTossFile("000", {a.get(), b.get()});
  std::string name = node.Dir("work") + "localpkt.000";
  // Cutting 20 bytes off the end damages the last message, "cut", and leaves "good" readable.
  std::filesystem::resize_file(name, std::filesystem::file_size(name) - 20);
  cfgtest::ReportSink sink;
  RecordingToss toss;
  toss.DoTossII();
  EXPECT_EQ(toss.Stored.front(), "echo:PELLIX.JAM:good");
  EXPECT_EQ(node.Files("work"), Strings{"localpkt-000.bad"});
}

// A message as the toss put it into the bad area: for Tag, bad for Why.
std::unique_ptr<TMemMsg> BadMail(const std::string& Subject, const std::string& Tag,
                                 const std::string& Why) {
  // The message takes the form the toss gives bad mail: no AREA line, its tag in ORIGAREA, and its
  // reason in the reason kludge. An empty Why writes no reason, which is the "reason not kept"
  // case.
  auto m = Echo(Tag, Subject);
  m->DeleteLineStarting("AREA:");
  m->SetKludge("\x01ORIGAREA:", Tag);
  if (!Why.empty()) m->SetKludge(BadReasonKludge, Why);
  return m;
}

TEST_F(TossActions, BadSendsOnlyWhatTheSysopHasMendedAndForwardsIt) {
  struct Case {
    const char* subject;
    const char* tag;
    const char* why;
    bool goes;
  };
  // Only the first case goes. Its reason is AREA from the uplink 2:240/2, and its area now exists.
  // An area still unknown, an unknown link, any other reason or no reason all keep the message in
  // BADMAIL.
  const Case cases[] = {
      {"area made since", kJamArea, "AREA 2:240/2", true},
      {"area still missing", "NO.SUCH.AREA", "AREA 2:240/2", false},
      {"area, from no link", kJamArea, "AREA 2:240/99", false},
      {"not linked", kJamArea, "RIGHTS 2:240/2", false},
      {"unknown sender", kJamArea, "SENDER -", false},
      {"damaged packet", kJamArea, "DAMAGED 2:240/2", false},
      {"reason not kept", kJamArea, "", false},
  };
  for (const Case& c : cases) PutIntoBase("BADMAIL", *BadMail(c.subject, c.tag, c.why));
  {
    cfgtest::ReportSink sink;
    TTossActions toss(0);
    toss.DoBad();
    EXPECT_TRUE(sink.Has("1 bad messages processed"));
    // DoBad sets actToss so that a toss follows it. The test runs that toss by hand to bring the
    // mended message into its area.
    EXPECT_TRUE(toss.Actions & actToss);
    toss.DoToss();
  }
  EXPECT_EQ(OpenFileCount, 0);
  std::vector<std::string> left;
  for (const auto& m : node.ReadArea("BADMAIL")) left.push_back(m->Subject);
  for (const Case& c : cases)
    EXPECT_EQ(std::count(left.begin(), left.end(), c.subject), c.goes ? 0 : 1) << c.subject;
  auto stored = node.ReadArea(kJamArea);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->Subject, "area made since");
  // Forwarded like new mail, to the area's links but the one it came from.
  std::vector<TNetAddr> to;
  for (const tossnode::OutMsg& o : tossnode::Outbound(node)) to.push_back(o.To);
  EXPECT_EQ(to.size(), 2u);
  // Of the JAM area's three links, only the two besides the uplink get a copy, as new mail would.
  EXPECT_EQ(std::count(to.begin(), to.end(), kUplink), 0);
  // DoBad hands messages to the toss through the local folder, and the toss leaves nothing there.
  EXPECT_TRUE(node.Files("local").empty());
}

TEST_F(TossActions, BadWalksASquishBadAreaByNumber) {
  // Areas[0] is the bad area, so switching its base letter to 'S' makes BADMAIL the base written
  // below.
  node.Areas[0].BaseTyp = 'S';
  node.Save();
  TAbsMsgBase* base = OpenOrCreateMsgBase('S', node.AreaBase("BADMAIL"), 0);
  ASSERT_NE(base, nullptr);
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(base->WriteMsg(BadMail("bad " + std::to_string(i), kJamArea, "AREA 2:240/2").get()),
              0);
  CloseMsgBase(base);
  cfgtest::ReportSink sink;
  TTossActions toss(0);
  toss.DoBad();
  EXPECT_TRUE(sink.Has("5 bad messages processed"));
  EXPECT_TRUE(node.ReadArea("BADMAIL").empty());
}

TEST_F(TossActions, BadWithoutABadAreaDoesNothing) {
  // Removing the first area removes BADMAIL. DoBad then logs an error and does not ask for a toss.
  node.Areas.erase(node.Areas.begin());
  node.Save();
  cfgtest::ReportSink sink;
  RecordingToss toss;
  toss.DoBad();
  EXPECT_EQ(node.LogLines("ERROR"), Strings{"ERROR     > No bad area configured"});
  EXPECT_FALSE(toss.Actions & actToss);
}

TEST_F(TossActions, ImportTakesNetmailToUsIntoTheBestNetmailArea) {
  node.Areas.push_back({"NET.ONE", 'N', 'N', {}, ""});
  node.Save();
  // Of the four folder messages, only the first is addressed to us from outside and to no robot.
  // The local one, the AreaFix one and the one to 2:240/3's link are not imported.
  auto toUs = Netmail("for the sysop", kUplink);
  auto local = Netmail("written here", kOwn, kUplink);
  local->SetFlag(maLocal, true);
  auto robot = Netmail("robot", kUplink, kOwn, "AreaFix");
  auto other = Netmail("in transit", kUplink, kDown3);
  {
    TAbsMsgBase* folder = OpenMsgBase('N', node.Dir("netmail"), 0);
    for (TMemMsg* m : {toUs.get(), local.get(), robot.get(), other.get()})
      ASSERT_EQ(folder->WriteMsg(m), 0);
    CloseMsgBase(folder);
  }
  cfgtest::ReportSink sink;
  RecordingToss toss;
  toss.DoImport();
  auto imported = node.ReadArea("NET.ONE");
  ASSERT_EQ(imported.size(), 1u);
  EXPECT_EQ(imported[0]->Subject, "for the sysop");
  EXPECT_TRUE(imported[0]->TestFlag(maPrivate));
  auto folder = node.ReadNetmail();
  // The folder keeps all four messages. The imported one is marked sent there, while the one in
  // transit stays unsent.
  ASSERT_EQ(folder.size(), 4u);
  EXPECT_TRUE(folder[0]->TestFlag(maSent));
  EXPECT_FALSE(folder[3]->TestFlag(maSent));
}

TEST_F(TossActions, ImportWithoutANetmailAreaSpeaksOnlyWhenNetmailWaits) {
  const std::string missing = "No netmail area configured: nothing imported";
  cfgtest::ReportSink sink;
  {
    RecordingToss toss;
    toss.DoImport();
  }
  EXPECT_FALSE(sink.Has(missing));
  auto toUs = Netmail("for the sysop", kUplink);
  TAbsMsgBase* folder = OpenMsgBase('N', node.Dir("netmail"), 0);
  ASSERT_EQ(folder->WriteMsg(toUs.get()), 0);
  CloseMsgBase(folder);
  {
    RecordingToss toss;
    toss.DoImport();
  }
  EXPECT_TRUE(sink.Has(missing));
  ASSERT_EQ(node.ReadNetmail().size(), 1u);
  // The waiting message stays in the folder unmarked, so a later IMPORT can still take it.
  EXPECT_FALSE(node.ReadNetmail()[0]->TestFlag(maSent));
}

TEST_F(TossActions, ImportLogListsTheAreasWrittenInTheRun) {
  cfgtest::ReportSink sink;
  RecordingToss toss;
  // Marking the area written is enough to get its tag listed, one per line.
  toss.FindAreaByTag(kMsgArea)->Written = 1;
  toss.WriteImportLog();
  EXPECT_EQ(node.Read("import.log"), "PELLIX.MSG\n");
}

TEST_F(TossActions, RelinkAsksEachLinkForItsAreas) {
  // A link listed in no area gets no relink message. The sink checks below show it was passed
  // over.
  node.Links.push_back({TNetAddr{2, 240, 9, 0}, "", ""});  // in no area
  node.Links[0].Extra += "mgrpwd=SECRET\n";
  node.Save();
  cfgtest::ReportSink sink;
  RecordingToss toss;
  EXPECT_TRUE(toss.RelinkAreas(false));
  auto msgs = node.ReadNetmail();
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(msgs[0]->To, "AREAMGR");
  // The subject carries the link's mgrpwd, and the body ends with one "+TAG" line per area of the
  // link.
  EXPECT_EQ(msgs[0]->Subject, "SECRET");
  EXPECT_EQ(msgs[0]->DestAddr, kUplink);
  std::string text(msgs[0]->Text());
  EXPECT_TRUE(text.ends_with("\r+PELLIX.JAM\r+PELLIX.SQUISH\r+PELLIX.MSG\r")) << text;
  EXPECT_TRUE(sink.Has("Relink message to 2:240/2"));
  EXPECT_FALSE(sink.Has("Relink message to 2:240/9"));
}

// Links without UseAka in plxlink.ini: the configuration picks our address.
void DropUseAka(Node& node) {
  std::string links = node.Read("plxlink.ini");
  // Each pass searches from the start and erases the 15 characters of "useaka=2:240/1\n". The loop
  // ends when no such line is left.
  for (size_t at; (at = links.find("useaka=2:240/1\n")) != std::string::npos;) links.erase(at, 15);
  node.Write("plxlink.ini", links);
}

TEST_F(TossActions, RelinkToALinkWithoutUseAkaComesFromOurAddress) {
  DropUseAka(node);
  cfgtest::ReportSink sink;
  RecordingToss toss;
  ASSERT_TRUE(toss.RelinkAreas(false));
  auto msgs = node.ReadNetmail();
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs[0]->OrigAddr, kOwn);
  std::string text(msgs[0]->Text());
  // Both MSGID and INTL carry 2:240/1, the own address kOwn, which the configuration picked.
  EXPECT_NE(text.find("\x01MSGID: 2:240/1 "), std::string::npos) << text;
  EXPECT_NE(text.find("\x01INTL 2:240/2 2:240/1"), std::string::npos) << text;
}

// Failures the actions used to pass over in silence.
TEST_F(TossActions, FailuresOfBadRelinkAndTossIIAreReported) {
  auto m = Echo(kJamArea, "refused once");
  // The reason is AREA from the uplink, and the JAM area exists, so BAD would send this message on
  // if it could write.
  m->SetKludge(BadReasonKludge, "AREA 2:240/2");  // mended since: BAD sends it on
  PutIntoBase("BADMAIL", *m);
  // Nine bytes of text cannot be read as a packet.
  node.Write("work/localpkt.000", "too short");
  cfgtest::ReportSink sink;
  RecordingToss toss;
  // Neither folder can be made again: a file holds each name.
  for (const char* folder : {"local", "netmail"}) {
    std::filesystem::remove_all(node.Path(folder));
    // Each folder name now belongs to an empty file, so neither local nor netmail can be created
    // as a folder.
    node.Write(folder, "");
  }
  toss.DoBad();
  EXPECT_TRUE(sink.HasContaining(LangText(1207) + node.Dir("local")));
  // DoBad reports text 1207 with the local folder and leaves the message in BADMAIL to be tried
  // again.
  EXPECT_EQ(node.ReadArea("BADMAIL").size(), 1u);
  EXPECT_FALSE(toss.RelinkAreas(false));
  EXPECT_TRUE(sink.HasContaining(LangText(1208) + "2:240/2"));
  toss.DoTossII();
  EXPECT_TRUE(sink.HasContaining(LangText(1209) + node.Dir("work") + "localpkt.000"));
  // TOSSII reports text 1209 for the unreadable file and leaves it under its own name.
  EXPECT_TRUE(std::filesystem::exists(node.Path("work/localpkt.000")));
}

// Without its keys saved the next toss would store and forward the same mail
// again: the run says so and ends with a failing exit level.
TEST_F(TossActions, ADupeDatabaseThatCannotBeSavedFailsTheRun) {
  node.IniExtra = "[PLXFLAGS]\nCRCDupeCheck=1\n";
  node.Save();
  // A directory takes the dupe database's file name, so the keys cannot be saved.
  std::filesystem::create_directories(node.Path("plxdupe.plx"));
  auto m = Echo(kJamArea, "once");
  WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", {m.get()});
  // ErrorLevel is shared state. It is cleared before the run and again after it so that no other
  // test sees elTossFault.
  ErrorLevel = 0;
  cfgtest::ReportSink sink;
  {
    TTossActions toss(0);
    // Construction succeeds despite the blocked name, so the failure checked below comes from the
    // toss or from the object's end.
    ASSERT_EQ(toss.Status, csOk);
    toss.DoToss();
  }
  EXPECT_TRUE(sink.HasContaining(LangText(1206)));
  EXPECT_TRUE(ErrorLevel & elTossFault);
  ErrorLevel = 0;
}

}  // namespace
