// Two Pellix nodes, each with its own binkd on 127.0.0.1, run a node's whole
// mail cycle between them: echomail and netmail written at A are scanned,
// packed into ArcMail, polled over binkd, unpacked and tossed at B; B's reply
// comes back the same way; nothing stays behind and nothing goes twice.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/toss/two_nodes.h"

namespace {

using binkdtest::Binkd;
using binkdtest::kBinkd;
using nlohmann::json;
using twonodes::A;
using twonodes::kEchoArea;
using twonodes::PellixNode;

constexpr TNetAddr kA{2, 240, 1, 0};
constexpr TNetAddr kB{2, 240, 2, 0};

// Each byte becomes two lower-case hex digits, high nibble first; for example, "A" (0x41) gives
// "41". The JAM dump below is compared in this form.
std::string Hex(std::string_view Bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : Bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

class TwoNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kBinkd)) GTEST_SKIP() << "binkd is not installed";
    a.AddLink(kB);
    b.AddLink(kA);
    a.Areas.push_back({kEchoArea, 'J', 'E', {kB}, ""});
    b.Areas.push_back({kEchoArea, 'J', 'E', {kA}, ""});
    a.SaveNode();
    b.SaveNode();
    portA = binkdtest::FreePort();
    portB = binkdtest::FreePort();
    // Two FreePort calls in a row can return the same port because nothing binds between them, so
    // distinct ports are asserted.
    ASSERT_NE(portA, portB);
    cfgA = a.Binkd(portA, {{A(kB), "127.0.0.1:" + std::to_string(portB)}});
    cfgB = b.Binkd(portB, {{A(kA), "127.0.0.1:" + std::to_string(portA)}});
  }

  // From's mail goes to To: From's binkd calls To's, which serves.
  void Poll(PellixNode& From, const std::string& FromCfg, PellixNode& To, const std::string& ToCfg,
            int ToPort) {
    // To's binkd serves (-s) while this object is in scope. From's binkd polls only once it
    // listens, with up to 20 to wait.
    Binkd server({kBinkd, "-s", "-q", ToCfg});
    ASSERT_TRUE(binkdtest::WaitListening(ToPort, 20)) << To.BinkdLog();
    EXPECT_EQ(binkdtest::Poll(FromCfg), 0) << From.BinkdLog();
  }

  PellixNode a{kA};
  PellixNode b{kB};
  int portA = 0, portB = 0;
  std::string cfgA, cfgB;
};

TEST_F(TwoNodes, MailCycleOverBinkd) {
  a.WriteEcho("Hello from A", "Echomail written at node A");
  a.WriteNetmail("Netmail to B", kB, "Sysop 2:240/2", "Netmail written at node A");
  // One run tosses, scans and packs. The elArcMail bit of the exit code shows that ArcMail was
  // packed, and the outbound must then hold it.
  auto r = a.Plx({"TOSS", "SCAN", "PACK"});
  EXPECT_EQ(r.exit_code & elArcMail, elArcMail) << a.LastOutput;
  ASSERT_FALSE(a.OutboundLeft().empty()) << a.LastOutput;

  Poll(a, cfgA, b, cfgB, portB);
  EXPECT_TRUE(a.OutboundLeft().empty()) << testing::PrintToString(a.OutboundLeft());
  // Both messages arrive at B in a single received file.
  ASSERT_EQ(b.Received().size(), 1u) << b.BinkdLog();

  r = b.Plx({"TOSS"});
  // Both bits must be set, showing that B tossed netmail and echomail. The received file must be
  // gone from its inbound.
  EXPECT_EQ(r.exit_code & (elNetmail | elEchomail), elNetmail | elEchomail) << b.LastOutput;
  EXPECT_TRUE(b.Received().empty()) << b.LastOutput;
  // The echomail, once, read by fidonet-jam.
  std::string script = std::string(PELLIX_SOURCE_DIR) + "/tests/js/dump-jam.js";
  auto dump = testutil::Run({"node", script, b.AreaBase(kEchoArea)});
  ASSERT_EQ(dump.exit_code, 0) << dump.output;
  // Parsing with exceptions off gives a discarded value on bad output instead of throwing, so the
  // assert can print the output.
  json j = json::parse(dump.output, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << dump.output;
  ASSERT_EQ(j["messages"].size(), 1u) << dump.output;
  EXPECT_EQ(j["messages"][0]["decoded"]["subj"], Hex("Hello from A"));
  // The text holds more than the body line, so it is searched rather than compared.
  EXPECT_NE(j["messages"][0]["text"].get<std::string>().find(Hex("Echomail written at node A")),
            std::string::npos);
  // The netmail, in B's netmail folder.
  auto netmail = b.ReadNetmail();
  ASSERT_EQ(netmail.size(), 1u) << b.LastOutput;
  EXPECT_EQ(netmail[0]->Subject, "Netmail to B");
  EXPECT_EQ(netmail[0]->To, "Sysop 2:240/2");
  EXPECT_NE(std::string(netmail[0]->Text()).find("Netmail written at node A"), std::string::npos);

  // The reply goes back the same way.
  b.WriteNetmail("Re: Netmail to B", kA, "Sysop 2:240/1", "The reply from node B");
  r = b.Plx({"PACK"});
  EXPECT_EQ(r.exit_code & elArcMail, elArcMail) << b.LastOutput;
  Poll(b, cfgB, a, cfgA, portA);
  EXPECT_TRUE(b.OutboundLeft().empty()) << testing::PrintToString(b.OutboundLeft());
  r = a.Plx({"TOSS"});
  EXPECT_EQ(r.exit_code & elNetmail, elNetmail) << a.LastOutput;
  std::vector<std::string> atA = a.NetmailSubjects();
  // Counting the subject shows that the reply arrived once, not twice.
  EXPECT_EQ(std::count(atA.begin(), atA.end(), "Re: Netmail to B"), 1) << a.LastOutput;

  // A second cycle finds nothing to send.
  r = a.Plx({"TOSS", "SCAN", "PACK"});
  // The second cycle packs nothing on either node, and a further poll delivers nothing new. B
  // still holds one echo message and one netmail, so nothing was stored twice.
  EXPECT_EQ(r.exit_code & elArcMail, 0) << a.LastOutput;
  r = b.Plx({"TOSS", "SCAN", "PACK"});
  EXPECT_EQ(r.exit_code & elArcMail, 0) << b.LastOutput;
  EXPECT_TRUE(a.OutboundLeft().empty()) << testing::PrintToString(a.OutboundLeft());
  EXPECT_TRUE(b.OutboundLeft().empty()) << testing::PrintToString(b.OutboundLeft());
  Poll(a, cfgA, b, cfgB, portB);
  EXPECT_TRUE(b.Received().empty()) << b.BinkdLog();
  EXPECT_EQ(b.ReadArea(kEchoArea).size(), 1u);
  std::vector<std::string> atB = b.NetmailSubjects();
  EXPECT_EQ(std::count(atB.begin(), atB.end(), "Netmail to B"), 1);
}

}  // namespace

namespace {

// The subjects of every packet in the archives of Dir.
std::vector<std::string> SubjectsInArchives(const std::string& Dir) {
  // Every archive of Dir is unzipped (-o overwrites) into one temporary folder. Each file there
  // that opens as a packet gives its subjects. Sorting makes the result independent of packet and
  // archive order.
  std::vector<std::string> out;
  testutil::TempDir unpacked;
  for (const auto& e : std::filesystem::directory_iterator(Dir)) {
    auto r = testutil::Run({"unzip", "-qq", "-o", e.path().string(), "-d", unpacked.path()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
  }
  for (const auto& e : std::filesystem::directory_iterator(unpacked.path())) {
    TPktMsgBase pkt;
    pkt.SetPath(e.path().string());
    if (pkt.OpenBase() != 0) continue;
    TMemMsg m(0);
    while (pkt.GetNextMsg(&m) == 0) out.push_back(m.Subject);
    pkt.CloseBase();
  }
  std::sort(out.begin(), out.end());
  return out;
}

// What a node forwards reaches a node link and a point of its own, each
// polling it with a plain binkd.
TEST(ForwardOverBinkd, NodeLinkAndPointGetEveryForwardedMessage) {
  if (!std::filesystem::exists(kBinkd)) GTEST_SKIP() << "binkd is not installed";
  // The point 2:240/1.7 belongs to A. A has uplink B (password UP), the downlink 2:240/3 and that
  // point, all linked to the echo area.
  const TNetAddr down{2, 240, 3, 0}, point{2, 240, 1, 7};
  PellixNode a{kA};
  a.Links.push_back({kB, "UP", ""});
  a.AddLink(down);
  a.AddLink(point);
  a.Areas.push_back({kEchoArea, 'J', 'E', {kB, down, point}, ""});
  a.SaveNode();
  std::vector<std::unique_ptr<TMemMsg>> echoes;
  std::vector<TMemMsg*> msgs;
  for (const char* s : {"first", "second", "third"}) {
    echoes.push_back(tossnode::Echo(kEchoArea, s, kB));
    msgs.push_back(echoes.back().get());
  }
  // Three echoes from B, in a packet with B's password UP, reach A's inbound. Tossing them must
  // pack ArcMail for the links.
  tossnode::WritePacket(a.Dir("in"), kB, kA, "UP", msgs);
  auto r = a.Plx({"TOSS"});
  EXPECT_EQ(r.exit_code & elArcMail, elArcMail) << a.LastOutput;

  int port = binkdtest::FreePort();
  // The "-" entries give down and point no host, so A's binkd only serves them when they call.
  std::string cfgA = a.Binkd(port, {{A(down), "-"}, {A(point), "-"}});
  Binkd server({kBinkd, "-s", "-q", cfgA});
  ASSERT_TRUE(binkdtest::WaitListening(port, 20)) << a.BinkdLog();
  const std::vector<std::string> expected = {"first", "second", "third"};
  for (const TNetAddr& who : {down, point}) {
    SCOPED_TRACE(A(who));
    testutil::TempDir dir;
    std::string cfg = binkdtest::BinkdConfig(dir.path(), "binkd", dir.path() + "/out",
                                             dir.path() + "/in", A(who), binkdtest::FreePort(),
                                             {{A(kA), "127.0.0.1:" + std::to_string(port)}});
    // Each link polls A once (-p, -P) with its own plain binkd configuration in a temporary
    // folder, with up to 60 seconds to finish.
    Binkd poll({kBinkd, "-p", "-q", "-P", A(kA) + "@fidonet", cfg});
    EXPECT_EQ(poll.Wait(60 * binkdtest::kSecond), 0)
        << testutil::ReadFile(dir.path() + "/binkd.log");
    // Every link must receive all three subjects, each once.
    EXPECT_EQ(SubjectsInArchives(dir.path() + "/in"), expected)
        << testutil::ReadFile(dir.path() + "/binkd.log");
  }
  // After both polls nothing stays in A's outbound.
  EXPECT_TRUE(a.OutboundLeft().empty()) << testing::PrintToString(a.OutboundLeft());
}

}  // namespace
