// binkd as the real mailer: node A packs a packet for its link B into
// ArcMail and lists it in B's flow file; A's binkd sends it to B's binkd on
// 127.0.0.1; B's inbound then holds the archive, which unpacks to the same
// packet.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/archivers.h"
#include "config/configuration.h"
#include "config/links.h"
#include "platform/env.h"
#include "tests/common/binkd.h"
#include "tests/common/testutil.h"
#include "tests/config/outtest.h"

namespace {

using outtest::Echo;
using outtest::Node;
using namespace binkdtest;
namespace fs = std::filesystem;

constexpr TNetAddr kB{2, 240, 2, 0};

TEST(BinkdPeerTest, ArcMailReachesTheOtherNodeAndUnpacksToTheSamePacket) {
  if (!fs::exists(kBinkd)) GTEST_SKIP() << "binkd is not installed";
  Node a("[MAILER]\nMailer=BINKLEY\n", "[2:240/2]\nSysop=Node B\nPacker=Z\nPktPwd=pkt\n");
  ASSERT_EQ(a.cfg->Status, csOk);
  testutil::TempDir b;
  fs::create_directories(b.path() + "/out");

  // A gets a message for its link B: into B's packet, packed, listed.
  TLinkRec* link = a.Link(kB);
  ASSERT_NE(link, nullptr);
  auto msg = Echo("Hello node B", 3000);
  link->OpenPacket(msg.get(), TNetAddr{});
  link->ClosePacket();
  std::string packet = testutil::ReadFile(link->PktName);
  ASSERT_GT(packet.size(), 3000u);
  link->PktList = new TStringCollection(10, 10);
  link->PktList->InsertStr(link->PktName);
  std::string dir;
  link->OutboundDir(a.cfg->OutboundStyle(), a.cfg->Outbound, dir);
  link->PackArcMail(dir);
  ASSERT_EQ(link->PktList, nullptr);
  std::vector<std::string> archives;
  for (const auto& e : fs::directory_iterator(a.Out()))
    if (e.path().extension() != ".flo") archives.push_back(e.path().filename().string());
  ASSERT_EQ(archives.size(), 1u);
  ASSERT_EQ(a.dir.Read("out/00f00002.flo"), "#" + a.Out(archives[0]) + "\n");

  int portA = FreePort(), portB = FreePort();
  ASSERT_NE(portA, portB);
  std::string cfgB = BinkdConfig(b.path(), "binkd", b.path() + "/out", b.path() + "/in", "2:240/2",
                                 portB, {{"2:240/1", "-"}});
  std::string cfgA =
      BinkdConfig(a.dir.Path("binkd"), "binkd", a.Out(), a.dir.Path("binkd/in"), "2:240/1", portA,
                  {{"2:240/2", "127.0.0.1:" + std::to_string(portB)}});
  Binkd server({kBinkd, "-s", "-q", cfgB});
  ASSERT_TRUE(WaitListening(portB, 20)) << testutil::ReadFile(b.path() + "/binkd.log");
  // A calls B, sends what its outbound holds for B, and ends.
  EXPECT_EQ(Poll(cfgA), 0) << testutil::ReadFile(a.dir.Path("binkd/binkd.log"));

  std::string received = b.path() + "/in/" + archives[0];
  ASSERT_TRUE(fs::exists(received)) << testutil::ReadFile(b.path() + "/binkd.log");
  // binkd truncated the sent archive, as the "#" line asked.
  EXPECT_EQ(fs::file_size(a.Out(archives[0])), 0u);
  ASSERT_EQ(UnpackArchive(received, b.path() + "/tmp/"), 0);
  std::string unpacked = b.path() + "/tmp/" + fs::path(link->PktName).filename().string();
  EXPECT_TRUE(testutil::ReadFile(unpacked) == packet);
}

}  // namespace
