// A netmail from this system to a link, written into a *.MSG netmail folder,
// is exported unchanged by crashmail's SCAN.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "config/links.h"
#include "msgbase/message.h"
#include "msgbase/open_base.h"
#include "msgbase/packet.h"
#include "tests/config/outtest.h"
#include "tests/msgbase/crashmail_node.h"

namespace {

using outtest::Node;

TEST(SendNetmailCrashmail, CrashmailExportsTheNetmailToTheLink) {
  crashnode::Node crash;
  // The link section gives 2:240/5 a sysop name, the AKA 2:240/1 to send from and MsgMailStatus=C.
  Node node("", "[2:240/5]\nSysop=Link Sysop\nUseAka=2:240/1\nMsgMailStatus=C\n");
  ASSERT_EQ(node.cfg->Status, csOk);
  CloseMsgBase(node.cfg->NetmailBase);
  // The configuration's netmail base is swapped for crashmail's *.MSG folder, so SendNetmail
  // writes where SCAN reads.
  node.cfg->NetmailBase = OpenMsgBase('N', crash.Dir() + "/netmail", 0);
  ASSERT_NE(node.cfg->NetmailBase, nullptr);
  {
    // crashmail never exports 1.msg, the high-water mark of other programs.
    TMemMsg mark(0);
    mark.Clear(mkNet);
    mark.Attr = maSent;
    // Writing this sent message first makes the link's netmail 2.msg, which is read back below.
    ASSERT_EQ(node.cfg->NetmailBase->WriteMsg(&mark), 0);
  }
  TLinkRec* link = node.Link(crashnode::kLink);
  ASSERT_NE(link, nullptr);
  // The empty receiver name becomes the link's Sysop, as the assertions on the exported copy show.
  link->SendNetmail("Pellix Robot", "", "Wichtige Mitteilung", "Your ArcMail waits.");
  // Closed before the folder is read again and before crashmail runs on it.
  CloseMsgBase(node.cfg->NetmailBase);
  TMemMsg written(0);
  {
    TAbsMsgBase* folder = OpenMsgBase('N', crash.Dir() + "/netmail", 0);
    ASSERT_NE(folder, nullptr);
    folder->SeekMsg(2);
    ASSERT_EQ(folder->ReadMsg(&written), 0);
    CloseMsgBase(folder);
  }

  crash.Run("SCAN");
  std::vector<std::unique_ptr<TMemMsg>> exported;
  // Every outbound packet is read; one that cannot be opened is skipped, and each message gets a
  // fresh TMemMsg owned by exported.
  for (const std::string& name : crash.OutboundPackets()) {
    TPktMsgBase pkt;
    pkt.SetPath(name);
    if (pkt.OpenBase() != 0) continue;
    for (auto m = std::make_unique<TMemMsg>(0); pkt.ReadNextMsg(*m);
         m = std::make_unique<TMemMsg>(0))
      exported.push_back(std::move(m));
  }
  // On failure crashmail's last output shows what SCAN did.
  ASSERT_EQ(exported.size(), 1u) << crash.LastOutput();
  const TMemMsg& got = *exported[0];
  EXPECT_EQ(got.From, "Pellix Robot");
  EXPECT_EQ(got.To, "Link Sysop");
  EXPECT_EQ(got.Subject, "Wichtige Mitteilung");
  EXPECT_EQ(got.OrigAddr, crashnode::kOwn);
  EXPECT_EQ(got.DestAddr, crashnode::kLink);
  EXPECT_TRUE(got.Attr & maPrivate);
  EXPECT_TRUE(got.Attr & maCrash);
  // crashmail adds only its Via line after the text we wrote.
  std::string text(got.Text());
  // The exported text must begin with exactly the text read back from 2.msg; only the 16
  // characters that follow are compared, which reach into the Via line.
  ASSERT_EQ(text.substr(0, written.Text().size()), written.Text());
  EXPECT_EQ(text.substr(written.Text().size(), 16), "\x01Via 2:240/1 @20");
  EXPECT_NE(text.find("\x01MSGID: 2:240/1 "), std::string::npos);
  EXPECT_NE(text.find("\x01INTL 2:240/5 2:240/1\r"), std::string::npos);
  EXPECT_NE(text.find("\rYour ArcMail waits.\r"), std::string::npos);
}

}  // namespace
