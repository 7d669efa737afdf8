// The packet-level checks of the toss, watched through a tosser whose stores
// are recorded: what each kind of inbound packet leads to, which packets are
// erased and which are kept under which extension, and who is told.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/toss/recording_toss.h"
#include "tests/toss/tossnode.h"

namespace {

using tossnode::A;
using tossnode::Echo;
using tossnode::kDown3;
using tossnode::kJamArea;
using tossnode::kOwn;
using tossnode::kStranger;
using tossnode::kUplink;
using tossnode::Netmail;
using tossnode::Node;
using tossnode::RecordingToss;
using tossnode::WritePacket;

// Collects the extension of each file node.Files returns for the folder, in that order, so a case
// can name the packets left behind by the extension they were kept under (".pwd", ".dst", ".xxx",
// ".bad", ".nst"); an empty vector means the folder was emptied.
std::vector<std::string> Extensions(const Node& node, const std::string& folder) {
  std::vector<std::string> exts;
  for (const std::string& f : node.Files(folder))
    exts.push_back(std::filesystem::path(f).extension().string());
  return exts;
}

// Cuts a file to Size bytes.
void CutFile(const std::string& Name, size_t Size) {
  // resize_file truncates when Size is below the current length, so the cases below pass a size
  // taken from file_size to drop the packet's tail.
  std::filesystem::resize_file(Name, Size);
}

// One row of the parameterised test: Setup writes the inbound packets, and the other fields give
// what a single toss of them must leave behind.
struct PacketCase {
  const char* Name;
  // Writes the inbound packets of the case into the node.
  std::function<void(Node&)> Setup;
  // Compared whole against RecordingToss::Stored, so a missing, extra or reordered store fails;
  // entries read "echo:AREA:subject", "net:subject", "bad:subject" or "dupe:subject".
  std::vector<std::string> Stored;       // in order
  std::vector<std::string> LeftInbound;  // extensions of the files left in the inbound
  // Each entry is a prefix of the notice at the same index, and the counts must match.
  std::vector<std::string> Notices;
  const char* SysopLine;  // a part of a sysop line, or nullptr
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const PacketCase& c, std::ostream* os) {
  *os << c.Name;
}

std::vector<PacketCase> Cases() {
  // Defaults the sender to the uplink and the area to the JAM area, so most cases only give a
  // subject.
  auto echo = [](const std::string& subject, const TNetAddr& from = kUplink) {
    return Echo(kJamArea, subject, from);
  };
  return {
      {"right password is tossed and erased",
       [&](Node& n) {
         auto m = echo("one");
         // The packet comes from the uplink to the own address with the uplink's password
         // "UPLINK", which is the baseline every other case varies.
         WritePacket(n.Dir("in"), kUplink, kOwn, "UPLINK", {m.get()});
       },
       {"echo:PELLIX.JAM:one"},
       {},
       {},
       nullptr},
      {"password in other letter case matches",
       [&](Node& n) {
         auto m = echo("case");
         // Same packet as the first case, but the password's letters differ only in case; it must
         // still be accepted.
         WritePacket(n.Dir("in"), kUplink, kOwn, "uPlInK", {m.get()});
       },
       {"echo:PELLIX.JAM:case"},
       {},
       {},
       nullptr},
      {"crashwrite echomail from a point of the uplink with its password",
       [&](Node& n) {
         // ASSERT_TRUE inside the lambda only returns from Setup, so without crashwrite no packet
         // is written and the expectations below fail.
         ASSERT_TRUE(testutil::HaveProgram("crashwrite"));
         // The message's origin is the point 2:240/2.7, while the packet's origin is its boss
         // 2:240/2 with the password in lower case; the text and the sender name carry bytes above
         // 127.
         tossnode::Crashwrite(
             n.Dir("in"),
             "Gr\x81\xe1"
             "e aus dem Netz\n",
             {"FROMNAME", "J\x94rg", "FROMADDR", "2:240/2.7", "TOADDR", "2:240/1", "PKTFROMADDR",
              "2:240/2", "SUBJECT", "crashwritten", "AREA", kJamArea, "PASSWORD", "uplink"});
       },
       {"echo:PELLIX.JAM:crashwritten"},
       {},
       {},
       nullptr},
      {"crashwrite netmail with a wrong password is kept as pwd",
       [&](Node& n) {
         ASSERT_TRUE(testutil::HaveProgram("crashwrite"));
         // "UPLINX" differs from the uplink's password by one letter; this netmail packet must get
         // the same ".pwd" handling and notice prefix as the echomail case that follows.
         tossnode::Crashwrite(
             n.Dir("in"), "text\n",
             {"FROMADDR", "2:240/2", "TOADDR", "2:240/1", "SUBJECT", "pw", "PASSWORD", "UPLINX"});
       },
       {},
       {".pwd"},
       {"2:240/2 1 "},
       nullptr},
      {"wrong password is kept as pwd and the link told",
       [&](Node& n) {
         auto m = echo("pw");
         WritePacket(n.Dir("in"), kUplink, kOwn, "WRONG", {m.get()});
       },
       {},
       {".pwd"},
       {"2:240/2 1 "},
       "Wrong packet password from 2:240/2"},
      {"packet for another node is kept as dst",
       [&](Node& n) {
         auto m = echo("dst");
         // The destination 2:240/77 is not one of the node's addresses, so the packet is kept as
         // ".dst" and the notice names both addresses.
         WritePacket(n.Dir("in"), kUplink, TNetAddr{2, 240, 77, 0}, "UPLINK", {m.get()});
       },
       {},
       {".dst"},
       {"2:240/2 10 from: 2:240/2 -> to: 2:240/77"},
       "Bad packet: not addressed to us"},
      {"unknown sender with echomail is refused as xxx",
       [&](Node& n) {
         auto m = echo("stranger", kStranger);
         // An empty password and a sender that is no link: echomail is refused as a whole, and no
         // notice is sent.
         WritePacket(n.Dir("in"), kStranger, kOwn, "", {m.get()});
       },
       {},
       {".xxx"},
       {},
       nullptr},
      {"unknown sender with two netmails is tossed",
       [&](Node& n) {
         auto a = Netmail("n1", kStranger);
         auto b = Netmail("n2", kStranger);
         // Netmail from an unknown sender is still tossed, both messages in packet order.
         WritePacket(n.Dir("in"), kStranger, kOwn, "", {a.get(), b.get()});
       },
       {"net:n1", "net:n2"},
       {},
       {},
       nullptr},
      {"unknown sender with 30 netmails: 26 stored, the rest kept as xxx",
       [&](Node& n) {
         // msgs owns the messages and ptrs holds the raw pointers that WritePacket takes, so msgs
         // must outlive the call.
         std::vector<std::unique_ptr<TMemMsg>> msgs;
         std::vector<TMemMsg*> ptrs;
         for (int i = 1; i <= 30; ++i) {
           msgs.push_back(Netmail("n" + std::to_string(i), kStranger));
           ptrs.push_back(msgs.back().get());
         }
         WritePacket(n.Dir("in"), kStranger, kOwn, "", ptrs);
       },
       [] {
         // Invoked at once so the expected list "net:n1" to "net:n26" is built in place; the
         // remaining four messages stay in the packet kept as ".xxx".
         std::vector<std::string> s;
         for (int i = 1; i <= 26; ++i) s.push_back("net:n" + std::to_string(i));
         return s;
       }(),
       {".xxx"},
       {},
       nullptr},
      {"a packet of 40 bytes is erased unread",
       [&](Node& n) {
         // A 40-byte file of 'x' under a ".pkt" name is deleted without being parsed: nothing is
         // stored, nothing is left, and no one is told.
         ASSERT_TRUE(testutil::WriteFile(n.Path("in/tiny.pkt"), std::string(40, 'x')));
       },
       {},
       {},
       {},
       nullptr},
      {"a packet cut inside its second message is kept as bad",
       [&](Node& n) {
         auto a = echo("first");
         auto b = echo("second");
         std::string p = WritePacket(n.Dir("in"), kUplink, kOwn, "UPLINK", {a.get(), b.get()});
         // Dropping 30 bytes removes the closing zero word and the end of the second message's
         // text. The first message is stored normally, the second goes to the bad area, and the
         // packet is kept as ".bad".
         CutFile(p, std::filesystem::file_size(p) - 30);
       },
       {"echo:PELLIX.JAM:first", "bad:second"},
       {".bad"},
       {},
       "read error in packet"},
      {"a packet cut inside a message header is kept as bad",
       [&](Node& n) {
         auto a = echo("whole");
         std::string p = WritePacket(n.Dir("in"), kUplink, kOwn, "UPLINK", {a.get()});
         // A second packed header begun but not finished.
         std::string bytes = testutil::ReadFile(p);
         // The two bytes removed are the packet's closing zero word, so the appended bytes follow
         // the first message directly.
         bytes.resize(bytes.size() - 2);
         bytes += std::string("\x02\x00\x01\x00", 4);
         ASSERT_TRUE(testutil::WriteFile(p, bytes));
       },
       {"echo:PELLIX.JAM:whole"},
       {".bad"},
       {},
       nullptr},
      {"an unknown area goes to the bad area",
       [&](Node& n) {
         // The area tag is not configured, so the message is stored in the bad area and the packet
         // is still erased.
         auto m = Echo("NO.SUCH.AREA", "lost");
         WritePacket(n.Dir("in"), kUplink, kOwn, "UPLINK", {m.get()});
       },
       {"bad:lost"},
       {},
       {},
       nullptr},
      {"a dupe goes to the dupe area",
       [&](Node& n) {
         // The subject matches the entry put into toss.Dupes before the toss, so the message is
         // taken as a dupe and the sending link gets a notice.
         auto m = echo("seen before");
         WritePacket(n.Dir("in"), kUplink, kOwn, "UPLINK", {m.get()});
       },
       {"dupe:seen before"},
       {},
       {"2:240/2 6 1"},
       "1 dupes from 2:240/2"},
  };
}

class PacketChecks : public ::testing::TestWithParam<PacketCase> {};

// Each case gets a fresh node: its configuration is saved, Setup writes the packets, then one toss
// runs.
TEST_P(PacketChecks, EachPacketEndsAsItShould) {
  const PacketCase& c = GetParam();
  Node node;
  node.Save();
  c.Setup(node);
  cfgtest::ReportSink sink;
  RecordingToss toss;
  ASSERT_EQ(toss.Status, 0);
  // Dupes is set after construction and before DoToss, so only the subject "seen before" counts as
  // seen.
  toss.Dupes = {"seen before"};
  toss.DoToss();
  EXPECT_EQ(toss.Stored, c.Stored);
  EXPECT_EQ(Extensions(node, "in"), c.LeftInbound);
  // The counts are compared first; the loop below stops at the shorter list, so a missing notice
  // is reported without indexing past either end.
  EXPECT_EQ(toss.Notices.size(), c.Notices.size());
  for (size_t i = 0; i < c.Notices.size() && i < toss.Notices.size(); ++i)
    EXPECT_EQ(toss.Notices[i].rfind(c.Notices[i], 0), 0u) << toss.Notices[i];
  // A null SysopLine skips the check; it does not assert that no sysop line was written.
  if (c.SysopLine) {
    EXPECT_TRUE(toss.SysopLineContains(c.SysopLine)) << c.SysopLine;
  }
}

// gtest accepts only letters, digits and '_' in test names, so every other character becomes '_'.
// For example, "a dupe goes to the dupe area" becomes "a_dupe_goes_to_the_dupe_area".
INSTANTIATE_TEST_SUITE_P(Toss, PacketChecks, ::testing::ValuesIn(Cases()), [](const auto& info) {
  std::string n;
  for (char ch : std::string(info.param.Name))
    n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
});

// ---- behaviour across several packets and passes ----

class PacketToss : public ::testing::Test {
 protected:
  // Saves the default configuration; tests that change IniExtra, Links or Areas call Save again
  // before writing packets.
  void SetUp() override { node.Save(); }
  Node node;
};

TEST_F(PacketToss, UnsecureEchomailIsKeptAsXxx) {
  auto m = Echo(kJamArea, "unsec");
  // The password is right, but the packet lies in the unsecure folder, where echomail is not
  // tossed and the packet is kept as ".xxx".
  WritePacket(node.Dir("unsec"), kUplink, kOwn, "UPLINK", {m.get()});
  cfgtest::ReportSink sink;
  RecordingToss toss;
  toss.DoToss();
  EXPECT_TRUE(toss.Stored.empty());
  EXPECT_EQ(Extensions(node, "unsec"), std::vector<std::string>{".xxx"});
}

TEST_F(PacketToss, APacketWithAMessageStoredNowhereIsKept) {
  auto a = Echo(kJamArea, "a");
  auto b = Echo(kJamArea, "b");
  WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", {a.get(), b.get()});
  cfgtest::ReportSink sink;
  RecordingToss toss;
  // With StoreOk false every store attempt is still recorded (hence two entries) but fails, so the
  // packet is kept as ".nst" and both the report and the sysop line say so.
  toss.StoreOk = false;
  toss.DoToss();
  EXPECT_EQ(toss.Stored.size(), 2u);
  EXPECT_EQ(Extensions(node, "in"), std::vector<std::string>{".nst"});
  EXPECT_TRUE(sink.HasContaining("messages not stored"));
  EXPECT_TRUE(toss.SysopLineContains("messages not stored"));
}

TEST_F(PacketToss, UnknownOriginIsToldNobodyButTheSysop) {
  node.IniExtra = "[PLXFLAGS]\nStrictAkaCheck=1\n";
  node.Save();
  auto m = Netmail("hello", kStranger);
  WritePacket(node.Dir("in"), kStranger, kOwn, "", {m.get()});
  cfgtest::ReportSink sink;
  RecordingToss toss;
  toss.DoToss();
  EXPECT_EQ(toss.Stored, std::vector<std::string>{"net:hello"});
  EXPECT_TRUE(toss.Notices.empty()) << toss.Notices[0];
  EXPECT_TRUE(toss.SysopLineContains("Bad packet: unknown link from: 2:240/99"));
}

TEST_F(PacketToss, EchoAkaNoticeGoesOnlyToTheSendingLinkAboutItsOwnMessage) {
  const TNetAddr zone1{1, 240, 2, 0};
  node.Links.push_back({zone1, "", "SendErrMsg=1\n"});
  // Turns on the aka check that produces the notice expected below.
  node.Areas[2].Extra = "Flags=104\n";  // ImportSeenBy, ImportPath, CheckAka
  node.Save();
  auto own = Echo(kJamArea, "own", zone1);
  WritePacket(node.Dir("in"), zone1, kOwn, "", {own.get()});
  // The uplink's packet names the other link as the origin: nobody is told.
  auto forged = Echo(kJamArea, "forged", zone1);
  // This message also names zone1 as its origin, but it arrives in the uplink's packet; only the
  // message zone1 sent itself yields a notice, and it goes to zone1.
  WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", {forged.get()});
  cfgtest::ReportSink sink;
  RecordingToss toss;
  toss.DoToss();
  EXPECT_EQ(toss.Stored.size(), 2u);
  EXPECT_EQ(toss.Notices,
            std::vector<std::string>{"1:240/2 5 PELLIX.JAM written with the address 1:240/2"});
}

TEST_F(PacketToss, LocalPacketsAreTakenWithoutChecksAndForwarded) {
  auto m = Echo(kJamArea, "local", kOwn);
  WritePacket(node.Dir("local"), kOwn, kOwn, "", {m.get()});
  cfgtest::ReportSink sink;
  RecordingToss toss;
  toss.Dupes = {"local"};  // not asked at the local pass
  toss.DoToss();
  EXPECT_EQ(toss.Stored, std::vector<std::string>{"echo:PELLIX.JAM:local"});
  EXPECT_EQ(toss.Forwarded, std::vector<std::string>{"PELLIX.JAM:local"});
  EXPECT_TRUE(node.Files("local").empty());
}

TEST_F(PacketToss, EchomailOfAnAreaWithOneLinkIsStoredNotForwarded) {
  node.Areas[2].Links = {kUplink};
  node.Save();
  auto m = Echo(kJamArea, "only");
  WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", {m.get()});
  cfgtest::ReportSink sink;
  RecordingToss toss;
  toss.DoToss();
  EXPECT_EQ(toss.Stored, std::vector<std::string>{"echo:PELLIX.JAM:only"});
  EXPECT_TRUE(toss.Forwarded.empty());
}

TEST_F(PacketToss, MaxTimeStopsTakingPacketsAndLeavesTheRest) {
  node.IniExtra = "MaxTime=1\n";  // in [PLXLIMITS]
  node.Save();
  auto a = Echo(kJamArea, "a");
  auto b = Echo(kJamArea, "b");
  WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", {a.get()});
  WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", {b.get()});
  cfgtest::ReportSink sink;
  RecordingToss toss;
  // The run began more than a minute ago.
  toss.StartTime = (SecOfDay() + 86400 - 120) % 86400;
  toss.DoToss();
  // The first packet is tossed before the time check stops the run, so exactly one message is
  // stored and one packet stays in the inbound.
  EXPECT_EQ(toss.Stored.size(), 1u);
  EXPECT_EQ(node.Files("in").size(), 1u);
  EXPECT_TRUE(toss.AbortFlag);
  EXPECT_TRUE(sink.Has("Stop condition met"));
}

TEST(TossClock, ElapsedTimeRunsOnPastMidnight) {
  // SecondsSince(start, now) wraps at midnight: (1200 - 85800 + 86400) = 1800.
  EXPECT_EQ(SecondsSince(100, 160), 60);
  EXPECT_EQ(SecondsSince(86400 - 600, 1200), 1800);  // 23:50 to 00:20
  // Equal times give 0, not a whole day.
  EXPECT_EQ(SecondsSince(5, 5), 0);
}

}  // namespace

namespace {

// A message whose text is longer than the message buffer is read whole,
// stored whole in every kind of base that holds it, forwarded whole, and the
// messages after it in its packet are tossed as well.
TEST(PacketTossLong, AMessageOverTheBufferIsTossedWholeWithTheRestOfItsPacket) {
  std::string body;
  // Lines end with CR, and the text grows past 100000 bytes; pop_back drops the final CR.
  for (int i = 0; body.size() < 100000; ++i)
    body += "line " + std::to_string(i) + " of a long log\r";
  body.pop_back();
  // The test writes and reads the long text with buffers large enough; the
  // tosser runs with its own default.
  const int32_t limit = MsgSizeLimit;
  // The global limit is raised for the test's own writing and reading, and it is restored after
  // the loop.
  MsgSizeLimit = 4 * static_cast<int32_t>(body.size());
  for (const char* tag : {tossnode::kJamArea, tossnode::kSquishArea, tossnode::kMsgArea}) {
    SCOPED_TRACE(tag);
    Node node;
    node.Save();
    auto before = Echo(tag, "before");
    auto big = Echo(tag, "long", kUplink, body);
    auto after = Echo(tag, "after");
    WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", {before.get(), big.get(), after.get()});
    // Any value in the two lowest bits of the exit code is accepted; any other bit fails the run.
    ASSERT_EQ(node.Run({"TOSS"}).exit_code & ~0x3, 0) << node.LastOutput;
    EXPECT_TRUE(node.Files("in").empty());
    EXPECT_TRUE(node.ReadArea("BADMAIL").empty());
    std::vector<std::string> subjects;
    for (const auto& m : node.ReadArea(tag)) {
      subjects.push_back(m->Subject);
      if (m->Subject == "long") {
        EXPECT_NE(m->Text().find(body), std::string_view::npos);
      }
    }
    // All three messages reach the area, in packet order, so the long one did not cut short the
    // reading of the packet.
    EXPECT_EQ(subjects, (std::vector<std::string>{"before", "long", "after"}));
    int forwarded = 0;
    for (const tossnode::OutMsg& o : tossnode::Outbound(node)) {
      if (o.Subject != "long") continue;
      ++forwarded;
      EXPECT_NE(o.Text.find(body), std::string::npos);
      EXPECT_NE(o.Text.find("SEEN-BY:"), std::string::npos);
    }
    // Exactly two outbound copies of the long message must exist, each with the whole text and a
    // SEEN-BY line.
    EXPECT_EQ(forwarded, 2);
  }
  MsgSizeLimit = limit;
}

}  // namespace
