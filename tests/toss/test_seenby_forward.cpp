// What each downlink and the base receive, byte for byte: the SEEN-BY lines
// (order, spelling, wrapping), the PATH and which links get a copy at all,
// for SEEN-BY lists well formed and odd, with the area's SEEN-BY and PATH
// flags as they come and as a sysop may set them. The expected packets and
// texts were written by the forwarding as it stood before SEEN-BY and PATH
// were read into numbers; set PELLIX_RECORD_FIXTURES=1 to write them anew
// from the forwarding of this build (only after checking that a difference
// is wanted).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/toss/tossnode.h"
#include "toss/actions.h"

namespace {

using tossnode::A;
using tossnode::kJamArea;
using tossnode::kOwn;
using tossnode::kUplink;
using tossnode::Node;
using tossnode::WritePacket;

const std::string kFixtures = std::string(PELLIX_FIXTURES) + "/toss/seenby_forward/";

// The area's links beside the uplink: nodes of the own net and of nets
// before and after it, one already in most SEEN-BY lines (100/1), a node
// of the same net/node in another zone, a point of this system.
const std::vector<TNetAddr> kDownlinks = {{2, 240, 3, 0}, {2, 240, 4, 0}, {2, 240, 10, 0},
                                          {2, 100, 5, 0}, {2, 100, 1, 0}, {2, 250, 7, 0},
                                          {1, 240, 3, 0}, {2, 240, 1, 5}, {2, 5020, 999, 0}};

// The text between the origin line and the PATH line of each test message.
const std::vector<std::pair<std::string, std::string>> kTails = {
    {"plain", "SEEN-BY: 240/2\r\x01PATH: 240/2\r"},
    {"none", "\x01PATH: 240/2\r"},
    {"no-path", "SEEN-BY: 240/2\r"},
    {"long",
     "SEEN-BY: 100/1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24\r"
     "SEEN-BY: 100/25 26 27 28 240/2 5 6 7 8 9 11 12 13 14 15 16 17 18 19 20 21 22\r"
     "SEEN-BY: 240/23 24 250/1 2 3 4 5 6 8 9 300/1\r\x01PATH: 100/1 240/2\r"},
    {"at-width",
     "SEEN-BY: 100/1 240/2 11111 11112 11113 11114 11115 11116 11117 11118 11119\r"
     "\x01PATH: 240/2\r"},
    {"unsorted", "SEEN-BY: 250/1 240/2 100/7 240/10\r\x01PATH: 240/2\r"},
    {"leading-zeros", "SEEN-BY: 0100/01 0240/002\r\x01PATH: 240/2\r"},
    {"node-first", "SEEN-BY: 7 240/2\r\x01PATH: 240/2\r"},
    {"crlf", "SEEN-BY: 100/1 240/2\r\nSEEN-BY: 250/1\r\n\x01PATH: 240/2\r"},
    {"text-after", "SEEN-BY: 100/1 240/2\rtext 240/4 after it\r\x01PATH: 240/2\r"},
    {"no-blank", "SEEN-BY:100/1 240/2\r\x01PATH: 240/2\r"},
    {"empty-line", "SEEN-BY:\rSEEN-BY: 100/1 240/2\r\x01PATH: 240/2\r"},
    {"point-and-zone", "SEEN-BY: 2:240/2 240/2.1 65535/65535\r\x01PATH: 240/2\r"},
    {"second-origin", "SEEN-BY: 100/1\r * Origin: again (2:240/2)\rSEEN-BY: 240/2\r"},
    {"own-listed", "SEEN-BY: 240/1 240/2 240/3 240/4\r\x01PATH: 240/2\r"},
    {"bare", ""},
    {"one-long-line",
     "SEEN-BY: 100/1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 "
     "30 31 32 33 34 35 36 37 38 39 240/2 250/1 2 3 4 5 6 7 8 9 10\r\x01PATH: 240/2\r"},
    {"damaged", "SEEN-BY: 240/x 2/ /5 240/2 70000 99999999\t7\r\x01PATH: 240/2\r"},
    {"duplicates", "SEEN-BY: 240/2 2 240/2 100/1 1\r\x01PATH: 240/2\r"},
    {"control", "SEEN-BY: 240/2 \x02 9 \x01 11\r\x01PATH: 240/2\r"},
    {"path-full",
     "SEEN-BY: 240/2\r\x01PATH: 100/1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 "
     "23 24 2\r"},
    {"path-own-last", "SEEN-BY: 240/2\r\x01PATH: 240/2 1\r"},
    {"path-3d", "SEEN-BY: 240/2\r\x01PATH: 2:240/2 240/2.1\r"},
    {"two-paths", "SEEN-BY: 240/2\r\x01PATH: 100/1\r\x01PATH: 240/2\r"},
    {"path-before-seenby", "\x01PATH: 240/2\rSEEN-BY: 240/2\r"},
};

// The area flags a sysop may set on the SEEN-BY and PATH lines: not stored
// (the default), stored as they come, dropped on arrival and ours stored.
struct Variant {
  const char* Name;
  const char* AreaExtra;
};
const std::vector<Variant> kVariants = {
    {"default", ""}, {"imported", "Flags=96\n"}, {"killed", "Flags=99\n"}};

// One message with the given SEEN-BY and PATH tail and a fixed date.
std::unique_ptr<TMemMsg> EchoWithTail(const std::string& Subject, const std::string& Tail) {
  auto m = std::make_unique<TMemMsg>(0);
  m->Clear(mkEcho);
  m->SetFrom("Echo Writer");
  m->SetTo("All");
  m->SetSubject(Subject);
  m->SetOrig(kUplink);
  m->SetDest(kOwn);
  m->SetDate(TDateTime16{2026, 3, 14, 15, 9, 26});
  m->AppendLine(std::string("AREA:") + kJamArea);
  m->AppendLine("\x01MSGID: " + A(kUplink) + " " + StLocase(HexL(StrCRC(Subject))));
  m->AppendLine("Hello there");
  m->AppendLine("--- test");
  m->AppendLine(" * Origin: somewhere (" + A(kUplink) + ")");
  m->Cursor = m->TextEnd;
  m->InsertText(Tail);
  return m;
}

// The name of a link's expected packet body.
std::string FixtureName(const TNetAddr& a) {
  return std::to_string(a.Zone) + "_" + std::to_string(a.Net) + "_" + std::to_string(a.Node) + "_" +
         std::to_string(a.Point) + ".bin";
}

// The packets of the outbound by the link they go to: everything after the
// packet header (which holds the time it was made), packets in name order.
std::map<std::string, std::string> LinkPacketBodies(const Node& node) {
  std::map<std::string, std::string> bodies;
  for (const std::string& f : node.Files("out")) {
    std::string data = testutil::ReadFile(node.Path("out/" + f));
    TPktMsgBase pkt;
    pkt.SetPath(node.Path("out/" + f));
    TNetAddr dest{};
    if (data.size() < kPktHeaderSize || pkt.OpenBase() != 0) {
      ADD_FAILURE() << "unreadable link packet " << f;
      continue;
    }
    pkt.GetPktDest(dest);
    bodies[FixtureName(dest)] += data.substr(kPktHeaderSize);
  }
  return bodies;
}

// The texts of the base, each after its subject.
std::string StoredTexts(const Node& node) {
  std::string out;
  for (const auto& m : node.ReadArea(kJamArea))
    out += m->Subject + "\n" + std::string(m->Text()) + "\n";
  return out;
}

class SeenByForward : public testing::TestWithParam<Variant> {};

TEST_P(SeenByForward, EveryLinkAndTheBaseReceiveWhatTheyAlwaysReceived) {
  const std::string fixtures = kFixtures + GetParam().Name + "/";
  Node node;
  node.IniExtra = "[PLXFLAGS]\nSeenByDupeCheck=1\n";
  std::vector<TNetAddr> links = {kUplink};
  for (const TNetAddr& d : kDownlinks) {
    links.push_back(d);
    node.Links.push_back({d, "", ""});
  }
  node.Areas = {{"BADMAIL", 'N', 'B', {}, ""},
                {"DUPES", 'N', 'D', {}, ""},
                // A *.MSG area gives its texts back as they were stored.
                {kJamArea, 'N', 'E', links, GetParam().AreaExtra}};
  node.Save();
  std::vector<std::unique_ptr<TMemMsg>> msgs;
  std::vector<TMemMsg*> raw;
  for (const auto& [subject, tail] : kTails) {
    msgs.push_back(EchoWithTail(subject, tail));
    raw.push_back(msgs.back().get());
  }
  WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", raw);
  {
    cfgtest::ReportSink sink;
    TTossActions toss(0);
    ASSERT_EQ(toss.Status, csOk);
    toss.DoToss();
  }
  ASSERT_EQ(node.ReadArea(kJamArea).size(), kTails.size()) << node.Log();
  std::map<std::string, std::string> got = LinkPacketBodies(node);
  got["stored.txt"] = StoredTexts(node);

  const char* record = getenv("PELLIX_RECORD_FIXTURES");
  if (record && std::string(record) == "1") {
    std::filesystem::create_directories(fixtures);
    for (const auto& [name, body] : got) testutil::WriteFile(fixtures + name, body);
    GTEST_SKIP() << "recorded " << got.size() << " files";
  }
  std::map<std::string, std::string> want;
  for (const auto& e : std::filesystem::directory_iterator(fixtures))
    want[e.path().filename().string()] = testutil::ReadFile(e.path().string());
  ASSERT_FALSE(want.empty());
  for (const auto& [name, body] : want) {
    auto it = got.find(name);
    ASSERT_NE(it, got.end()) << "no packet for " << name;
    EXPECT_EQ(it->second, body) << name << " differs";
  }
  EXPECT_EQ(got.size(), want.size());
}

INSTANTIATE_TEST_SUITE_P(Flags, SeenByForward, testing::ValuesIn(kVariants), [](const auto& info) {
  std::string name = info.param.Name;
  std::erase(name, '-');
  return name;
});

}  // namespace
