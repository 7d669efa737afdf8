// Outbound names, flow files and the ArcMail file-attach netmail.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/configuration.h"
#include "config/outbound.h"
#include "msgbase/message.h"
#include "msgbase/open_base.h"
#include "tests/common/testutil.h"
#include "tests/config/outtest.h"

namespace {

using outtest::Node;
namespace fs = std::filesystem;

// Each test gets its own node whose configuration sets Mailer=BINKLEY and has no links; Path hands
// OutboundPath's result back through its string out-parameter.
class OutboundTest : public ::testing::Test {
 protected:
  OutboundTest() : node("[MAILER]\nMailer=BINKLEY\n", "") {}
  // Create defaults to false, so a plain lookup names zone and point directories without making
  // them, as the first test checks.
  std::string Path(const TNetAddr& A, const std::string& Ext, bool Create = false) {
    std::string name;
    node.cfg->OutboundPath(A, Ext, Create, name);
    return name;
  }
  std::string Base() const { return node.dir.Base(); }
  Node node;
};

TEST_F(OutboundTest, NamesOfNodesPointsAndZones) {
  ASSERT_EQ(node.cfg->Status, csOk);
  EXPECT_EQ(node.cfg->OutboundStyle(), 0x200);
  // Net 240 and node 5 are written as four hex digits each, 00f0 and 0005; zone 2 needs no suffix
  // on out, so it is the main zone here.
  EXPECT_EQ(Path({2, 240, 5, 0}, "flo"), Base() + "out/00f00005.flo");
  // A point gets a .pnt directory named after its boss node, holding eight hex digits of the point
  // number.
  EXPECT_EQ(Path({2, 240, 5, 3}, "flo"), Base() + "out/00f00005.pnt/00000003.flo");
  EXPECT_EQ(Path({1, 1, 1, 0}, ".clo"), Base() + "out.001/00010001.clo");
  // Zone 4660 is hex 1234, and only its last three digits, 234, name the zone directory.
  EXPECT_EQ(Path({4660, 1, 1, 0}, ".flo"), Base() + "out.234/00010001.flo");
  // The extension may come with or without a dot; ".HLOX" is lowered and cut to its first three
  // letters.
  EXPECT_EQ(Path({2, 240, 5, 0}, ".HLOX"), Base() + "out/00f00005.hlo");
  EXPECT_FALSE(fs::exists(Base() + "out.001"));
  EXPECT_FALSE(fs::exists(Base() + "out/00f00005.pnt"));
}

TEST_F(OutboundTest, DirectoriesAreMadeWhenAsked) {
  Path({1, 1, 1, 0}, ".flo", true);
  EXPECT_TRUE(fs::is_directory(Base() + "out.001"));
  Path({2, 240, 5, 3}, ".flo", true);
  EXPECT_TRUE(fs::is_directory(Base() + "out/00f00005.pnt"));
}

// A zone directory for the main zone that already exists, here spelled in capitals, is chosen over
// plain out.
TEST_F(OutboundTest, ExistingZoneOutboundServesTheMainZoneToo) {
  fs::create_directories(Base() + "OUT.002");  // another program's spelling
  EXPECT_EQ(Path({2, 240, 5, 0}, ".flo"), Base() + "out.002/00f00005.flo");
}

TEST_F(OutboundTest, FlowLinesArePrefixedAndNeverTwice) {
  const TNetAddr a{2, 240, 5, 0};
  std::string arc = Base() + "out/00f00005.mo0";
  ASSERT_TRUE(node.cfg->AddToFlowFile(arc, a, msHold, flErase));
  // The same archive added again, with another flag, adds no second line.
  ASSERT_TRUE(node.cfg->AddToFlowFile(arc, a, msHold, flTruncate));
  ASSERT_TRUE(node.cfg->AddToFlowFile(Base() + "x.tic", a, msHold, flPlain));
  EXPECT_EQ(testutil::ReadFile(Base() + "out/00f00005.hlo"), "^" + arc + "\n" + Base() + "x.tic\n");
  // With status 3 the line goes to the .flo file instead of the .hlo one, and flTruncate marks it
  // with #, where flErase gave ^.
  ASSERT_TRUE(node.cfg->AddToFlowFile(arc, a, 3, flTruncate));
  EXPECT_EQ(testutil::ReadFile(Base() + "out/00f00005.flo"), "#" + arc + "\n");
  // TextFileHasLine finds x.tic in a line holding its full path, compares case-sensitively and
  // gives false for a file that does not exist.
  EXPECT_TRUE(node.cfg->TextFileHasLine(Base() + "out/00f00005.hlo", "x.tic"));
  EXPECT_FALSE(node.cfg->TextFileHasLine(Base() + "out/00f00005.hlo", "X.TIC"));
  EXPECT_FALSE(node.cfg->TextFileHasLine(Base() + "out/none.hlo", "x"));
}

// binkd and others write flow files too: their spelling, their unfinished
// line and their marks of sent files are respected.
TEST_F(OutboundTest, FlowFilesOfOtherProgramsAreKept) {
  const TNetAddr a{2, 240, 5, 0};
  std::string arc = Base() + "out/00f00005.we0";
  node.dir.Write("out/00F00005.CLO", "~#" + arc + "\r\n^/other/file");
  // The flow file is found under its capital spelling, so no lower-case .clo is made; the
  // unfinished last line is closed with \n, and the ~-marked line does not count as the archive
  // being listed already.
  ASSERT_TRUE(node.cfg->AddToFlowFile(arc, a, msCrash, flTruncate));
  EXPECT_FALSE(fs::exists(Base() + "out/00f00005.clo"));
  EXPECT_EQ(testutil::ReadFile(Base() + "out/00F00005.CLO"),
            "~#" + arc + "\r\n^/other/file\n#" + arc + "\n");
}

TEST_F(OutboundTest, FlowFileThatCannotBeMadeIsReported) {
  fs::create_directories(Base() + "out/00f00005.flo");  // a directory in its place
  // A directory in the flow file's place makes the write fail; the call returns false and logs the
  // archive's name.
  EXPECT_FALSE(node.cfg->AddToFlowFile("/x/y.mo0", {2, 240, 5, 0}, 0, flTruncate));
  EXPECT_TRUE(node.sink.HasContaining("/x/y.mo0"));
}

TEST_F(OutboundTest, ArcMailNoticeIsAFileAttachInTheNetmailFolder) {
  const TNetAddr dest{2, 240, 5, 0}, orig{2, 240, 1, 0};
  // The notice posted with the name X is addressed to Sysop, as checked below, while the second
  // keeps Hans Muster.
  ASSERT_TRUE(node.cfg->PostArcMailNotice("/out/00f00005.mo0", "X", dest, orig, msHold));
  ASSERT_TRUE(node.cfg->PostArcMailNotice("/out/00f00005.mo1", "Hans Muster", dest, orig, 3));
  TAbsMsgBase* base = OpenMsgBase('N', node.dir.Path("netmail/"), 0);
  ASSERT_NE(base, nullptr);
  TMemMsg msg(0);
  base->SeekMsg(1);
  ASSERT_TRUE(base->SeekFound());
  ASSERT_EQ(base->ReadMsg(&msg), 0);
  EXPECT_EQ(msg.From, "ARCmail");
  EXPECT_EQ(msg.To, "Sysop");
  EXPECT_EQ(msg.Subject, "/out/00f00005.mo0");
  EXPECT_EQ(msg.DestAddr, dest);
  EXPECT_EQ(msg.OrigAddr, orig);
  EXPECT_TRUE(msg.TestFlag(maFileAttach));
  EXPECT_TRUE(msg.TestFlag(maKillSent));
  EXPECT_TRUE(msg.TestFlag(maHold));
  EXPECT_NE(msg.Text().find("\x01"
                            "FLAGS TFS XMA\r"),
            std::string_view::npos);
  EXPECT_NE(msg.Text().find("\x01TID: Pellix/32 v2.50\r"), std::string_view::npos);
  EXPECT_NE(msg.Text().find("\x01MSGID: 2:240/1 "), std::string_view::npos);
  base->SeekNext();
  ASSERT_TRUE(base->SeekFound());
  ASSERT_EQ(base->ReadMsg(&msg), 0);
  EXPECT_EQ(msg.To, "Hans Muster");
  // Status 3 sets none of the hold, crash or direct flags.
  EXPECT_FALSE(msg.TestFlag(maHold | maCrash | maDirect));
  CloseMsgBase(base);
}

TEST_F(OutboundTest, ArcMailNoticeWithoutNetmailFolderIsReported) {
  CloseMsgBase(node.cfg->NetmailBase);
  // With the netmail base closed and a JAM path that does not exist, the notice cannot be written;
  // the call fails and logs the file it was about.
  node.cfg->NetmailPath = Base() + "nowhere/";
  node.cfg->NetmailBaseTyp = 'J';
  EXPECT_FALSE(node.cfg->PostArcMailNotice("/out/a.mo0", "", {2, 240, 5, 0}, {2, 240, 1, 0}, 0));
  EXPECT_TRUE(node.sink.Has(
      "Error: cannot open the netmail folder, ArcMail notice not written: /out/a.mo0"));
}

}  // namespace
