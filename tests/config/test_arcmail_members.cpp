// A packet added to a pending ArcMail archive never takes the place of a
// member of the same name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/archivers.h"
#include "config/configuration.h"
#include "config/links.h"
#include "msgbase/message.h"
#include "msgbase/packet.h"
#include "support/archive_type.h"
#include "tests/config/outtest.h"

namespace {

using outtest::Echo;
using outtest::Node;
namespace fs = std::filesystem;

constexpr TNetAddr kLink{2, 240, 100, 0};
const char kLinks[] = "[2:240/100]\nPacker=Z\n";

// Writes one echomail message into a packet of its own and queues it.
std::string QueuePacket(TLinkRec& Link, const std::string& Text) {
  auto m = Echo(Text);
  Link.OpenPacket(m.get(), TNetAddr{});
  Link.ClosePacket();
  // PackArcMail sets PktList to null once it has packed the list, so after a pack the list must be
  // created again before the next packet can be queued.
  if (!Link.PktList) Link.PktList = new TStringCollection(10, 10);
  std::string name = Link.PktName;
  Link.PktList->InsertStr(name);
  // Once its name is in PktList, the link no longer holds it, and the next QueuePacket call reads
  // the name of its own new packet.
  Link.PktName.clear();
  // Only the bare file name is returned, so the test can compare names and rename a packet within
  // the same folder.
  return fs::path(name).filename().string();
}

TEST(ArcMailMembersTest, SameNamedPacketIsRenamedBeforePacking) {
  Node node("[MAILER]\nMailer=BINKLEY\n", kLinks);
  TLinkRec* link = node.Link(kLink);
  std::string dir;
  link->OutboundDir(node.cfg->OutboundStyle(), node.cfg->Outbound, dir);
  std::string first = QueuePacket(*link, "first message");
  link->PackArcMail(dir);
  ASSERT_EQ(link->PktList, nullptr);
  std::string second = QueuePacket(*link, "second message");
  // The names of one run count on; a later run may name its packet as an
  // earlier one was named.
  ASSERT_NE(first, second);
  // The second packet is renamed to the first packet's name, and its list entry is replaced with
  // that path. The second pack then meets a member of the same name in the pending archive.
  fs::path queued = *link->PktList->StrAt(0);
  fs::rename(queued, queued.parent_path() / first);
  link->PktList->FreeAll();
  link->PktList->InsertStr((queued.parent_path() / first).string());
  link->PackArcMail(dir);
  ASSERT_EQ(link->PktList, nullptr);

  std::vector<fs::path> archives;
  // Every file in the outbound folder except the .flo file counts as an archive. Exactly one means
  // the second pack added to the archive of the first rather than starting another.
  for (const auto& e : fs::directory_iterator(node.Out()))
    if (e.path().extension() != ".flo") archives.push_back(e.path());
  ASSERT_EQ(archives.size(), 1u);
  std::vector<std::string> members;
  ASSERT_TRUE(ArchiveMembers(archives[0].string(), members));
  // Two members show that the same-named packet was added beside the first member and did not
  // replace it.
  ASSERT_EQ(members.size(), 2u);
  ASSERT_EQ(UnpackArchive(archives[0].string(), node.dir.Path("check/")), 0);
  std::string texts;
  for (const auto& e : fs::directory_iterator(node.dir.Path("check"))) {
    TPktMsgBase pkt;
    pkt.SetPath(e.path().string());
    ASSERT_EQ(pkt.OpenBase(), 0);
    TMemMsg msg(0);
    while (pkt.ReadNextMsg(msg)) texts += std::string(msg.Text());
  }
  EXPECT_NE(texts.find("first message"), std::string::npos);
  EXPECT_NE(texts.find("second message"), std::string::npos);
}

TEST(ArcMailMembersTest, UnreadableArchiveKeepsThePackets) {
  Node node("[MAILER]\nMailer=BINKLEY\n", kLinks);
  TLinkRec* link = node.Link(kLink);
  std::string dir;
  link->OutboundDir(node.cfg->OutboundStyle(), node.cfg->Outbound, dir);
  QueuePacket(*link, "first message");
  link->PackArcMail(dir);
  ASSERT_EQ(link->PktList, nullptr);
  // The Extract command of the zip packer, the link's Packer=Z, is set in both packer tables to
  // "false", which exits with failure. The pending archive can then not be read.
  node.cfg->DosPackers[atZip - 1].Extract = "false %a %p";
  node.cfg->WinPackers[atZip - 1].Extract = "false %a %p";
  std::string second = QueuePacket(*link, "second message");
  link->PackArcMail(dir);
  // The failed pack leaves the packet queued in PktList and its file in tmpout, so no mail is
  // lost.
  ASSERT_NE(link->PktList, nullptr);
  EXPECT_EQ(link->PktList->Count(), 1);
  EXPECT_TRUE(fs::exists(node.dir.Path("tmpout/" + second)));
}

}  // namespace
