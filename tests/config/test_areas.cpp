// Area records, plxarea.ini, the stored form, the area's decisions and its
// message base, and the area list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/areas.h"
#include "config/configuration.h"
#include "config/language.h"
#include "config/links.h"
#include "msgbase/message.h"
#include "msgbase/open_base.h"
#include "platform/coding.h"
#include "support/ini_file.h"
#include "tests/common/testutil.h"
#include "tests/config/cfgtest.h"
#include "tests/config/listtest.h"

namespace {

using cfgtest::ReportSink;
using namespace listtest;

// An area with every stored field set to a value of its own.
std::unique_ptr<TAreaRec> FullArea() {
  // Each stored field has a distinct non-zero value, so a field written at the wrong offset or
  // lost in a round trip shows up in the comparisons.
  auto a = std::make_unique<TAreaRec>();
  a->Tag = "FULL.ECHO";
  a->Nr = 258;
  a->Path = "/var/spool/echo/full";
  a->BaseTyp = 'J';
  a->Group = 'A';
  a->Typ = 'I';
  a->MainAka = {2, 240, 1, 0};
  a->Uplink = {2, 240, 100, 0};
  a->Flags = afImportSeenBy | afMandatory;
  a->WriteLevel = 10;
  a->ReadLevel = 11;
  a->MaxMsgs = 500;
  a->MinMsgs = 50;
  a->DaysOld = 30;
  a->Flow = 40;
  a->TodayFlow = 4;
  a->Desc = "Full description";
  a->Origin = "Full origin";
  a->StatDate = DMYtoDate(1, 3, 2024);
  a->LastMsgRcvd = DMYtoDate(2, 4, 2024);
  a->RuleFile = "/etc/rules/full.txt";
  a->LastRecvd = 77;
  return a;
}

class AreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture's links are the objects that areas link to; Link returns them by address.
    for (const TNetAddr& a : {kA, kB, kC, kD}) links.Insert(NewLink(a).release());
  }
  void TearDown() override {
    areas.FreeAll();
    links.FreeAll();
  }

  std::string Path(const std::string& Name) { return dir / Name; }
  // Writes Text to in.ini and parses it, so reports about the file name in.ini and its lines.
  std::unique_ptr<TIniData> Ini(const std::string& Text) {
    testutil::WriteFile(Path("in.ini"), Text);
    return std::make_unique<TIniData>(Path("in.ini"));
  }
  TLinkRec* Link(const TNetAddr& Addr) { return links.FindByAddr(Addr); }
  std::vector<std::string> Linked(TAreaRec& Area) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < Area.Links->Count(); ++i)
      out.push_back(AddrToAddrStr(Area.Links->LinkAt(i)->Addr));
    return out;
  }

  testutil::TempDir dir;
  ReportSink sink;
  TLinkList links{10, 10};
  TAreaList areas{10, 10};
};

// ---- the stored form ----

TEST_F(AreaTest, StoredRecordHasItsFieldsAtTheirOffsets) {
  auto area = FullArea();
  area->Links->Insert(Link(kA));
  area->Links->Insert(Link(kB));
  std::string stored = area->StoredForm();
  // The record has a fixed size, and each link adds an 8-byte address after it; here two links add
  // 16 bytes.
  ASSERT_EQ(stored.size(), TAreaRec::kRecSize + 2 * 8);
  ExpectFieldsAt(
      stored,
      {
          {0,
           "\x09"
           "FULL.ECHO"},
          {61, std::string("\x02\x01", 2)},
          {63, "\x14/var/spool/echo/full"},
          {143, "JAI"},
          {146, std::string("\x02\x00\xf0\x00\x01\x00\x00\x00", 8)},
          {154, std::string("\x02\x00\xf0\x00\x64\x00\x00\x00", 8)},
          {162, std::string("\x20\x01\x00\x00", 4)},
          {166, std::string("\x0a\x00\x0b\x00\xf4\x01\x32\x00\x1e\x00\x00\x00", 12)},
          {178, std::string("\x28\x00\x00\x00\x04\x00\x00\x00", 8)},
          {186,
           "\x10"
           "Full description"},
          {247,
           "\x0b"
           "Full origin"},
          {316, "\x13/etc/rules/full.txt"},
          {396, std::string("\x02\x00", 2)},
          {398,
           std::string("\x02\x00\xf0\x00\x64\x00\x00\x00\x02\x00\xf0\x00\xc8\x00\x01\x00", 16)},
      });
  // The two dates at 308 and 312 are checked as 32-bit values against DMYtoDate.
  EXPECT_EQ(coding::DecodeFixed32(stored.data() + 308),
            static_cast<uint32_t>(DMYtoDate(1, 3, 2024)));
  EXPECT_EQ(coding::DecodeFixed32(stored.data() + 312),
            static_cast<uint32_t>(DMYtoDate(2, 4, 2024)));
  // Building the stored form sets LinkCount from the area's link list.
  EXPECT_EQ(area->LinkCount, 2);
}

TEST_F(AreaTest, StoredFormLoadsBackWithItsLinks) {
  auto area = FullArea();
  for (const TNetAddr& a : {kA, kB, kC}) area->Links->Insert(Link(a));
  std::string stored = area->StoredForm();
  testutil::WriteFile(Path("a.plx"), stored);

  // kC has left the configuration since.
  TLinkRec* gone = Link(kC);
  // The link is removed from the list after the record was written, so LoadRec meets an address it
  // cannot resolve; it skips it, keeps the other two and reports it.
  links.Free(gone);
  TAreaRec back;
  TDosStream s(Path("a.plx"), stOpenRead);
  back.LoadRec(s, &links);
  EXPECT_EQ(s.Status, stOk);
  EXPECT_EQ(Linked(back), (std::vector<std::string>{"2:240/100", "2:240/200.1"}));
  EXPECT_TRUE(sink.Has("1:100/5 is no longer a configured link"));
  // Only the first 396 bytes are compared, because the link count and the addresses that follow
  // differ (three stored, two loaded).
  EXPECT_EQ(back.Encode().substr(0, 396), stored.substr(0, 396));
  // Dropping the unknown link does not mark the loaded record modified.
  EXPECT_EQ(back.Modified, 0);
}

TEST_F(AreaTest, DamagedStoredFormFailsTheStream) {
  auto area = FullArea();
  area->Links->Insert(Link(kA));
  const std::string good = area->StoredForm();
  std::string bigCount = good;
  // A count of 60000 links asks for far more addresses than the file holds.
  coding::EncodeFixed16(bigCount.data() + 396, 60000);
  std::string badDesc = good;
  // The description's length byte is at 186 and the next field starts at 247, so a length of 61
  // runs past it.
  badDesc[186] = 61;
  struct Case {
    const char* name;
    std::string data;
  };
  const Case cases[] = {
      {"link count past the file", bigCount},
      {"description length past its field", badDesc},
      {"record cut short", good.substr(0, 300)},
      {"addresses cut short", good.substr(0, good.size() - 3)},
  };
  // Each damage must fail the stream with stReadError and leave the record without links.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::WriteFile(Path("bad.plx"), c.data);
    TAreaRec back;
    TDosStream s(Path("bad.plx"), stOpenRead);
    back.LoadRec(s, &links);
    EXPECT_EQ(s.Status, stReadError);
    EXPECT_EQ(back.Links->Count(), 0);
  }
}

// ---- plxarea.ini ----

// A link that is none is named in one line with its file, line and the way
// out; the count it makes wrong is not reported besides.
TEST_F(AreaTest, MissingLinkIsSkippedAndTheLaterOnesKept) {
  auto ini =
      Ini("; the areas\n[other]\nLink=3:1/1\n\n[some.echo]\nLinkcount=3\nLink=2:240/100\n"
          "  link = 3:1/1\nLink=1:100/5\nLink=2:240/100\nUplink=2:240/100\n");
  TAreaRec area;
  // The section name is found in its lower-case form and becomes the upper-case tag SOME.ECHO.
  area.ReadIniSection(*ini, "some.echo", &links);
  EXPECT_EQ(area.Tag, "SOME.ECHO");
  EXPECT_EQ(Linked(area), (std::vector<std::string>{"2:240/100", "1:100/5"}));
  ASSERT_TRUE(sink.Installed());
  EXPECT_TRUE(sink.Has(Path("in.ini") +
                       ", line 8: LINK=3:1/1 in area SOME.ECHO is no link of plxlink.ini, so the "
                       "area sends it nothing: add the node to plxlink.ini, or remove the line"))
      << (sink.reports.empty() ? "" : sink.reports.front().Text);
  EXPECT_TRUE(sink.Lacks("The number of links of area SOME.ECHO is wrong"));
  // The skipped link gives exactly one report.
  EXPECT_EQ(sink.reports.size(), 1u);
  EXPECT_EQ(area.UplinkLink(), Link(kA));
}

TEST_F(AreaTest, SectionValuesAreReadAsTheAreaFileMeansThem) {
  auto ini =
      Ini("[A]\nPassive=0\nKillSeenBy=1\nReadOnly=yes\nMandatory=10\nFlags=80\nUplink=5:5/5\n"
          "Path=c:\\echo\\a\nLinkcount=0\nTyp=I\nLastRecvd=9\n"
          "[B]\nPassive=1\nMainaka=2:240/1\nStatdate=05.06.23\nBasetyp=s\nTyp=b\n"
          "[C]\n");
  TAreaRec a, b, c, none;
  a.ReadIniSection(*ini, "A", &links);
  b.ReadIniSection(*ini, "B", &links);
  c.ReadIniSection(*ini, "C", &links);
  none.ReadIniSection(*ini, "A", nullptr);

  // "0" switches off what Flags switched on; "yes" leaves ReadOnly off.
  EXPECT_EQ(a.Flags, afImportPath | afKillSeenBy | afMandatory);
  // Backslashes become slashes and the drive letter is kept: "c:\echo\a" is read as "c:/echo/a".
  EXPECT_EQ(a.Path, "c:/echo/a");
  EXPECT_EQ(a.LastRecvd, 9);
  // The uplink 5:5/5 of section A is no configured link, so it is reported.
  EXPECT_TRUE(sink.Has("The uplink of area A is not a configured link"));
  EXPECT_EQ(b.Flags, afPassive);
  EXPECT_EQ(b.MainAka, (TNetAddr{2, 240, 1, 0}));
  EXPECT_EQ(b.StatDate, DMYtoDate(5, 6, 2023));
  // Type letters in any case.
  EXPECT_EQ(b.BaseTyp, 'S');
  EXPECT_EQ(b.Typ, 'B');
  // Absent keys: blank letters, no flags, StatDate today.
  EXPECT_EQ(std::string() + c.BaseTyp + c.Group + c.Typ, "   ");
  EXPECT_EQ(c.Flags, 0u);
  EXPECT_EQ(c.StatDate, Today());
  // Read with a null link list, the record's tag stays empty.
  EXPECT_EQ(none.Tag, "");
}

TEST_F(AreaTest, SectionIsWrittenInItsKeyOrderAndReadsBack) {
  auto area = FullArea();
  area->Flags = afKillPath | afPassive | afReadOnly;
  area->Links->Insert(Link(kB));
  area->Links->Insert(Link(kA));
  auto ini = TIniData::InitEmpty(Path("out.ini"));
  area->Modified = 1;
  area->WriteIniSection(*ini);
  // Writing the section clears the record's Modified flag.
  EXPECT_EQ(area->Modified, 0);

  TAreaRec back;
  back.ReadIniSection(*ini, "FULL.ECHO", &links);
  // The section read back gives a stored form equal to the original, so every stored field
  // survives the ini form.
  EXPECT_EQ(back.StoredForm(), area->StoredForm());
  EXPECT_EQ(back.LastRecvd, 77);

  // The ini object is destroyed before out.ini is read, as the section is expected on disk only
  // after that.
  ini.reset();
  const std::string section =
      "[FULL.ECHO]\nNr=258\nPath=/var/spool/echo/full\nBasetyp=J\nGroup=A\nTyp=I\n"
      "Mainaka=2:240/1\nUplink=2:240/100\nFlags=530\nWritelevel=10\nReadLevel=11\n"
      "Maxmsgs=500\nMinmsgs=50\nDaysold=30\nLastRecvd=77\nDesc=Full description\n"
      "Origin=Full origin\nLastMsgRcvd=02.04.24\nStatdate=01.03.24\nFlow=40\nTodayflow=4\n"
      "RuleFile=/etc/rules/full.txt\nKillPath=1\nPassive=1\nReadOnly=1\nLinkcount=2\n"
      "Link=2:240/200.1\nLink=2:240/100\n";
  std::string text = testutil::ReadFile(Path("out.ini"));
  EXPECT_NE(text.find(section), std::string::npos) << text;
}

TEST_F(AreaTest, ListReadsTheFileAndWritesItBack) {
  testutil::WriteFile(Path("plxarea.ini"),
                      "[ONE]\nTyp=E\nLink=2:240/100\n[TWO]\nTyp=L\n[THREE]\nLink=1:100/5\n");
  TAreaList list(Path("plxarea.ini"), &links);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_FALSE(list.IsModified());
  // Setting a flag on one area is enough to mark the whole list modified.
  list.AreaAt(1)->SetFlag(afPassive, true);
  EXPECT_TRUE(list.IsModified());

  ASSERT_TRUE(list.WriteIni(Path("plxarea.ini")));
  EXPECT_FALSE(list.IsModified());
  // Writing keeps the previous file as plxarea.bak.
  EXPECT_NE(testutil::ReadFile(Path("plxarea.bak")).find("[THREE]"), std::string::npos);
  EXPECT_TRUE(sink.Has("Writing PLXAREA.INI " + Path("plxarea.ini")));
  TAreaList back(Path("plxarea.ini"), &links);
  ASSERT_EQ(back.Count(), 3);
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(back.AreaAt(i)->StoredForm(), list.AreaAt(i)->StoredForm()) << i;
  back.FreeAll();
  list.FreeAll();
}

// A path longer than the record holds would be cut and send the area's mail
// to another folder: such an area is refused, by name.
TEST_F(AreaTest, AreaWhosePathDoesNotFitIsRefused) {
  const std::string fits = "/" + std::string(78, 'f');
  const std::string longer = "/" + std::string(79, 'l');
  testutil::WriteFile(Path("plxarea.ini"), "[FITS]\nPath=" + fits + "\n[long.echo]\nPath=" +
                                               longer + "\n[AFTER]\nPath=\\x\\y\n");
  TAreaList list(Path("plxarea.ini"), &links);
  // The 79-character path fits and the 80-character one does not; the areas after the refused one
  // are still read.
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.AreaAt(0)->Path, fits);
  EXPECT_EQ(list.AreaAt(1)->Tag, "AFTER");
  EXPECT_TRUE(sink.Has("Path longer than 79 characters, area left out: LONG.ECHO -> " + longer));
  EXPECT_FALSE(list.IsModified());  // the sysop's line stays in the file
  list.FreeAll();
}

// ---- who may post, who gets the message ----

TEST_F(AreaTest, MayPost) {
  // Both reporting and quiet have level 10, but only reporting and stranger have lfSendErrMsg set;
  // kC is the areas' uplink, and stranger is not linked to the area.
  TLinkRec* reporting = Link(kA);
  reporting->Level = 10;
  reporting->Flags |= lfSendErrMsg;
  TLinkRec* quiet = Link(kB);
  quiet->Level = 10;
  TLinkRec* uplink = Link(kC);
  TLinkRec* stranger = Link(kD);
  stranger->Flags |= lfSendErrMsg;

  struct Case {
    const char* name;
    uint32_t flags;
    uint16_t writeLevel;
    TLinkRec* link;
    int32_t expected;
    // A refusal is reported only for a link with lfSendErrMsg: with writeLevel 20, reporting gets
    // 2 and a report, while quiet gets mpRefused and none.
    const char* report;  // the ending of the report, nullptr: none
  };
  const Case cases[] = {
      {"no link", 0, 0, nullptr, mpRefused, nullptr},
      {"passive area", afPassive, 0, uplink, mpRefused, " : Area passive"},
      {"uplink of a read-only area", afReadOnly, 50, uplink, 0, nullptr},
      {"other link of a read-only area", afReadOnly, 0, reporting, 13, nullptr},
      {"connected, level enough", 0, 10, reporting, 0, nullptr},
      {"level too low, told", 0, 20, reporting, 2, " : Writelevel violation"},
      {"level too low, not told", 0, 20, quiet, mpRefused, nullptr},
      {"not connected, told", 0, 0, stranger, 4, " : Not connected to area"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAreaRec area;
    area.Tag = "T.ECHO";
    area.Flags = c.flags;
    area.WriteLevel = c.writeLevel;
    area.Uplink = kC;
    area.Links->Insert(reporting);
    area.Links->Insert(quiet);
    // The reports are cleared for each case, so the empty-report checks see only this case's
    // reports.
    sink.reports.clear();
    EXPECT_EQ(area.MayPost(c.link), c.expected);
    if (c.report) {
      EXPECT_TRUE(
          sink.Has("Msg for area T.ECHO from link " + AddrToAddrStr(c.link->Addr) + c.report));
    } else {
      EXPECT_TRUE(sink.Installed());
      EXPECT_TRUE(sink.reports.empty());
    }
  }
  // A read-only link may not post even with the level.
  TAreaRec area;
  area.Links->Insert(quiet);
  quiet->Flags |= lfReadOnly;
  // quiet has level 10 against a write level of 0, yet the read-only link is refused.
  EXPECT_EQ(area.MayPost(quiet), mpRefused);
}

TEST_F(AreaTest, MarkSeenByChoosesTheReceivers) {
  TAreaRec area;
  area.MainAka = {2, 240, 1, 0};
  for (const TNetAddr& a : {kA, kB, kC, kD}) area.Links->Insert(Link(a));
  TMemMsg msg;
  msg.AppendLine("Text");
  msg.AppendLine(" * Origin: somewhere (2:5020/1)");
  msg.AppendLine("SEEN-BY: 240/100 5020/1");

  // kA (2:240/100) is listed as 240/100 in the SEEN-BY, kD is the sender, and kB and kC are
  // marked. The SEEN-BY gains 100/5 for kC and 240/1 for the area's MainAka but nothing for the
  // point kB, and "100" stands for 240/100 after 240/1 in the same net.
  area.MarkSeenBy(&msg, Link(kD));
  EXPECT_EQ(Link(kA)->SendMark, 0);  // listed in SEEN-BY already
  EXPECT_EQ(Link(kB)->SendMark, 1);  // a point
  EXPECT_EQ(Link(kC)->SendMark, 1);
  EXPECT_EQ(Link(kD)->SendMark, 0);  // the sender
  EXPECT_NE(msg.Text().find("SEEN-BY: 100/5 240/1 100 5020/1"), std::string::npos) << msg.Text();

  TMemMsg foreign;
  foreign.AppendLine(" * Origin: somewhere (2:5020/1)");
  foreign.AppendLine("SEEN-BY: 240/100 5020/1");
  // With afKillSeenBy the foreign 5020/1 is dropped from the SEEN-BY, while 100/5, 240/1 and 100
  // remain, and kA is marked as well.
  area.SetFlag(afKillSeenBy, true);
  area.MarkSeenBy(&foreign, Link(kD));
  EXPECT_EQ(Link(kA)->SendMark, 1);
  EXPECT_EQ(foreign.Text().find("5020/1\r"), std::string::npos) << foreign.Text();
  EXPECT_NE(foreign.Text().find("SEEN-BY: 100/5 240/1 100"), std::string::npos) << foreign.Text();
}

TEST_F(AreaTest, ConnectAndDisconnect) {
  TAreaRec area;
  area.Tag = "T.ECHO";
  // A successful connect reports it and marks the area modified.
  EXPECT_TRUE(area.ConnectLink(Link(kA), &links));
  EXPECT_TRUE(sink.Has("Connect 2:240/100 to area T.ECHO"));
  EXPECT_EQ(area.Modified, 1);
  EXPECT_FALSE(area.ConnectLink(Link(kA), &links));  // linked already
  EXPECT_FALSE(area.ConnectLink(nullptr, &links));
  EXPECT_FALSE(area.ConnectLink(Link(kB), nullptr));
  // Only the configuration's own object of that address is linked.
  auto copy = NewLink(kB);
  // A copy with kB's address is not the configuration's object and is refused.
  EXPECT_FALSE(area.ConnectLink(copy.get(), &links));
  EXPECT_EQ(Linked(area), (std::vector<std::string>{"2:240/100"}));

  // DisconnectLink removes every entry of that link, so a list holding it twice is left empty.
  area.Links->AtInsert(1, Link(kA));  // twice, as a damaged list might hold it
  area.Modified = 0;
  EXPECT_TRUE(area.DisconnectLink(Link(kA)));
  EXPECT_EQ(area.Links->Count(), 0);
  EXPECT_EQ(area.Modified, 1);
  EXPECT_FALSE(area.DisconnectLink(Link(kA)));

  // Areas of type 'B' and 'D' take no link, and the refusal is reported.
  for (char typ : {'B', 'D'}) {
    TAreaRec bad;
    bad.Typ = typ;
    sink.reports.clear();
    EXPECT_FALSE(bad.ConnectLink(Link(kA), &links));
    EXPECT_TRUE(sink.Has(LangText(2885)));
    EXPECT_EQ(bad.Links->Count(), 0);
  }
}

// ---- the area list ----

TEST_F(AreaTest, SortModes) {
  struct Area {
    const char* tag;
    char group, base;
    uint16_t nr, level;
  };
  const Area areasToSort[] = {{"B.ECHO", 'B', 'S', 0, 5},
                              {"A.ECHO", 'C', 'S', 12, 100},
                              {"C.ECHO", 'A', 'J', 3, 20},
                              {"D.ECHO", 'A', 'H', 100, 20}};
  for (const Area& s : areasToSort) {
    auto a = std::make_unique<TAreaRec>();
    a->Tag = s.tag;
    a->Group = s.group;
    a->BaseTyp = s.base;
    a->Nr = s.nr;
    a->WriteLevel = s.level;
    areas.Insert(a.release());
  }
  // Examples: asBaseType orders the base letters H, J, S, so D.ECHO comes first; asBoard puts
  // board 0 (B.ECHO) after board 100; asLevel puts the highest write level first.
  ExpectSortModes(areas,
                  {
                      {asTag, {"A.ECHO", "B.ECHO", "C.ECHO", "D.ECHO"}},
                      {asGroup, {"C.ECHO", "D.ECHO", "B.ECHO", "A.ECHO"}},
                      {asBaseType, {"D.ECHO", "C.ECHO", "A.ECHO", "B.ECHO"}},
                      // Equal levels keep the order they had.
                      {asLevel, {"A.ECHO", "D.ECHO", "C.ECHO", "B.ECHO"}},
                      {asBoard, {"C.ECHO", "A.ECHO", "D.ECHO", "B.ECHO"}},
                  },
                  [](void* Item) { return static_cast<TAreaRec*>(Item)->Tag; });
}

// ---- the area's message base ----

class AreaBaseTest : public listtest::CfgDirTest {
 protected:
  void SetUp() override {
    CfgDirTest::SetUp();
    // The area's base code works through ActiveCfg, so it must be the fixture's configuration;
    // OpenFileCount is reset so each test counts only its own open files.
    ASSERT_EQ(ActiveCfg, cfg.get());
    OpenFileCount = 0;
  }

  static std::unique_ptr<TMemMsg> Message() {
    auto msg = std::make_unique<TMemMsg>();
    msg->Clear(mkEcho);
    msg->SetFrom("Sender");
    msg->SetTo("All");
    msg->SetSubject("Hello");
    msg->AppendLine("Text");
    return msg;
  }
};

TEST_F(AreaBaseTest, FirstWriteOpensTheBaseAndCountsIt) {
  TAreaRec area;
  area.Tag = "JAM.ECHO";
  area.BaseTyp = 'J';
  area.Path = dir.Path("jam/echo");
  auto msg = Message();
  ASSERT_TRUE(area.WriteMsg(msg.get()));
  ASSERT_TRUE(area.WriteMsg(msg.get()));
  // Two messages are written, but Written is 1.
  EXPECT_EQ(area.Written, 1);
  // While the JAM base is open, the counter stands at 5.
  EXPECT_EQ(OpenFileCount, 5);
  // A null message closes the base and lets go of its files.
  area.WriteMsg(nullptr);
  EXPECT_EQ(area.Base, nullptr);
  EXPECT_EQ(OpenFileCount, 0);

  TAbsMsgBase* base = OpenMsgBase('J', dir.Path("jam/echo"), 0);
  ASSERT_NE(base, nullptr);
  // The base opened afresh holds both messages.
  EXPECT_EQ(base->GetMsgCount(), 2);
  CloseMsgBase(base);
}

TEST_F(AreaBaseTest, AreasWithoutABaseStoreNothing) {
  struct Case {
    char base;
    uint16_t nr;
    std::string path;
  };
  // A Hudson or Ezycom area on board 0, a passthrough area and a JAM area without a path store
  // nothing, open no file and report nothing.
  const Case cases[] = {{'H', 0, "x"}, {'E', 0, "x"}, {'P', 1, "x"}, {'J', 1, ""}};
  cfg->HmbPath = dir.Path("hmb/");
  cfg->EzyMsgBase = dir.Path("ezy/");
  auto msg = Message();
  for (const Case& c : cases) {
    TAreaRec area;
    area.BaseTyp = c.base;
    area.Nr = c.nr;
    area.Path = c.path;
    EXPECT_FALSE(area.WriteMsg(msg.get())) << c.base;
    EXPECT_EQ(area.Base, nullptr);
  }
  EXPECT_TRUE(sink.Installed());
  EXPECT_TRUE(sink.reports.empty());
  EXPECT_EQ(OpenFileCount, 0);

  TAreaRec hudson;
  hudson.BaseTyp = 'h';
  hudson.Path = "ignored";
  // A Hudson area's base path is HmbPath whatever its own Path, and the lower-case letter 'h'
  // counts as Hudson.
  EXPECT_EQ(hudson.GetBasePath(), dir.Path("hmb/"));
  // Without an active configuration there is no base path; ActiveCfg is restored afterwards for
  // the fixture's TearDown and the later code.
  ActiveCfg = nullptr;
  hudson.BaseTyp = 'J';
  EXPECT_EQ(hudson.GetBasePath(), "");
  ActiveCfg = cfg.get();
}

TEST_F(AreaBaseTest, BaseThatCannotBeOpenedIsReportedAndTriedAgain) {
  // A plain file stands where the folder would have to be, so the base cannot be opened.
  dir.Write("plainfile", "x");
  TAreaRec area;
  area.Tag = "BROKEN.ECHO";
  area.BaseTyp = 'J';
  area.Path = dir.Path("plainfile/echo");
  auto msg = Message();
  const uint32_t failures = FileErrorCount;
  EXPECT_FALSE(area.WriteMsg(msg.get()));
  ASSERT_EQ(sink.reports.size(), 1u);
  // What stands in the way is named; a later message adds no report, but
  // each failure fails the run.
  EXPECT_EQ(sink.reports[0].Text, "Error: open area BROKEN.ECHO: " + dir.Path("plainfile/echo") +
                                      ": " + dir.Path("plainfile") + " is a file, not a folder");
  EXPECT_FALSE(area.WriteMsg(msg.get()));
  EXPECT_EQ(sink.reports.size(), 1u);
  // Both failed writes count as file errors, though only the first is reported.
  EXPECT_EQ(FileErrorCount, failures + 2);
  EXPECT_EQ(OpenFileCount, 0);

  area.Path = dir.Path("jam/echo");
  // The base is tried again on each write, so once the path is valid the next write succeeds.
  EXPECT_TRUE(area.WriteMsg(msg.get()));
  EXPECT_EQ(OpenFileCount, 5);
}

}  // namespace
