// SCAN over the areas' bases: mail written locally into JAM, Squish and *.MSG
// areas (by our library and by crashmail) goes once to every linked node;
// mail that arrived, mail sent before and mail another program sent stays.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/msgbase/crashmail_node.h"
#include "tests/toss/scan_node.h"
#include "toss/actions.h"
#include "toss/scan.h"
#include "utils/crc32.h"
#include "utils/strings.h"

namespace {

using scannode::SubjectsByLink;
using scannode::WriteLocal;
using tossnode::A;
using tossnode::AreaDef;
using tossnode::ArgsEnv;
using tossnode::Echo;
using tossnode::kDown3;
using tossnode::kDown4;
using tossnode::kJamArea;
using tossnode::kMsgArea;
using tossnode::kOwn;
using tossnode::kSquishArea;
using tossnode::kUplink;
using tossnode::Node;
using tossnode::Outbound;
using tossnode::WritePacket;

using Subjects = std::vector<std::string>;

const std::vector<std::string> kLinks = {A(kUplink), A(kDown3), A(kDown4)};

char LetterOf(const Node& node, const std::string& Tag) {
  for (const AreaDef& a : node.Areas)
    if (a.Tag == Tag) return a.BaseTyp;
  return 0;
}

void WriteLocalTo(const Node& node, const std::string& Tag, const std::string& Subject,
                  TMsgAttr Attr = maLocal) {
  WriteLocal(LetterOf(node, Tag), node.AreaBase(Tag), Subject, 0, Attr);
}

// Runs SCAN in this process with Args as the command line.
void ScanHere(const std::vector<std::string>& Args = {"SCAN"}) {
  ArgsEnv env(Args);
  cfgtest::ReportSink sink;
  TTossActions toss(0);
  ASSERT_EQ(toss.Status, csOk);
  toss.DoScan();
}

TEST(Scan, LocalMailGoesOnceToEveryLinkAndTossedMailStays) {
  Node node;
  for (AreaDef& a : node.Areas) a.Extra += "Origin=Test node\n";
  node.Save();
  // Mail that arrived is stored, and forwarded by the toss itself.
  auto arrived = Echo(kJamArea, "arrived");
  WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", {arrived.get()});
  ASSERT_EQ(node.Run({"TOSS"}).exit_code & 0x2, 0x2) << node.LastOutput;
  std::filesystem::remove_all(node.Path("out"));
  std::filesystem::create_directories(node.Path("out"));

  for (const char* tag : {kJamArea, kSquishArea, kMsgArea})
    WriteLocalTo(node, tag, std::string("local ") + tag);
  testutil::RunResult r = node.Run({"SCAN"});
  ASSERT_EQ(r.exit_code, 0) << node.LastOutput;

  const Subjects expected = {"local PELLIX.JAM", "local PELLIX.MSG", "local PELLIX.SQUISH"};
  auto by = SubjectsByLink(node);
  for (const std::string& link : kLinks) EXPECT_EQ(by[link], expected) << link << node.LastOutput;
  EXPECT_EQ(by.size(), kLinks.size());

  // Each copy is echomail of its area from this node, with its identity.
  for (const tossnode::OutMsg& s : Outbound(node)) {
    SCOPED_TRACE(s.Subject);
    std::string tag = s.Subject.substr(6);
    EXPECT_TRUE(s.Text.starts_with("AREA:" + tag + "\r")) << s.Text;
    EXPECT_NE(s.Text.find("\x01MSGID: 2:240/1 "), std::string::npos) << s.Text;
    EXPECT_NE(s.Text.find("\x01TID: " + ScanTid()), std::string::npos) << s.Text;
    EXPECT_NE(s.Text.find("\r---\r * Origin: Test node (2:240/1)\r"), std::string::npos) << s.Text;
    EXPECT_NE(s.Text.find("SEEN-BY: 240/1 2 3 4"), std::string::npos) << s.Text;
    EXPECT_NE(s.Text.find("\x01PATH: 240/1"), std::string::npos) << s.Text;
  }
  // The bases hold them as sent; their text is as it was written.
  for (const char* tag : {kJamArea, kSquishArea, kMsgArea}) {
    for (const auto& m : node.ReadArea(tag)) {
      SCOPED_TRACE(m->Subject);
      EXPECT_TRUE(m->TestFlag(maSent) && m->TestFlag(maScanned));
      EXPECT_EQ(std::string(m->Text()).find("AREA:"), std::string::npos);
    }
  }

  // A second scan sends nothing.
  const std::vector<std::string> files = node.Files("out");
  ASSERT_EQ(node.Run({"SCAN"}).exit_code, 0) << node.LastOutput;
  EXPECT_EQ(node.Files("out"), files);
  EXPECT_EQ(Outbound(node).size(), 3 * kLinks.size());
}

// Opens the JAM header files for reading only, so no mark can be written.
class ReadOnlyJamHeaders : public ArgsEnv {
 public:
  ReadOnlyJamHeaders() : ArgsEnv({"SCAN"}) {}
  platform::DosError OpenFile(std::string_view Name, const platform::OpenOptions& Options,
                              std::unique_ptr<platform::File>* Result) override {
    platform::OpenOptions o = Options;
    if (Name.ends_with(".jhr")) o.access = platform::Access::kRead;
    return ArgsEnv::OpenFile(Name, o, Result);
  }
};

// A message sent but not marked would go out again with the next scan: its
// copies are taken back out of the link packets, and it goes once later.
TEST(Scan, AMessageThatCannotBeMarkedIsTakenBack) {
  Node node;
  node.Save();
  WriteLocalTo(node, kJamArea, "marked later");
  WriteLocalTo(node, kSquishArea, "marked now");
  {
    ReadOnlyJamHeaders env;
    cfgtest::ReportSink sink;
    TTossActions toss(0);
    ASSERT_EQ(toss.Status, csOk);
    toss.DoScan();
    EXPECT_TRUE(sink.HasContaining(std::string(kJamArea) + " #1")) << "no report of the mark";
  }
  auto by = SubjectsByLink(node);
  for (const std::string& link : kLinks) EXPECT_EQ(by[link], Subjects{"marked now"}) << link;
  ScanHere();
  by = SubjectsByLink(node);
  for (const std::string& link : kLinks)
    EXPECT_EQ(by[link], (Subjects{"marked later", "marked now"})) << link;
}

// Subjects of the messages in the packets crashmail wrote for its link.
Subjects CrashmailSent(const crashnode::Node& crash) {
  Subjects out;
  for (const std::string& f : crash.OutboundPackets()) {
    TPktMsgBase pkt;
    pkt.SetPath(f);
    if (pkt.OpenBase() != 0) continue;
    TMemMsg m(0);
    while (pkt.GetNextMsg(&m) == 0) out.push_back(m.Subject);
  }
  return out;
}

// A JAM base that crashmail keeps: what crashmail tossed it marked sent, and
// we leave it; what was written here goes once, and crashmail sees our mark.
TEST(Scan, InCrashmailsJamBaseOnlyLocalMailGoesAndCrashmailSeesTheMark) {
  ASSERT_TRUE(testutil::HaveProgram("crashmail")) << "scripts/bootstrap installs crashmail";
  crashnode::Node crash;
  auto m = Echo(crashnode::kJamArea, "tossed by crashmail", crashnode::kLink);
  m->SetDest(crashnode::kOwn);
  crash.Toss({m.get()});
  WriteLocal('J', crash.JamBase(), "written here");

  Node node;
  node.Areas.push_back({"CRASH.JAM", 'J', 'E', {kUplink, kDown3}, "Origin=Test node\n"});
  node.Save();
  // The area's base is the one crashmail keeps.
  std::string ini = node.Read("plxarea.ini");
  const std::string own = node.AreaBase(node.Areas.back());
  ini.replace(ini.find(own), own.size(), crash.JamBase());
  node.Write("plxarea.ini", ini);

  ASSERT_EQ(node.Run({"SCAN"}).exit_code, 0) << node.LastOutput;
  auto by = SubjectsByLink(node);
  EXPECT_EQ(by[A(kUplink)], Subjects{"written here"}) << node.LastOutput;
  EXPECT_EQ(by[A(kDown3)], Subjects{"written here"}) << node.LastOutput;
  EXPECT_EQ(by.count(A(kDown4)), 0u);
  ASSERT_EQ(node.Run({"SCAN"}).exit_code, 0) << node.LastOutput;
  EXPECT_EQ(Outbound(node).size(), 2u) << node.LastOutput;

  // crashmail's own scan of the base exports only what is new since.
  WriteLocal('J', crash.JamBase(), "after the scan");
  crash.Run("SCAN");
  EXPECT_EQ(CrashmailSent(crash), Subjects{"after the scan"}) << crash.LastOutput();
}

// Which marks count as exported: the toss's, an earlier scan's, and the Sent
// of another program (Squish keeps Sent and Scanned apart).
TEST(Scan, MessagesMarkedSentScannedOrDeletedStay) {
  Node node;
  node.Save();
  struct Case {
    const char* Subject;
    TMsgAttr Attr;
    bool Exported;
  };
  const Case cases[] = {
      {"plain local", maLocal, true},
      {"not local", 0, true},
      {"sent elsewhere", maLocal | maSent, false},
      {"scanned", maLocal | maScanned, false},
  };
  for (const Case& c : cases) WriteLocalTo(node, kSquishArea, c.Subject, c.Attr);
  ScanHere();
  Subjects expected;
  for (const Case& c : cases)
    if (c.Exported) expected.push_back(c.Subject);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(SubjectsByLink(node)[A(kDown3)], expected);
  for (const auto& m : node.ReadArea(kSquishArea)) {
    SCOPED_TRACE(m->Subject);
    EXPECT_TRUE(m->TestFlag(maScanned) || m->TestFlag(maSent));
  }
}

// The switches choose the kinds of base; echo areas without links and
// areas of other types are not walked.
TEST(Scan, SwitchesChooseTheKindsOfBase) {
  struct Case {
    std::vector<std::string> Args;
    Subjects Expected;
  };
  const Case cases[] = {
      {{"SCAN"}, {"local PELLIX.JAM", "local PELLIX.MSG", "local PELLIX.SQUISH"}},
      {{"SCAN", "-JAM", "/msg"}, {"local PELLIX.JAM", "local PELLIX.MSG"}},
      {{"SCAN", "-Squisch"}, {"local PELLIX.SQUISH"}},
      {{"SCAN", "-HMB"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args.back());
    Node node;
    node.Areas.push_back({"NO.LINKS", 'J', 'E', {}, ""});
    node.Areas.push_back({"LOCAL.ONLY", 'J', 'L', {kDown3}, ""});
    node.Save();
    for (const char* tag : {kJamArea, kSquishArea, kMsgArea, "NO.LINKS", "LOCAL.ONLY"})
      WriteLocalTo(node, tag, std::string("local ") + tag);
    ScanHere(c.Args);
    EXPECT_EQ(SubjectsByLink(node)[A(kDown3)], c.Expected);
    for (const char* tag : {"NO.LINKS", "LOCAL.ONLY"})
      EXPECT_FALSE(node.ReadArea(tag).at(0)->TestFlag(maSent)) << tag;
  }
}

// Bases never written are passed over without being made, also when they
// share a folder with bases that hold mail; a base that appears later is
// scanned by the next run.
TEST(Scan, BasesNeverWrittenAreNotMadeAndAreScannedOnceTheyExist) {
  Node node;
  for (const char* tag : {"GONE.JAM", "HERE.JAM", "GONE.SQUISH", "HERE.SQUISH"})
    node.Areas.push_back({tag, tag[5] == 'J' ? 'J' : 'S', 'E', {kDown3}, ""});
  node.Save();
  WriteLocalTo(node, "HERE.JAM", "local HERE.JAM");
  WriteLocalTo(node, "HERE.SQUISH", "local HERE.SQUISH");
  ScanHere();
  EXPECT_EQ(SubjectsByLink(node)[A(kDown3)], (Subjects{"local HERE.JAM", "local HERE.SQUISH"}));
  for (const std::string& f : node.Files("areas"))
    EXPECT_FALSE(f.starts_with("gone.")) << f;

  WriteLocalTo(node, "GONE.JAM", "local GONE.JAM");
  WriteLocalTo(node, "GONE.SQUISH", "local GONE.SQUISH");
  ScanHere();
  EXPECT_EQ(SubjectsByLink(node)[A(kDown3)],
            (Subjects{"local GONE.JAM", "local GONE.SQUISH", "local HERE.JAM",
                      "local HERE.SQUISH"}));
}

// SCAN in this process with the clock Ahead of the files' times, counting the
// opens of JAM and Squish base files.
class CountingScan : public ArgsEnv {
 public:
  explicit CountingScan(int64_t AheadSeconds) : ArgsEnv({"SCAN"}), ahead_(AheadSeconds) {}
  int64_t NowMicros() override { return ArgsEnv::NowMicros() + ahead_ * 1000000; }
  platform::DosError OpenFile(std::string_view Name, const platform::OpenOptions& Options,
                              std::unique_ptr<platform::File>* Result) override {
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".sqd", ".sqi"})
      if (StLocase(std::string(Name)).ends_with(ext)) ++BaseOpens;
    return ArgsEnv::OpenFile(Name, Options, Result);
  }
  int BaseOpens = 0;

 private:
  int64_t ahead_;
};

int ScanCountingOpens(int64_t AheadSeconds) {
  CountingScan env(AheadSeconds);
  cfgtest::ReportSink sink;
  TTossActions toss(0);
  EXPECT_EQ(toss.Status, csOk);
  toss.DoScan();
  return env.BaseOpens;
}

// A JAM or Squish base whose walk found nothing to export is not opened
// again while its files stay as they were; a message written into it since
// is found and sent. A base changed just before its walk is walked again.
TEST(Scan, AnUnchangedBaseIsNotOpenedAgainAndAChangedOneIs) {
  Node node;
  node.Save();
  WriteLocalTo(node, kJamArea, "first JAM");
  WriteLocalTo(node, kSquishArea, "first Squish");
  // The marks of the exports were written just now: walked again.
  EXPECT_GT(ScanCountingOpens(0), 0);
  EXPECT_GT(ScanCountingOpens(0), 0);
  EXPECT_GT(ScanCountingOpens(0), 0);
  // Seconds later nothing changed: the walk that finds them so is the last.
  EXPECT_GT(ScanCountingOpens(10), 0);
  EXPECT_EQ(ScanCountingOpens(10), 0);
  EXPECT_EQ(SubjectsByLink(node)[A(kDown3)], (Subjects{"first JAM", "first Squish"}));
  // A scan that finds everything as it was writes nothing, its marks neither.
  const auto marked = std::filesystem::last_write_time(node.Path("work/plxscan.mrk"));
  EXPECT_EQ(ScanCountingOpens(10), 0);
  EXPECT_EQ(std::filesystem::last_write_time(node.Path("work/plxscan.mrk")), marked);

  for (const char* tag : {kJamArea, kSquishArea}) {
    SCOPED_TRACE(tag);
    WriteLocalTo(node, tag, std::string("later ") + tag);
    // The walk that exports marks the base; the next finds it as it left it.
    EXPECT_GT(ScanCountingOpens(10), 0);
    EXPECT_GT(ScanCountingOpens(10), 0);
    EXPECT_EQ(ScanCountingOpens(10), 0);
  }
  EXPECT_EQ(SubjectsByLink(node)[A(kDown3)],
            (Subjects{"first JAM", "first Squish", "later PELLIX.JAM", "later PELLIX.SQUISH"}));

  // Marks that cannot be trusted are no help: every base is walked.
  for (const std::string& damage : {std::string(), std::string("PLXSCANMRK1 cut")}) {
    node.Write("work/plxscan.mrk", damage);
    EXPECT_GT(ScanCountingOpens(10), 0);
    EXPECT_EQ(ScanCountingOpens(10), 0);
  }
  std::string marks = node.Read("work/plxscan.mrk");
  ASSERT_GT(marks.size(), 20u);
  marks[15] ^= 1;
  node.Write("work/plxscan.mrk", marks);
  EXPECT_GT(ScanCountingOpens(10), 0);
  EXPECT_EQ(SubjectsByLink(node)[A(kDown3)].size(), 4u);
}

// The Hudson boards are walked through one base: an echo board's mail goes
// (without tear and origin lines added), a local board's stays unmarked.
TEST(Scan, HudsonBoardsOfEchoAreasGoAndLocalBoardsStay) {
  Node node;
  node.Areas.push_back({"HMB.ECHO", 'H', 'E', {kDown3}, "Nr=3\n"});
  node.Areas.push_back({"HMB.LOCAL", 'H', 'L', {kDown3}, "Nr=4\n"});
  node.Save();
  std::filesystem::create_directories(node.Path("hudson"));
  std::string ini = node.Read("pellix.ini");
  ini.insert(ini.find("[PLXPATH]\n") + 10, "HmbPath=" + node.Dir("hudson") + "\n");
  node.Write("pellix.ini", ini);
  WriteLocal('H', node.Dir("hudson"), "echo board", 3);
  WriteLocal('H', node.Dir("hudson"), "local board", 4);
  WriteLocalTo(node, kJamArea, "jam");
  ScanHere({"SCAN", "-HMB"});
  auto sent = Outbound(node);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Subject, "echo board");
  EXPECT_TRUE(sent[0].Text.starts_with("AREA:HMB.ECHO\r")) << sent[0].Text;
  EXPECT_EQ(sent[0].Text.find(" * Origin:"), std::string::npos) << sent[0].Text;
  for (uint16_t nr : {3, 4}) {
    TAbsMsgBase* base = OpenMsgBase('H', node.Dir("hudson"), nr);
    ASSERT_NE(base, nullptr);
    base->SeekMsg(1);
    TMemMsg m(0);
    ASSERT_EQ(base->ReadMsg(&m), 0);
    EXPECT_EQ(m.TestFlag(maSent) && m.TestFlag(maScanned), nr == 3) << nr;
    CloseMsgBase(base);
  }
  ScanHere({"SCAN", "-HMB"});
  EXPECT_EQ(Outbound(node).size(), 1u);
}

// Netmail written in a local netmail area is copied into the netmail folder
// from the area's address; the original is marked.
TEST(Scan, NetmailOfANetmailAreaGoesIntoTheNetmailFolder) {
  Node node;
  node.Areas.push_back({"NETMAIL.LOCAL", 'N', 'N', {}, ""});
  node.Save();
  const TNetAddr foreign{2, 240, 5, 0};
  const TNetAddr dest{2, 250, 7, 0};
  WriteLocal('N', node.AreaBase("NETMAIL.LOCAL"), "to a node", 0, maLocal, mkNet, foreign, dest);
  ScanHere();
  auto folder = node.ReadNetmail();
  ASSERT_EQ(folder.size(), 1u);
  const TMemMsg& copy = *folder[0];
  EXPECT_EQ(copy.Subject, "to a node");
  EXPECT_EQ(A(copy.OrigAddr), A(kOwn));
  EXPECT_EQ(A(copy.DestAddr), A(dest));
  EXPECT_TRUE(copy.TestFlag(maLocal) && copy.TestFlag(maPrivate));
  EXPECT_FALSE(copy.TestFlag(maSent));
  std::string text(copy.Text());
  EXPECT_NE(text.find("\x01MSGID: 2:240/1 "), std::string::npos) << text;
  EXPECT_NE(text.find("\x01INTL 2:250/7 2:240/1"), std::string::npos) << text;
  EXPECT_TRUE(node.ReadArea("NETMAIL.LOCAL").at(0)->TestFlag(maSent));

  ScanHere();
  EXPECT_EQ(node.ReadNetmail().size(), 1u);
}

// A netmail area configured on the netmail folder itself would copy every
// netmail into the folder again on each scan.
TEST(Scan, ANetmailAreaOnTheNetmailFolderIsNotCopiedIntoItself) {
  Node node;
  node.Areas.push_back({"NETMAIL.FOLDER", 'N', 'N', {}, ""});
  node.Save();
  std::string ini = node.Read("plxarea.ini");
  ini.replace(ini.find(node.AreaBase("NETMAIL.FOLDER")), node.AreaBase("NETMAIL.FOLDER").size(),
              node.Dir("netmail"));
  node.Write("plxarea.ini", ini);
  WriteLocal('N', node.Dir("netmail"), "in the folder", 0, maLocal, mkNet, kOwn,
             TNetAddr{2, 250, 7, 0});
  ScanHere();
  ScanHere();
  EXPECT_EQ(node.ReadNetmail().size(), 1u);
}

// A scan journal that cannot be trusted (emptied by a crash, damaged, of an
// earlier release's form) tells nothing for sure: a local message not yet
// marked whose copies are in the link packets already is marked, not sent
// again; one without copies goes.
TEST(Scan, AJournalSetAsideMakesScanLookAmongTheCopiesBeforeSendingAgain) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"emptied", ""},
      {"damaged", std::string("\x01\x02 not a journal")},
      {"earlier form", HexL(StrCRC("D")) + " D\n"}};
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    Node node;
    node.Save();
    WriteLocalTo(node, kJamArea, "copied");
    ScanHere();
    // A killed run wrote its copies and did not mark it.
    TAbsMsgBase* base = OpenMsgBase('J', node.AreaBase(kJamArea), 0);
    ASSERT_NE(base, nullptr);
    TMemMsg m(0);
    base->SeekMsg(1);
    ASSERT_EQ(base->ReadMsg(&m), 0);
    m.SetFlag(maScanned | maSent, false);
    base->WriteHeader(1, m);
    EXPECT_EQ(base->Status, 0);
    CloseMsgBase(base);
    WriteLocalTo(node, kJamArea, "new");
    ASSERT_TRUE(testutil::WriteFile(node.Path("work/plxscan.jnl"), text));
    ScanHere();
    auto by = SubjectsByLink(node);
    for (const std::string& link : kLinks)
      EXPECT_EQ(by[link], (Subjects{"copied", "new"})) << link;
    for (const auto& msg : node.ReadArea(kJamArea)) EXPECT_TRUE(IsExported(*msg)) << msg->Subject;
  }
}

}  // namespace
