// Forwarding echomail to the links of an area: a passive link gets none, and
// a copy that cannot be written is sent by the next run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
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
  for (const tossnode::OutMsg& m : tossnode::Outbound(node))
    if (m.To == Dest) out.push_back(m.Subject);
  return out;
}

// A passive link (Passive=1, or %PAUSE) takes no echomail: nothing waits in
// its packets for a %RESUME, while the other link gets its copy.
TEST(EchoForward, APassiveLinkGetsNoEchomail) {
  Node node;
  node.Links[2].Extra += "Passive=1\n";
  TossOne(node, "first");
  TossOne(node, "second");
  EXPECT_TRUE(SentTo(node, kDown4).empty());
  EXPECT_EQ(SentTo(node, tossnode::kDown3), (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(node.Files("in").empty());
  EXPECT_EQ(node.ReadArea(kJamArea).size(), 2u);
}

TEST(EchoForward, ACopyThatCannotBeWrittenIsSentByTheNextRun) {
  Node node;
  // The outbound becomes a file after the start: no link packet can be made in it.
  TossOne(node, "unsent", [&node] {
    std::filesystem::remove_all(node.Path("out"));
    node.Write("out", "not a folder");
  });
  // The run stops before the message is stored; the packet waits as it came.
  std::vector<std::string> in = node.Files("in");
  ASSERT_EQ(in.size(), 1u);
  EXPECT_TRUE(in[0].ends_with(".pkt")) << in[0];
  EXPECT_TRUE(node.ReadArea(kJamArea).empty());

  // With room again, the next run stores it once and sends every copy once.
  std::filesystem::remove(node.Path("out"));
  std::filesystem::create_directories(node.Path("out"));
  {
    cfgtest::ReportSink sink;
    TTossActions toss(0);
    ASSERT_EQ(toss.Status, csOk);
    toss.DoToss();
  }
  EXPECT_TRUE(node.Files("in").empty());
  EXPECT_EQ(node.ReadArea(kJamArea).size(), 1u);
  EXPECT_EQ(SentTo(node, kDown4), std::vector<std::string>{"unsent"});
  EXPECT_EQ(SentTo(node, tossnode::kDown3), std::vector<std::string>{"unsent"});
}

// Without a Mainaka the area's own address is the node's main one: the
// links see it in SEEN-BY and PATH, and the sysop's empty setting stays empty.
TEST(EchoForward, AnAreaWithoutItsOwnAddressUsesTheMainAddress) {
  Node node;
  node.Areas[2].OwnAka = false;
  TossOne(node, "no aka");
  std::vector<tossnode::OutMsg> out = tossnode::Outbound(node);
  ASSERT_EQ(out.size(), 2u);
  for (const tossnode::OutMsg& m : out) {
    EXPECT_NE(m.Text.find("\rSEEN-BY: 240/1 2 3 4\r"), std::string::npos) << m.Text;
    EXPECT_NE(m.Text.find("\x01PATH: 240/2 1\r"), std::string::npos) << m.Text;
  }
  std::string ini = node.Read("plxarea.ini");
  std::string jam = ini.substr(ini.find(std::string("[") + kJamArea + "]"));
  jam = jam.substr(0, jam.find("\n[", 1));
  EXPECT_EQ(jam.find("Mainaka=2"), std::string::npos) << jam;
}

TEST(EchoForward, ALinkPacketNeverTakesTheNameOfAPacketInAnotherCase) {
  Node node;
  node.Save();
  auto m = Echo(kJamArea, "named");
  WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", {m.get()});
  // Link packets are named from the clock on: those names are taken, in
  // upper case, by packets of another program.
  auto now = static_cast<uint32_t>(platform::Env::Default()->NowMicros() / 1000000);
  std::vector<std::string> theirs;
  for (uint32_t v = now - 2; v < now + 64; ++v) {
    theirs.push_back(HexL(v) + ".PKT");
    node.Write("out/" + theirs.back(), "theirs");
  }
  {
    cfgtest::ReportSink sink;
    TTossActions toss(0);
    ASSERT_EQ(toss.Status, csOk);
    toss.DoToss();
  }
  std::set<std::string> lower;
  for (const std::string& f : node.Files("out"))
    EXPECT_TRUE(lower.insert(StLocase(f)).second) << "two packets named " << f;
  for (const std::string& f : theirs) EXPECT_EQ(node.Read("out/" + f), "theirs") << f;
  EXPECT_EQ(SentTo(node, kDown4), std::vector<std::string>{"named"});
  EXPECT_EQ(SentTo(node, tossnode::kDown3), std::vector<std::string>{"named"});
}

TEST(EchoForward, LinkPacketsGoIntoTheOutboundSpelledInAnotherCase) {
  Node node;
  node.Save();
  // The configuration names ".../out/"; on disk the folder is "OUT".
  std::filesystem::rename(node.Path("out"), node.Path("OUT"));
  auto m = Echo(kJamArea, "spelled");
  WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", {m.get()});
  {
    cfgtest::ReportSink sink;
    TTossActions toss(0);
    ASSERT_EQ(toss.Status, csOk);
    toss.DoToss();
  }
  EXPECT_TRUE(node.Files("in").empty());
  EXPECT_EQ(node.Files("OUT").size(), 2u);
  EXPECT_EQ(node.ReadArea(kJamArea).size(), 1u);
}

// An area whose base type names no base (B, as the configuration program
// offers it) keeps its mail in a local packet, run after run, while the other
// areas are stored and the runs go on; once its base type is corrected, the
// next run stores what waited.
TEST(EchoForward, AnAreaWithoutABaseKeepsItsMailAndTheOthersGoOn) {
  Node node;
  node.Areas.push_back({"NOBASE.ECHO", 'B', 'E', {kUplink, tossnode::kDown3}, ""});
  node.Save();
  auto toss = [&node](const std::string& Subject) {
    auto good = Echo(kJamArea, Subject);
    auto kept = Echo("NOBASE.ECHO", Subject);
    WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", {good.get(), kept.get()});
    cfgtest::ReportSink sink;
    TTossActions t(0);
    ASSERT_EQ(t.Status, csOk);
    t.DoToss();
    EXPECT_EQ(t.AbortFlag, 0);
    EXPECT_TRUE(sink.HasContaining("unknown area basetyp =B with path "));
  };
  toss("one");
  toss("two");
  EXPECT_TRUE(node.Files("in").empty());
  EXPECT_EQ(node.ReadArea(kJamArea).size(), 2u);
  // Each copy went to the area's other link once.
  std::vector<std::string> sent;
  for (const tossnode::OutMsg& m : tossnode::Outbound(node))
    if (m.To == tossnode::kDown3 && m.Text.find("AREA:NOBASE.ECHO") != std::string::npos)
      sent.push_back(m.Subject);
  EXPECT_EQ(sent, (std::vector<std::string>{"one", "two"}));

  std::string areas = node.Read("plxarea.ini");
  areas.replace(areas.find("Basetyp=B"), 9, "Basetyp=J");
  node.Write("plxarea.ini", areas);
  node.Areas.back().BaseTyp = 'J';
  {
    cfgtest::ReportSink sink;
    TTossActions t(0);
    ASSERT_EQ(t.Status, csOk);
    t.DoToss();
  }
  std::vector<std::string> stored;
  for (const auto& m : node.ReadArea("NOBASE.ECHO")) stored.push_back(m->Subject);
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
