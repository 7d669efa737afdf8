// Echomail through the real tosser: which area each inbound message ends in
// (its area, the bad area or the dupe area), which links are told, and the
// loop and duplicate checks on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dupedb/dupe_database.h"
#include "tests/toss/tossnode.h"
#include "toss/actions.h"
#include "toss/echomail.h"

namespace {

using tossnode::A;
using tossnode::Echo;
using tossnode::kDown3;
using tossnode::kDown4;
using tossnode::kJamArea;
using tossnode::kOwn;
using tossnode::kUplink;
using tossnode::Node;
using tossnode::WritePacket;

// "TAG:subject" of every message in every area of the node, sorted.
std::vector<std::string> Where(const Node& node) {
  std::vector<std::string> out;
  for (const tossnode::AreaDef& a : node.Areas)
    for (const auto& m : node.ReadArea(a.Tag)) out.push_back(a.Tag + ":" + m->Subject);
  // Sorted so that the comparison with a case's expected list does not depend on the order of
  // node.Areas or of the messages inside each base.
  std::sort(out.begin(), out.end());
  return out;
}

// The sink is declared before the tosser, so it is destroyed after it and spans the whole toss.
// The ASSERT_EQ here returns from Toss only, so the calling test still runs its checks after a
// failed start.
void Toss(Node& node) {
  cfgtest::ReportSink sink;
  TTossActions toss(0);
  ASSERT_EQ(toss.Status, csOk) << node.LastOutput;
  toss.DoToss();
}

// Drops whatever PATH kludge Echo wrote and appends only the given one, so the loop check sees
// exactly that path.
std::unique_ptr<TMemMsg> WithPath(const std::string& subject, const std::string& path) {
  auto m = Echo(kJamArea, subject);
  m->DeleteLines("\x01PATH:");
  m->AppendLine("\x01PATH: " + path);
  return m;
}

// One parameter of EchoChecks: Setup edits the node before its first Save, so its changes reach
// the configuration files. Where and Notices are then compared after a single toss.
struct EchoCase {
  const char* Name;
  std::function<void(Node&)> Setup;  // changes the lists and writes the inbound
  std::vector<std::string> Where;    // sorted
  std::string Notices;               // plsayerr.plx afterwards
};

// Lets gtest print a failing parameter by its Name rather than by the bytes of the struct and its
// std::function.
void PrintTo(const EchoCase& c, std::ostream* os) {
  *os << c.Name;
}

// Saves first, so any edits to Areas or IniExtra made by a case's Setup are written before the
// packet arrives. The vector keeps ownership; raw only borrows the messages for WritePacket.
void Send(Node& n, const TNetAddr& from, const std::string& pwd,
          const std::vector<std::unique_ptr<TMemMsg>>& msgs) {
  std::vector<TMemMsg*> raw;
  for (const auto& m : msgs) raw.push_back(m.get());
  n.Save();
  WritePacket(n.Dir("in"), from, kOwn, pwd, raw);
}

// A braced list cannot hold a unique_ptr, because initializer_list elements are const and cannot
// be moved from, so a single message is wrapped here instead.
std::vector<std::unique_ptr<TMemMsg>> One(std::unique_ptr<TMemMsg> m) {
  std::vector<std::unique_ptr<TMemMsg>> v;
  v.push_back(std::move(m));
  return v;
}

std::vector<EchoCase> Cases() {
  const std::string jam = kJamArea;
  return {
      {"a new message goes into its area",
       [](Node& n) { Send(n, kUplink, "UPLINK", One(Echo(kJamArea, "new"))); },
       {jam + ":new"},
       ""},
      {"an unknown area sends it to the bad area",
       [](Node& n) { Send(n, kUplink, "UPLINK", One(Echo("NO.SUCH.AREA", "lost"))); },
       {"BADMAIL:lost"},
       ""},
      {"a passive area sends it to the bad area",
       [](Node& n) {
         // 112 is 16 + 96. Set against Flags=96 (ImportSeenBy, ImportPath) below, 16 is the
         // passive bit.
         n.Areas[2].Extra = "Flags=112\n";  // Passive, ImportSeenBy, ImportPath
         Send(n, kUplink, "UPLINK", One(Echo(kJamArea, "passive")));
       },
       {"BADMAIL:passive"},
       ""},
      {"a link not connected, below the write level, goes to bad and is told",
       [](Node& n) {
         // kUplink (2:240/2, as the notice shows) is left out of the links. With Writelevel=20 it
         // may not join, so the message goes to BADMAIL and a NOT-LINKED notice is written.
         n.Areas[2].Links = {kDown3, kDown4};
         n.Areas[2].Extra = "Writelevel=20\n";
         Send(n, kUplink, "UPLINK", One(Echo(kJamArea, "unlinked")));
       },
       {"BADMAIL:unlinked"},
       "NOT-LINKED 2:240/2 \"PELLIX.JAM\"\r\n"},
      {"a link not connected but allowed to write connects itself",
       [](Node& n) {
         // Same missing link but no Writelevel: the message is stored in its area, and the
         // NOT-LINKED notice is still written.
         n.Areas[2].Links = {kDown3, kDown4};
         Send(n, kUplink, "UPLINK", One(Echo(kJamArea, "joined")));
       },
       {jam + ":joined"},
       "NOT-LINKED 2:240/2 \"PELLIX.JAM\"\r\n"},
      {"a read-only area takes nothing from a link that is not its uplink",
       [](Node& n) {
         // 608 is 512 + 96, so 512 is the ReadOnly bit.
         n.Areas[2].Extra = "Flags=608\n";  // ReadOnly, ImportSeenBy, ImportPath
         Send(n, kUplink, "UPLINK", One(Echo(kJamArea, "readonly")));
       },
       {"BADMAIL:readonly"},
       "READONLY 2:240/2 \"PELLIX.JAM\"\r\n"},
      {"a message older than DUPEDAYS is bad",
       [](Node& n) {
         // A date in 2001 lies far beyond ten days back, so the age check rejects the message.
         n.IniExtra = "DupeDays=10\n";
         auto m = Echo(kJamArea, "old");
         m->DateWritten = TDateTime16{2001, 5, 4, 12, 0, 0};
         Send(n, kUplink, "UPLINK", One(std::move(m)));
       },
       {"BADMAIL:old"},
       ""},
      {"the same message twice in one run: the second is a dupe",
       [](Node& n) {
         // Both copies share subject and MSGID, so the CRC key matches within the same run. The
         // dupe count of 1 is reported for the sender.
         n.IniExtra = "[PLXFLAGS]\nCRCDupeCheck=1\n";
         std::vector<std::unique_ptr<TMemMsg>> v;
         v.push_back(Echo(kJamArea, "twice"));
         v.push_back(Echo(kJamArea, "twice"));
         Send(n, kUplink, "UPLINK", v);
       },
       {"DUPES:twice", jam + ":twice"},
       "SEND-DUPES 2:240/2 \"1\"\r\n"},
      {"own address as a 2D word of PATH is a loop",
       [](Node& n) {
         // "1" after "240/2" is a 2D word that inherits net 240, giving 240/1, the node's own
         // address.
         n.IniExtra = "[PLXFLAGS]\nPathDupeCheck=1\n";
         Send(n, kUplink, "UPLINK", One(WithPath("loop", "240/2 1 5")));
       },
       {"DUPES:loop"},
       "SEND-DUPES 2:240/2 \"1\"\r\n"},
      {"a PATH whose node only resembles ours is no loop",
       [](Node& n) {
         n.IniExtra = "[PLXFLAGS]\nPathDupeCheck=1\n";
         // 241/1 has node 1 but net 241. In net 240 only nodes 11 and 2 follow, so no word
         // resolves to 240/1.
         Send(n, kUplink, "UPLINK", One(WithPath("noloop", "241/1 240/11 2")));
       },
       {jam + ":noloop"},
       ""},
  };
}

class EchoChecks : public ::testing::TestWithParam<EchoCase> {};

TEST_P(EchoChecks, EachMessageEndsWhereItShould) {
  Node node;
  GetParam().Setup(node);
  Toss(node);
  EXPECT_EQ(Where(node), GetParam().Where);
  EXPECT_EQ(node.Read("plsayerr.plx"), GetParam().Notices);
  EXPECT_TRUE(node.Files("in").empty());
}

// Turns each case name into a valid gtest parameter name, which allows only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Toss, EchoChecks, ::testing::ValuesIn(Cases()), [](const auto& info) {
  std::string name;
  for (char c : std::string(info.param.Name)) name += std::isalnum(c) ? c : '_';
  return name;
});

// The duplicate database outlives the first run, so the second toss finds the key it saved.
TEST(EchoStore, AMessageSeenInAnEarlierRunIsADupe) {
  Node node;
  node.IniExtra = "[PLXFLAGS]\nCRCDupeCheck=1\n";
  Send(node, kUplink, "UPLINK", One(Echo(kJamArea, "again")));
  Toss(node);
  Send(node, kUplink, "UPLINK", One(Echo(kJamArea, "again")));
  Toss(node);
  EXPECT_EQ(Where(node),
            (std::vector<std::string>{"DUPES:again", std::string(kJamArea) + ":again"}));
  // The dupe keeps the tag it was meant for, so BAD or a reader can tell.
  auto dupes = node.ReadArea("DUPES");
  ASSERT_EQ(dupes.size(), 1u);
  std::string orig;
  // The ORIGAREA kludge carries the tag the message was meant for.
  dupes[0]->GetKludge("\x01ORIGAREA:", orig);
  EXPECT_EQ(orig, kJamArea);
}

TEST(EchoStore, StoredMessageLosesItsAreaLineAndKeepsSeenByAndPath) {
  Node node;
  node.Areas[2].Extra = "Flags=96\n";  // ImportSeenBy, ImportPath
  Send(node, kUplink, "UPLINK", One(Echo(kJamArea, "stored")));
  Toss(node);
  auto msgs = node.ReadArea(kJamArea);
  ASSERT_EQ(msgs.size(), 1u);
  std::string text(msgs[0]->Text());
  EXPECT_EQ(text.find("AREA:"), std::string::npos);
  // The other two links and our own address join SEEN-BY; we join PATH.
  EXPECT_NE(text.find("SEEN-BY: 240/1 2 3 4"), std::string::npos) << text;
  EXPECT_NE(text.find("\x01PATH: 240/2 1"), std::string::npos) << text;
  EXPECT_TRUE(msgs[0]->TestFlag(maScanned));
}

// With BADMAIL erased there is nowhere to put the unknown-area message, so the inbound packet
// stays, renamed with the .nst extension.
TEST(EchoStore, WithoutABadAreaThePacketIsKept) {
  Node node;
  node.Areas.erase(node.Areas.begin());  // BADMAIL
  Send(node, kUplink, "UPLINK", One(Echo("NO.SUCH.AREA", "nowhere")));
  Toss(node);
  ASSERT_EQ(node.Files("in").size(), 1u);
  EXPECT_TRUE(node.Files("in")[0].ends_with(".nst"));
}

// A folder that takes the .jhr header's name keeps the JAM base from being created. The message is
// rewritten into a packet under work, with its AREA line kept.
TEST(EchoStore, AFailedStoreKeepsTheMessageWithItsAreaForTheSecondPass) {
  Node node;
  // A folder where the base's header file should be: the base cannot be made.
  std::filesystem::create_directories(node.AreaBase(kJamArea) + ".jhr");
  Send(node, kUplink, "UPLINK", One(Echo(kJamArea, "later")));
  Toss(node);
  EXPECT_TRUE(node.Files("in").empty());
  std::vector<std::string> local = node.Files("work");
  ASSERT_EQ(local.size(), 1u);
  TPktMsgBase pkt;
  pkt.SetPath(node.Path("work/" + local[0]));
  ASSERT_EQ(pkt.OpenBase(), 0);
  TMemMsg m(0);
  ASSERT_EQ(pkt.GetNextMsg(&m), 0);
  std::string tag;
  m.GetArea(tag);
  EXPECT_EQ(tag, kJamArea);
  EXPECT_EQ(m.Subject, "later");
}

// The same TTossActions runs DoToss twice. The second run has no dupes and adds no notice, so the
// file still holds only the first run's count.
TEST(EchoStore, EachTossTellsALinkOnlyItsOwnDupes) {
  Node node;
  node.IniExtra = "[PLXFLAGS]\nCRCDupeCheck=1\n";
  std::vector<std::unique_ptr<TMemMsg>> v;
  v.push_back(Echo(kJamArea, "d"));
  v.push_back(Echo(kJamArea, "d"));
  Send(node, kUplink, "UPLINK", v);
  cfgtest::ReportSink sink;
  TTossActions toss(0);
  ASSERT_EQ(toss.Status, csOk);
  toss.DoToss();
  Send(node, kUplink, "UPLINK", One(Echo(kJamArea, "fresh")));
  toss.DoToss();
  EXPECT_EQ(node.Read("plsayerr.plx"), "SEND-DUPES 2:240/2 \"1\"\r\n");
}

// ---- the loop check on its own ----

struct LoopCase {
  const char* Path;
  TNetAddr Sender;
  int32_t Result;
};

// The node is 2:240/1. A bare "240/1" from its own point 2:240/1.7 is new, because a point's first
// hop puts the boss into PATH. A second "1" word, any other sender, or the zone-qualified
// "2:240/1" makes a loop. "1:240/1" is in another zone, and "100/5 240/3" never names node 1.
TEST(EchoLoopCheck, OwnAddressInPathExceptOnceFromOwnPoint) {
  Node node;
  node.IniExtra = "[PLXFLAGS]\nPathDupeCheck=1\n";
  node.Save();
  cfgtest::ReportSink sink;
  TTossActions toss(0);
  ASSERT_EQ(toss.Status, csOk);
  const TNetAddr ownPoint{2, 240, 1, 7};
  const LoopCase cases[] = {
      {"240/1", ownPoint, dmNew},   {"240/1 1", ownPoint, dmLoop},   {"240/1", kUplink, dmLoop},
      {"240/2 1", kUplink, dmLoop}, {"240/2 11", kUplink, dmNew},    {"2:240/1", kUplink, dmLoop},
      {"1:240/1", kUplink, dmNew},  {"100/5 240/3", kUplink, dmNew},
  };
  for (const LoopCase& c : cases) {
    TLinkRec link;
    link.Addr = c.Sender;
    auto m = WithPath("p", c.Path);
    EXPECT_EQ(toss.CheckDupeMsg(nullptr, m.get(), &link), c.Result)
        << c.Path << " from " << A(c.Sender);
    // Each non-new result adds exactly one to the sender link's DupeCount.
    EXPECT_EQ(link.DupeCount, c.Result == dmNew ? 0u : 1u);
  }
}

TEST(EchoDupeKey, MsgIdAndSubjectWithTheSenderOrTheFirstLines) {
  testutil::TempDir dir;
  // Opens a fresh key file in the temporary folder; crcdone at the end closes it.
  crcinit(dir.path() + "/dupes.plx");
  auto a = Echo(kJamArea, "same");
  EXPECT_FALSE(CheckMsgDupe("AREA1", a.get()));
  EXPECT_TRUE(CheckMsgDupe("AREA1", a.get()));
  // Keys are kept per area, so the same message is new in AREA2.
  EXPECT_FALSE(CheckMsgDupe("AREA2", a.get()));
  // Another sender of the same MSGID and subject is another message.
  a->SetFrom("Someone Else");
  EXPECT_FALSE(CheckMsgDupe("AREA1", a.get()));
  // Without a MSGID the first three lines count, kludges included.
  auto b = Echo(kJamArea, "nomsgid", kUplink, "line one");
  b->DeleteLines("\x01MSGID:");
  EXPECT_FALSE(CheckMsgDupe("AREA1", b.get()));
  EXPECT_TRUE(CheckMsgDupe("AREA1", b.get()));
  auto c = Echo(kJamArea, "nomsgid", kUplink, "line two");
  c->DeleteLines("\x01MSGID:");
  EXPECT_FALSE(CheckMsgDupe("AREA1", c.get()));
  // A null message is never reported as a duplicate.
  EXPECT_FALSE(CheckMsgDupe("AREA1", nullptr));
  crcdone();
}

}  // namespace
