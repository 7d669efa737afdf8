// The sysop information netmail and the error notices to links: what is
// queued, what reaches the netmail folder, and who is never told.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/language.h"
#include "tests/toss/tossnode.h"
#include "toss/actions.h"

namespace {

using tossnode::kDown3;
using tossnode::kDown4;
using tossnode::kStranger;
using tossnode::kUplink;
using tossnode::Node;

int CountLines(std::string_view Text, std::string_view Prefix) {
  int n = 0;
  for (size_t at = 0; (at = Text.find(Prefix, at)) != std::string_view::npos; ++at)
    if (at == 0 || Text[at - 1] == '\r') ++n;
  return n;
}

// SetUp writes the node's configuration before each test, so a test that changes IniExtra must
// call Save again to rewrite it.
class Notices : public ::testing::Test {
 protected:
  void SetUp() override { node.Save(); }
  // Action 0 builds a toss with no action queued; a status other than csOk is recorded as a
  // failure, but the object is still returned.
  std::unique_ptr<TTossActions> NewToss() {
    auto t = std::make_unique<TTossActions>(0);
    EXPECT_EQ(t->Status, csOk);
    return t;
  }
  Node node;
  cfgtest::ReportSink sink;
};

TEST_F(Notices, SysopLinesGoOutFiftyAtATimeAndAtTheEnd) {
  {
    // The toss lives in an inner block so that it is destroyed before the netmail is read; the
    // last 20 lines are expected to go out then. The 120 lines split as 50, 50 and 20.
    auto toss = NewToss();
    for (int i = 1; i <= 120; ++i) toss->SysopInfo("line " + std::to_string(i));
  }
  auto mails = node.ReadNetmail();
  ASSERT_EQ(mails.size(), 3u);
  const int expected[] = {50, 50, 20};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(CountLines(mails[i]->Text(), "line "), expected[i]);
    EXPECT_EQ(mails[i]->To, "Sysop");
    EXPECT_EQ(mails[i]->Subject, "Sysop information from Pellix ");
    EXPECT_EQ(mails[i]->DestAddr, tossnode::kOwn);
    EXPECT_TRUE(mails[i]->TestFlag(maPrivate));
  }
  EXPECT_NE(std::string(mails[2]->Text()).find("line 101\r"), std::string::npos);
}

TEST_F(Notices, AnErrorFileOfAnyCaseReachesTheSysopAndIsErased) {
  // The upper-case PELLIX.ERR is written, while the "@" line below names a file that does not
  // exist. The mail must still carry PELLIX.ERR's lines, with each CRLF turned into CR, and the
  // file must be gone afterwards.
  node.Write("PELLIX.ERR", "archiver failed\r\nsecond line\r\n");
  {
    auto toss = NewToss();
    toss->SysopInfo("@" + node.Path("missing.err"));
  }
  auto mails = node.ReadNetmail();
  ASSERT_EQ(mails.size(), 1u);
  std::string text(mails[0]->Text());
  EXPECT_NE(text.find("archiver failed\rsecond line\r"), std::string::npos) << text;
  EXPECT_FALSE(node.Exists("PELLIX.ERR"));
}

TEST_F(Notices, NoInfoMsgKeepsNothingAndLeavesTheErrorFile) {
  // NoInfoMsg drops the queued line, and the lower-case error file is left in place.
  node.IniExtra = "[PLXFLAGS]\nNoInfoMsg=1\n";
  node.Save();
  node.Write("pellix.err", "kept\r\n");
  {
    auto toss = NewToss();
    toss->SysopInfo("dropped");
  }
  EXPECT_TRUE(node.ReadNetmail().empty());
  EXPECT_TRUE(node.Exists("pellix.err"));
}

struct NoticeCase {
  TNetAddr Addr;
  uint16_t Code;
  const char* Text;
  // An empty Line means that plsayerr.plx must read as empty after the call.
  const char* Line;  // written to plsayerr.plx, or "" for nothing
};

TEST_F(Notices, LinkNoticeLinesOnlyForConfiguredLinksThatWantThem) {
  // Quotes around the text are stripped, an unclosed quote is closed, and a newline becomes a
  // space. Codes 14 and 0 write nothing. The uplink's address with its first field 0, kDown3 and
  // the stranger also write nothing.
  const NoticeCase cases[] = {
      {kUplink, 1, "", "PKTPWDERR 2:240/2"},
      {kUplink, 2, "abc", "WRITELEVEL 2:240/2 \"abc\""},
      {kUplink, 6, "\"quoted\"", "SEND-DUPES 2:240/2 \"quoted\""},
      {kUplink, 4, "\"open", "NOT-LINKED 2:240/2 \"open\""},
      // A remote's text cannot start a second line of its own.
      {kUplink, 11, "x\nPKTPWDERR 2:240/3", "TXTNACHEOM 2:240/2 \"x PKTPWDERR 2:240/3\""},
      {kUplink, 13, "A", "READONLY 2:240/2 \"A\""},
      {kUplink, 14, "x", ""},
      {kUplink, 0, "x", ""},
      {TNetAddr{0, 240, 2, 0}, 1, "", ""},
      {kDown3, 1, "", ""},     // no SendErrMsg
      {kStranger, 9, "", ""},  // no link: an address anybody can write
  };
  auto toss = NewToss();
  for (const NoticeCase& c : cases) {
    // Each case starts without the file, so it holds at most the line of that one call.
    std::remove(node.Path("plsayerr.plx").c_str());
    toss->LinkNotice(c.Addr, c.Code, c.Text);
    std::string want = *c.Line ? std::string(c.Line) + "\r\n" : "";
    EXPECT_EQ(node.Read("plsayerr.plx"), want) << c.Code << " " << c.Text;
  }
  // Without SayErrDirect, LinkNotice only appends to the file and never queues actSayErr.
  EXPECT_EQ(toss->Actions & actSayErr, 0u);
}

TEST_F(Notices, SayErrDirectQueuesSayErr) {
  node.IniExtra = "[PLXFLAGS]\nSayErrDirect=1\n";
  node.Save();
  auto toss = NewToss();
  toss->LinkNotice(kUplink, 1, "");
  EXPECT_NE(toss->Actions & actSayErr, 0u);
}

// Builds the expected body from language text 3000+Code, replacing the first "%%ERR%%" (7
// characters) with Err. For example, code 2 with "ECHO.A" gives text 3002 with ECHO.A put in.
std::string Body(int Code, const std::string& Err) {
  std::string t = LangText(3000 + Code);
  size_t at = t.find("%%ERR%%");
  if (at != std::string::npos) t.replace(at, 7, Err);
  return t;
}

TEST_F(Notices, SayErrSendsEachKnownLineToItsLinkAndEmptiesTheFile) {
  // Of the six lines, the lower-case keyword is still sent, and the unknown keyword is skipped.
  // Words after the closing quote are ignored, and the unclosed "5 reads as 5. The AREAISDOWN and
  // PKTORIGAKA lines yield no mail, so three mails come out, in file order.
  node.Write("plsayerr.plx",
             "pktpwderr 2:240/2\r\n"
             "NOSUCH 2:240/2 \"x\"\r\n"
             "WRITELEVEL 2:240/2 \"ECHO.A\" more\r\n"
             "AREAISDOWN 2:240/3 \"X\"\r\n"
             "PKTORIGAKA 2:240/99 \"forged\"\r\n"
             "SEND-DUPES 2:240/4 \"5\r\n");
  {
    auto toss = NewToss();
    RunSayErr(*toss);
  }
  EXPECT_FALSE(node.Exists("plsayerr.plx"));
  auto mails = node.ReadNetmail();
  ASSERT_EQ(mails.size(), 3u);
  struct Want {
    TNetAddr Dest;
    int Code;
    std::string Err;
  } want[] = {{kUplink, 1, ""}, {kUplink, 2, "ECHO.A"}, {kDown4, 6, "5"}};
  for (size_t i = 0; i < 3; ++i) {
    const TMemMsg& m = *mails[i];
    EXPECT_EQ(m.DestAddr, want[i].Dest);
    EXPECT_EQ(m.OrigAddr, tossnode::kOwn);
    EXPECT_EQ(m.From, "Pellix Network-Watchdog");
    EXPECT_EQ(m.To, "Sysop " + tossnode::A(want[i].Dest));
    // Every notice has language text 3000 itself as its subject.
    EXPECT_EQ(m.Subject, LangText(3000));
    EXPECT_TRUE(m.TestFlag(maKillSent));
    std::string text(m.Text());
    EXPECT_NE(text.find(Body(want[i].Code, want[i].Err) + "\r\r\r<end of Msg>\r"),
              std::string::npos)
        << text;
  }
}

TEST_F(Notices, AnAbortedSayErrKeepsTheUnsentLines) {
  const std::string lines = "PKTPWDERR 2:240/2\r\nWRITELEVEL 2:240/2 \"A\"\r\n";
  node.Write("plsayerr.plx", lines);
  {
    auto toss = NewToss();
    // With AbortFlag set before the run, nothing is sent and the file keeps every line, byte for
    // byte.
    toss->AbortFlag = 1;
    RunSayErr(*toss);
  }
  EXPECT_TRUE(node.ReadNetmail().empty());
  EXPECT_EQ(node.Read("plsayerr.plx"), lines);
}

}  // namespace
