// Forwarding echomail to the links of an area: a link on hold keeps its
// copy, and a copy that cannot be written keeps the inbound packet.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/toss/tossnode.h"
#include "toss/actions.h"

namespace {

using tossnode::Echo;
using tossnode::kDown4;
using tossnode::kJamArea;
using tossnode::kOwn;
using tossnode::kUplink;
using tossnode::Node;
using tossnode::WritePacket;

// BeforeToss runs between the start-up and the toss.
void TossOne(Node& node, const std::string& Subject, const std::function<void()>& BeforeToss = {}) {
  node.Save();
  auto m = Echo(kJamArea, Subject);
  WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", {m.get()});
  cfgtest::ReportSink sink;
  TTossActions toss(0);
  ASSERT_EQ(toss.Status, csOk);
  if (BeforeToss) BeforeToss();
  toss.DoToss();
}

// Subjects of the messages in the outbound packets to Dest.
std::vector<std::string> SentTo(const Node& node, const TNetAddr& Dest) {
  std::vector<std::string> out;
  for (const std::string& f : node.Files("out")) {
    TPktMsgBase pkt;
    pkt.SetPath(node.Path("out/" + f));
    if (pkt.OpenBase() != 0) continue;
    TNetAddr dest{};
    pkt.GetPktDest(dest);
    if (!(dest == Dest)) continue;
    TMemMsg m(0);
    while (pkt.GetNextMsg(&m) == 0) out.push_back(m.Subject);
  }
  return out;
}

TEST(EchoForward, ALinkOnHoldKeepsItsEchomail) {
  Node node;
  node.Links[2].Extra += "Passive=1\n";
  TossOne(node, "held");
  EXPECT_EQ(SentTo(node, kDown4), std::vector<std::string>{"held"});
  EXPECT_TRUE(node.Files("in").empty());
  ASSERT_EQ(node.ReadArea(kJamArea).size(), 1u);
}

TEST(EchoForward, ACopyThatCannotBeWrittenKeepsTheInboundPacket) {
  Node node;
  // The outbound becomes a file after the start: no link packet can be made in it.
  TossOne(node, "unsent", [&node] {
    std::filesystem::remove_all(node.Path("out"));
    node.Write("out", "not a folder");
  });
  std::vector<std::string> in = node.Files("in");
  ASSERT_EQ(in.size(), 1u);
  EXPECT_TRUE(in[0].ends_with(".nst")) << in[0];
}

}  // namespace
