// Echomail tossed by plx32, judged by programs that are not ours: packets
// that crashmail's crashwrite wrote go into JAM, Squish and *.MSG areas, and
// the npm package fidonet-jam reads each stored JAM message equal to its
// packet, with our SEEN-BY and PATH.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "msgbase/formats/jam.h"
#include "tests/toss/crashmail_downlink.h"
#include "tests/toss/tossnode.h"
#include "utils/strings.h"

namespace {

using nlohmann::json;
using tossnode::kJamArea;
using tossnode::kMsgArea;
using tossnode::kSquishArea;
using tossnode::Node;

// Turns each byte into two lowercase hex digits, so text can be compared with the fields of the
// JAM dump byte for byte, whatever its encoding. For example the two characters "24" give "3234",
// and an empty view gives an empty string.
std::string Hex(std::string_view bytes) {
  std::string out;
  char buf[3];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

// The body of a packet message as a reader shows it: no AREA line, no
// kludges, LF line ends.
std::string Body(std::string_view text) {
  std::string out;
  // Splits at CR only and ends each kept line with LF. A last line without a CR is kept too. Any
  // line that starts with "AREA:" or with byte 1 is dropped, wherever it stands:
  // "AREA:X\r\x01MSGID: 1\rHi\r" leaves "Hi\n".
  for (size_t pos = 0; pos < text.size();) {
    size_t cr = text.find('\r', pos);
    size_t end = cr == std::string_view::npos ? text.size() : cr;
    std::string_view line = text.substr(pos, end - pos);
    if (!line.starts_with("AREA:") && !line.starts_with('\x01')) (out += line) += '\n';
    // Steps past the CR. When no CR is left, pos goes beyond the size and the loop ends.
    pos = end + 1;
  }
  return out;
}

// Collects the data of every subfield whose LoID equals Id, in the dump's order. No match gives an
// empty vector, so comparing with a one-element vector catches both a missing subfield and a
// duplicate.
std::vector<std::string> Subfields(const json& msg, int id) {
  std::vector<std::string> out;
  for (const auto& sf : msg["subfields"])
    if (sf["LoID"] == id) out.push_back(sf["data"].get<std::string>());
  return out;
}

// Each test gets a new Node. SetUp saves its configuration before any packet is written. Write
// then leaves packets in the inbound for a later TOSS.
class EchoPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testutil::HaveProgram("crashwrite")) << "scripts/bootstrap installs crashmail";
    // Areas from index 2 on get Flags=96; the first two keep their defaults.
    for (size_t i = 2; i < node.Areas.size(); ++i) node.Areas[i].Extra = "Flags=96\n";
    node.IniExtra = "MaxFilesOpen=100\n";
    // Save comes last, so the written configuration holds both changes above.
    node.Save();
  }

  // crashwrite writes one echomail for Area from the point 2:240/2.5 in a
  // packet of the uplink; the message as the packet holds it.
  std::unique_ptr<TMemMsg> Write(const std::string& Area, int N) {
    // Each N gets a folder of its own, so the packet crashwrite writes there is the only entry
    // found below.
    std::string dir = node.Path("cw" + std::to_string(N));
    std::filesystem::create_directories(dir);
    std::string text = node.Path("text" + std::to_string(N));
    // The text and subject carry bytes above 127, so the comparisons after the toss show whether
    // those bytes pass through unchanged.
    testutil::WriteFile(text, "Gr\x81\xe1 aus K\x94ln, Nachricht " + std::to_string(N) +
                                  "\n\xB0\xB1\xB2 zweite Zeile\n");
    std::string subject = "Ein langer Betreff \x84\x94\x81 mit vielen Worten, Nummer " +
                          std::to_string(N) + " und noch mehr";
    auto r = testutil::Run({"crashwrite",
                            "DIR",
                            dir,
                            "FROMNAME",
                            "J\x94rg Sch\x84"
                            "fer",
                            "FROMADDR",
                            "2:240/2.5",
                            "TONAME",
                            "All",
                            "TOADDR",
                            "2:240/1",
                            "SUBJECT",
                            subject,
                            "AREA",
                            Area,
                            "ORIGIN",
                            "Punkt \x8e",
                            "TEXT",
                            text,
                            "PKTFROMADDR",
                            "2:240/2",
                            "PKTTOADDR",
                            "2:240/1",
                            "PASSWORD",
                            "UPLINK"});
    // EXPECT rather than ASSERT: the output is shown and the test goes on to the packet read
    // below.
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::string pkt;
    for (const auto& e : std::filesystem::directory_iterator(dir)) pkt = e.path().string();
    // The message is read back from the packet itself, so later comparisons use exactly what
    // crashwrite wrote, date and kludges included.
    TPktMsgBase in;
    in.SetPath(pkt);
    EXPECT_EQ(in.OpenBase(), 0);
    auto m = std::make_unique<TMemMsg>(0);
    EXPECT_EQ(in.GetNextMsg(m.get()), 0);
    in.CloseBase();
    // The packet moves into the node's inbound only after the base is closed. It gets a name by N,
    // so the three packets don't collide.
    std::filesystem::rename(pkt, node.Dir("in") + "cw" + std::to_string(N) + ".pkt");
    return m;
  }

  Node node;
};

TEST_F(EchoPeers, CrashwritePacketsLandInEveryKindOfBaseAsWritten) {
  const char* areas[] = {kJamArea, kSquishArea, kMsgArea};
  std::vector<std::unique_ptr<TMemMsg>> sent;
  // Message i goes to area i: JAM, then Squish, then *.MSG. sent[0] is therefore the JAM message
  // that is dumped below.
  for (int i = 0; i < 3; ++i) sent.push_back(Write(areas[i], i));
  auto r = node.Run({"TOSS"});
  // Only bit 0x2 of the exit code is tested; other bits may be set.
  EXPECT_EQ(r.exit_code & 0x2, 0x2) << node.LastOutput;
  // An empty inbound shows that all three packets were taken, none set aside.
  EXPECT_TRUE(node.Files("in").empty()) << node.LastOutput;

  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(areas[i]);
    auto stored = node.ReadArea(areas[i]);
    ASSERT_EQ(stored.size(), 1u) << node.LastOutput;
    const TMemMsg& s = *stored[0];
    EXPECT_EQ(s.From, sent[i]->From);
    EXPECT_EQ(s.To, sent[i]->To);
    EXPECT_EQ(s.Subject, sent[i]->Subject);
    TDateTime16 date = sent[i]->DateWritten;
    if (areas[i] == kSquishArea) date.Second &= ~1;  // Squish keeps DOS dates: 2-second steps
    EXPECT_EQ(s.DateWritten, date);
    std::string text(s.Text());
    // The first line of the body is longer than 20 characters, so the excerpt holds no line end.
    // It matches whether the base stores CR or LF.
    EXPECT_NE(text.find(Body(sent[i]->Text()).substr(0, 20)), std::string::npos) << text;
    // The trailing CR makes the match exact: a longer SEEN-BY list would not contain this string.
    EXPECT_NE(text.find("SEEN-BY: 240/1 3 4\r"), std::string::npos) << text;
    EXPECT_NE(text.find("\x01PATH: 240/1\r"), std::string::npos) << text;
  }

  // fidonet-jam reads the JAM message as the packet had it, plus our lines.
  std::string script = std::string(PELLIX_SOURCE_DIR) + "/tests/js/dump-jam.js";
  auto dump = testutil::Run({"node", script, node.AreaBase(kJamArea)});
  ASSERT_EQ(dump.exit_code, 0) << dump.output;
  // Parsing without exceptions turns bad output into a discarded value, so the ASSERT below fails
  // with the dump in view.
  json j = json::parse(dump.output, nullptr, false);
  ASSERT_FALSE(j.is_discarded());
  ASSERT_EQ(j["messages"].size(), 1u);
  const json& got = j["messages"][0];
  const json& d = got["decoded"];
  const TMemMsg& want = *sent[0];
  EXPECT_EQ(d["from"], Hex(want.From));
  EXPECT_EQ(d["to"], Hex(want.To));
  EXPECT_EQ(d["subj"], Hex(want.Subject));
  const TDateTime16& w = want.DateWritten;
  // The stored date must match the packet's to the second, as six numbers.
  EXPECT_EQ(got["origTime"], json::array({w.Year, w.Month, w.Day, w.Hour, w.Minute, w.Second}));
  std::string msgid;
  sent[0]->GetKludge("\x01MSGID:", msgid);
  EXPECT_EQ(d["msgid"], Hex(msgid));
  // Unlike the 20-character excerpt above, the whole body must match exactly.
  EXPECT_EQ(got["text"], Hex(Body(want.Text())));
  // In JAM, SEEN-BY and PATH appear as subfields here, and exactly one of each is required.
  EXPECT_EQ(Subfields(got, jsfSeenBy2D), std::vector<std::string>{Hex("240/1 3 4")});
  EXPECT_EQ(Subfields(got, jsfPath2D), std::vector<std::string>{Hex("240/1")});
}

TEST_F(EchoPeers, CrashmailAsDownlinkTossesWhatWeForwarded) {
  ASSERT_TRUE(testutil::HaveProgram("crashmail"));
  auto a = tossnode::Echo(kJamArea, "Forwarded \x84\x94\x81", tossnode::kUplink,
                          "Text \xB0\xB1\xB2 for the links");
  auto b = tossnode::Echo(kJamArea, "Second one", tossnode::kUplink, "more text");
  // Both messages go in one packet from the uplink, with its password.
  tossnode::WritePacket(node.Dir("in"), tossnode::kUplink, tossnode::kOwn, "UPLINK",
                        {a.get(), b.get()});
  auto r = node.Run({"TOSS"});
  ASSERT_EQ(r.exit_code & 0x2, 0x2) << node.LastOutput;

  // The packets of the downlink 2:240/3 go to its inbound.
  tossnode::CrashmailDownlink down;
  // Exactly one packet for the downlink must come out of the toss.
  ASSERT_EQ(down.TakePackets(node), 1) << node.LastOutput;
  std::string log = down.Toss();
  auto got = Node::ReadBase('N', down.Area());
  ASSERT_EQ(got.size(), 2u) << log;

  const TMemMsg* sent[] = {a.get(), b.get()};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const TMemMsg& g = *got[i];
    const TMemMsg& w = *sent[i];
    EXPECT_EQ(g.From, w.From);
    EXPECT_EQ(g.To, w.To);
    EXPECT_EQ(g.Subject, w.Subject);
    // Only year and minute of the date are compared.
    EXPECT_EQ(g.DateWritten.Year, w.DateWritten.Year);
    EXPECT_EQ(g.DateWritten.Minute, w.DateWritten.Minute);
    // The original text without its AREA line; SEEN-BY gains us and the
    // downlinks, PATH gains us (and crashmail itself).
    std::string want(w.Text());
    // Everything up to and including the first CR is dropped, which removes the AREA line.
    want = want.substr(want.find('\r') + 1);
    size_t seen = want.find("SEEN-BY: 240/2\r");
    ASSERT_NE(seen, std::string::npos);
    // 15 is the length of "SEEN-BY: 240/2\r": 9 + 5 + 1.
    want.replace(seen, 15, "SEEN-BY: 240/1 2 3 4\r");
    size_t path = want.find("\x01PATH: 240/2\r");
    ASSERT_NE(path, std::string::npos);
    want.replace(path, 14, "\x01PATH: 240/2 1 3\r");
    EXPECT_EQ(std::string(g.Text()), want);
  }
}

// A node in two zones whose area has no address of its own: each message
// carries in PATH the node's address of the zone it came from, as the
// downlink stores it.
TEST_F(EchoPeers, PathShowsTheAddressOfTheSendersZone) {
  ASSERT_TRUE(testutil::HaveProgram("crashmail"));
  const TNetAddr zone1Link{1, 100, 2, 0};
  node.Links.push_back({zone1Link, "ZONE1", ""});
  // Area 2 gets no address of its own and gains the zone-1 link, so the address used in PATH must
  // come from the sender's zone.
  node.Areas[2].OwnAka = false;
  node.Areas[2].Links.push_back(zone1Link);
  node.Save();
  // Save has rewritten pellix.ini, so the second address is spliced in afterwards. 16 is the
  // length of "MainAka=2:240/1\n", which is replaced by itself plus Aka=1:100/1.
  std::string ini = node.Read("pellix.ini");
  ini.replace(ini.find("MainAka=2:240/1\n"), 16, "MainAka=2:240/1\nAka=1:100/1\n");
  node.Write("pellix.ini", ini);

  struct Case {
    TNetAddr From, PktTo;
    std::string Pwd, Subject, Path;
  };
  // Each case names the PATH the downlink must store. The zone-1 message shows 100/2 and then the
  // node's zone-1 address 100/1.
  const Case cases[] = {
      {zone1Link, {1, 100, 1, 0}, "ZONE1", "from zone 1", "\x01PATH: 100/2 1 240/3\r"},
      {tossnode::kUplink, tossnode::kOwn, "UPLINK", "from zone 2", "\x01PATH: 240/2 1 3\r"},
  };
  for (const Case& c : cases) {
    auto m = tossnode::Echo(kJamArea, c.Subject, c.From);
    tossnode::WritePacket(node.Dir("in"), c.From, c.PktTo, c.Pwd, {m.get()});
  }
  ASSERT_EQ(node.Run({"TOSS"}).exit_code & 0x2, 0x2) << node.LastOutput;
  tossnode::CrashmailDownlink down;
  ASSERT_EQ(down.TakePackets(node), 1) << node.LastOutput;
  std::string log = down.Toss();
  std::map<std::string, std::string> texts;
  // Texts are keyed by subject, so the order in which the downlink stores them doesn't matter. The
  // size check catches a subject seen twice.
  for (const auto& m : Node::ReadBase('N', down.Area())) texts[m->Subject] = m->Text();
  ASSERT_EQ(texts.size(), 2u) << log;
  for (const Case& c : cases)
    EXPECT_NE(texts[c.Subject].find(c.Path), std::string::npos) << texts[c.Subject];
}

}  // namespace
