// plxmarea.ctl: one MsgArea block per Squish or *.MSG area.
#include <gtest/gtest.h>

#include "cfgprog/bbs_exports/mailbox_export.h"
#include "config/configuration.h"
#include "tests/cfgprog/bbs_exports/exporttest.h"

namespace {

using namespace exporttest;

class Maximus : public ::testing::Test {
 protected:
  Maximus() {
    node.cfg->MailBoxPath = node.Bbs();
    node.cfg->BbsDrive = "C:";
    node.cfg->BbsRoot = "/bbs";
  }
  std::string Export() {
    node.sink.reports.clear();
    MailboxExport(node.cfg.get(), mbxMaximus);
    return Read(node.Bbs("plxmarea.ctl"));
  }

  Node node;
};

// JAM areas, passthrough areas, number 0 and afExcludeBBS give no block. The Squish echo gets a
// Tag line, netmail gets Renum and Origin lines from MaxMsgs, DaysOld and MainAka, and an area
// without Desc shows its name.
TEST_F(Maximus, BlocksInListOrder) {
  TAreaRec* ger = node.Add("FIDO.GER", 12, 'S', 'E');
  ger->Desc = "Fido Germany";
  ger->ReadLevel = 10;
  ger->Path = "/bbs/MSG/FIDOGER";
  node.Add("JAMAREA", 2, 'J', 'E');
  node.Add("PASS", 3, 'P', 'E');
  node.Add("NONUMBER", 0, 'S', 'E');
  node.Add("PRIVATE", 4, 'S', 'E')->SetFlag(afExcludeBBS, true);
  TAreaRec* net = node.Add("NETMAIL", 1, 'N', 'N');
  net->Path = "/bbs/MSG/NET/";
  net->MaxMsgs = 200;
  net->DaysOld = 14;
  net->MainAka = {2, 240, 1, 0};
  net->Origin = "My node";
  node.Add("LOCAL", 5, 'N', 'L')->Path = "/srv/local";  // outside BbsRoot

  std::string ctl = Export();

  // The trailing slash of /bbs/MSG/NET/ is dropped, giving C:\MSG\NET.
  EXPECT_EQ(ctl,
            "\r\nMsgArea 12\r\n"
            "     ACS   PLXLevel10\r\n"
            "     Desc  Fido Germany\r\n"
            "     Style Squish Echo Pub Realname \r\n"
            "     Tag   FIDO.GER\r\n"
            "     Path C:\\MSG\\FIDOGER\r\n"
            "End MsgArea\r\n"
            "\r\nMsgArea 1\r\n"
            "     ACS   PLXLevel0\r\n"
            "     Desc  NETMAIL\r\n"
            "     Style *.MSG Net Pvt Realname \r\n"
            "     Path  C:\\MSG\\NET\r\n"
            "     Renum Max 200\r\n"
            "     Renum Days 14\r\n"
            "     Origin 2:240/1 . My node\r\n"
            "End MsgArea\r\n"
            "\r\nMsgArea 5\r\n"
            "     ACS   PLXLevel0\r\n"
            "     Desc  LOCAL\r\n"
            "     Style *.MSG Local Pub Pvt \r\n"
            "     Path  /srv/local\r\n"
            "End MsgArea\r\n");
  std::vector<std::string> texts = node.sink.Texts();
  std::vector<std::string> head(texts.begin(), texts.begin() + 5);
  EXPECT_EQ(head,
            (std::vector<std::string>{"Exporting the message areas to Maximus 3.0",
                                      "The area settings are written into a separate Ctl file",
                                      "that Maximus can include -> see MAX.CTL/MSGAREA.CTL", "",
                                      "Pellix writes PLXMAREA.CTL"}));
  EXPECT_EQ(texts.back(), "Mailbox export finished");
}

// The first run's file is kept as plxmarea.bak. The second file starts with the same ONE block,
// because ONE stays first in the list.
TEST_F(Maximus, SecondRunKeepsThePreviousFileAsBackup) {
  node.Add("ONE", 1, 'S', 'L')->Path = "/bbs/one";
  std::string first = Export();
  node.Add("TWO", 2, 'S', 'L')->Path = "/bbs/two";
  std::string second = Export();
  EXPECT_EQ(Read(node.Bbs("plxmarea.bak")), first);
  EXPECT_EQ(second.substr(0, first.size()), first);
  EXPECT_NE(second.find("MsgArea 2\r\n"), std::string::npos);
  EXPECT_TRUE(second.ends_with("End MsgArea\r\n"));
}

}  // namespace
