// A link asks the area manager of its node for an area over binkd: node B's
// sysop sends a connect request to node A, A's plx32 MGR connects B, and the
// next echomail of that area at A reaches B, with the reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/toss/two_nodes.h"

namespace {

using binkdtest::Binkd;
using binkdtest::kBinkd;
using twonodes::A;
using twonodes::kEchoArea;
using twonodes::PellixNode;

constexpr TNetAddr kA{2, 240, 1, 0};
constexpr TNetAddr kB{2, 240, 2, 0};

class AreaManagerOverBinkd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kBinkd)) GTEST_SKIP() << "binkd is not installed";
    // A keeps B's manager password as BPWD, the same word B's request passes to WriteNetmail
    // below; without it A's MGR has no password to match.
    a.AddLink(kB);
    a.Links.back().Extra += "mgrpwd=BPWD\ngroup=*\n";
    b.AddLink(kA);
    // A's copy of the area starts with no links, so B can only get its echomail through the
    // connect; B's copy already lists A.
    a.Areas.push_back({kEchoArea, 'J', 'E', {}, ""});
    b.Areas.push_back({kEchoArea, 'J', 'E', {kA}, ""});
    a.SaveNode();
    b.SaveNode();
    // The two ports must differ, because each node's binkd listens on its own port and maps the
    // other's address to the other's port.
    portA = binkdtest::FreePort();
    portB = binkdtest::FreePort();
    ASSERT_NE(portA, portB);
    cfgA = a.Binkd(portA, {{A(kB), "127.0.0.1:" + std::to_string(portB)}});
    cfgB = b.Binkd(portB, {{A(kA), "127.0.0.1:" + std::to_string(portA)}});
  }
  // Starts the receiving node's binkd as a server, waits until its port listens, then polls it
  // once from the sending node's config.
  void Poll(PellixNode& From, const std::string& FromCfg, const std::string& ToCfg, int ToPort) {
    Binkd server({kBinkd, "-s", "-q", ToCfg});
    ASSERT_TRUE(binkdtest::WaitListening(ToPort, 20));
    EXPECT_EQ(binkdtest::Poll(FromCfg), 0) << From.BinkdLog();
  }
  PellixNode a{kA};
  PellixNode b{kB};
  int portA = 0, portB = 0;
  std::string cfgA, cfgB;
};

TEST_F(AreaManagerOverBinkd, ALinkConnectsAnAreaAndGetsItsNextEchomail) {
  b.WriteNetmail("BPWD", kA, "AreaFix", std::string("+") + kEchoArea);
  ASSERT_GE(b.Plx({"PACK"}).exit_code, 0) << b.LastOutput;
  Poll(b, cfgB, cfgA, portA);
  ASSERT_FALSE(a.Received().empty()) << a.BinkdLog();

  // TOSS first takes the received request into A's netmail, then MGR answers it and adds B to the
  // area's links.
  ASSERT_GE(a.Plx({"TOSS", "-NoZip"}).exit_code, 0) << a.LastOutput;
  ASSERT_EQ(a.Plx({"MGR"}).exit_code, 0) << a.LastOutput;
  std::string areas = a.Read("plxarea.ini");
  EXPECT_NE(areas.find("Link=2:240/2"), std::string::npos) << areas;

  // Written only after the connect, so its arrival at B shows the new link at work.
  a.WriteEcho("After the connect", "The first echomail B gets");
  ASSERT_GE(a.Plx({"SCAN", "PACK"}).exit_code, 0) << a.LastOutput;
  Poll(a, cfgA, cfgB, portB);
  ASSERT_GE(b.Plx({"TOSS"}).exit_code, 0) << b.LastOutput;
  auto echo = b.ReadArea(kEchoArea);
  ASSERT_EQ(echo.size(), 1u) << b.LastOutput;
  EXPECT_EQ(echo[0]->Subject, "After the connect");
  // The reply to B's sysop must name the area followed by dots and say it was connected.
  bool answered = false;
  for (const auto& m : b.ReadNetmail())
    answered |=
        m->To == "Sysop 2:240/2" &&
        std::string(m->Text()).find(std::string(kEchoArea) + " ....") != std::string::npos &&
        std::string(m->Text()).find("connected") != std::string::npos;
  EXPECT_TRUE(answered);
}

}  // namespace
