// Journals that must not be obeyed: damaged, emptied, of an older form, of
// another node, or left in a node copied to another folder. Each is renamed
// aside with a report in the log, nothing outside the node is touched, and
// the actions still leave every message once in its area, at each downlink
// and at the mailer.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/journal.h"
#include "tests/common/kill_points.h"
#include "tests/toss/journal_mail.h"
#include "tests/toss/token_mail.h"
#include "tests/toss/uplink_mail.h"
#include "toss/pack_journal.h"
#include "toss/scan_journal.h"
#include "toss/toss_journal.h"
#include "utils/crc32.h"

namespace {

namespace fs = std::filesystem;
using journalmail::FillLocal;
using journalmail::FillNetmail;
using journalmail::LocalWrong;
using journalmail::NetmailWrong;
using tossnode::A;
using tossnode::Node;

// Every file under Dir with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& Dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(Dir))
    if (e.is_regular_file()) files[e.path().string()] = testutil::ReadFile(e.path().string());
  return files;
}

// Points the programs at N (each node points them at itself when made).
void Select(const Node& N) {
  setenv("PELLIX", N.dir.path().c_str(), 1);
}

// Kills plx32 TOSS on N half-way (or at Fraction of the way) through the
// calls that follow its first opening of the journal.
void KillTossHalfWay(Node& N, double Fraction = 0.5) {
  const std::string plx32 = tossnode::Plx32Path();
  killpoints::KillPoint whole;
  {
    Node node;
    tokenmail::Configure(node);
    tokenmail::WriteMail(node);
    whole =
        killpoints::RunKilledBefore({plx32, "TOSS", "-NoZip"}, node.dir.path(), 0, TossJournalName);
  }
  ASSERT_GT(whole.MarkAt, 0);
  Select(N);
  const long k = whole.MarkAt + static_cast<long>((whole.Calls - whole.MarkAt) * Fraction);
  ASSERT_TRUE(killpoints::RunKilledBefore({plx32, "TOSS", "-NoZip"}, N.dir.path(), k).Killed);
  ASSERT_TRUE(fs::exists(N.Path("work/") + TossJournalName));
}

// The copy of a node that a toss was killed in, made in another folder: its
// own configuration, the rest of its files as they were.
void CopyNode(const Node& From, Node& To) {
  tokenmail::Configure(To);
  for (const char* d : {"in", "tmpin", "unsec", "local", "out", "areas", "work", "netmail"})
    if (fs::exists(From.Path(d)))
      fs::copy(From.Path(d), To.Path(d),
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  for (const auto& e : fs::directory_iterator(From.dir.path()))
    if (e.path().filename().string().starts_with("plxdupe"))
      fs::copy_file(e.path(), To.Path(e.path().filename().string()),
                    fs::copy_options::overwrite_existing);
}

std::string Where(const tokenmail::Count& C) {
  return C.Summary() + C.which;
}

// Whether the log says Journal was set aside under the first free name.
bool SetAsideReported(const Node& N, const std::string& Journal) {
  const std::string log = N.Log();
  return log.find(Journal) != std::string::npos &&
         log.find(Journal + ".bad.1") != std::string::npos && fs::exists(Journal + ".bad.1");
}

TEST(JournalSetAside, TossJournalCutToHalfAfterAKill) {
  Node node;
  tokenmail::Configure(node);
  tokenmail::Mail mail = tokenmail::WriteMail(node);
  KillTossHalfWay(node);
  const std::string journal = node.Path("work/") + TossJournalName;
  fs::resize_file(journal, fs::file_size(journal) / 2);

  testutil::RunResult r = node.Run({"TOSS"});
  tokenmail::Count c = tokenmail::CountFinished(node, mail);
  std::printf("TOSS, journal cut to half: %s\n", c.Summary().c_str());
  // Nothing is lost and nothing goes out twice. When the lost half held the
  // record that the packet under way was begun, that packet is tossed anew:
  // its echomail stored before the kill (at most the five of one packet) can
  // be stored again.
  EXPECT_EQ(c.missing + c.unsent + c.sent_twice + c.cut, 0) << Where(c) << node.LastOutput;
  EXPECT_LE(c.twice, 5) << Where(c);
  EXPECT_EQ(r.exit_code & ~0x3, 0) << node.LastOutput;
  EXPECT_TRUE(SetAsideReported(node, journal)) << node.LastOutput;
}

// The records of a journal in the form of the release before journals named
// their node: type, length (2 bytes), payload, then a CRC-32 of those.
std::string EarlierForm(const std::string& Bytes) {
  std::string out;
  bool first = true;
  for (size_t at = 0; at + 9 <= Bytes.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(Bytes.data() + at);
    const size_t length = p[4] | p[5] << 8 | p[6] << 16 | static_cast<size_t>(p[7]) << 24;
    if (at + 9 + length > Bytes.size()) break;
    if (!first) {
      std::string frame(1, Bytes[at + 8]);
      frame += static_cast<char>(length & 0xFF);
      frame += static_cast<char>(length >> 8);
      frame += Bytes.substr(at + 9, length);
      const uint32_t crc = jcrc32(frame.data(), frame.size(), 0xFFFFFFFF);
      for (int b = 0; b < 4; ++b) frame += static_cast<char>(crc >> (8 * b));
      out += frame;
    }
    first = false;
    at += 9 + length;
  }
  return out;
}

// A toss killed half-way whose journal the next run cannot obey: it is set
// aside and says nothing, so every message is looked for in its base before
// it is stored and among the copies before it is forwarded: nothing is
// stored or sent twice, nothing lost.
TEST(JournalSetAside, TossLooksEverythingUpWithoutItsJournal) {
  const std::pair<const char*, std::function<std::string(const std::string&)>> faults[] = {
      {"the earlier release's form", EarlierForm},
      {"emptied", [](const std::string&) { return std::string(); }},
      {"garbage", [](const std::string& B) { return std::string(B.size(), 'x'); }},
  };
  for (const auto& [name, fault] : faults) {
    // Killed at points along the whole toss: before, while and after the
    // bases and link packets take the mail.
    for (double at : {0.2, 0.5, 0.8}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(at));
      Node node;
      tokenmail::Configure(node);
      tokenmail::Mail mail = tokenmail::WriteMail(node);
      KillTossHalfWay(node, at);
      const std::string journal = node.Path("work/") + TossJournalName;
      ASSERT_TRUE(testutil::WriteFile(journal, fault(testutil::ReadFile(journal))));
      testutil::RunResult r = node.Run({"TOSS"});
      tokenmail::Count c = tokenmail::CountFinished(node, mail);
      std::printf("TOSS, journal %s, killed at %.2f: %s\n", name, at, c.Summary().c_str());
      EXPECT_EQ(c.Faults(), 0) << Where(c) << node.LastOutput;
      EXPECT_EQ(r.exit_code & ~0x3, 0) << node.LastOutput;
      EXPECT_TRUE(SetAsideReported(node, journal)) << node.LastOutput;
    }
  }
}

// The killed run may have stored every message of its last group, earlier
// packets' first: the look in the base goes back over all of them, however
// few the packet under way holds.
TEST(JournalSetAside, TheLookUpReachesEveryPacketOfTheKilledRunsGroup) {
  const std::vector<int> groups[] = {{1, 12, 12}, {5, 12, 12}};
  for (const std::vector<int>& sizes : groups) {
    SCOPED_TRACE(::testing::PrintToString(sizes));
    Node node;
    node.Save();
    std::vector<std::string> subjects;
    for (size_t p = 0; p < sizes.size(); ++p) {
      std::vector<std::unique_ptr<TMemMsg>> msgs;
      for (int i = 0; i < sizes[p]; ++i) {
        subjects.push_back("p" + std::to_string(p) + "m" + std::to_string(i));
        msgs.push_back(tossnode::Echo(tossnode::kJamArea, subjects.back()));
      }
      std::vector<TMemMsg*> raw;
      for (auto& m : msgs) raw.push_back(m.get());
      tossnode::WritePacket(node.Dir("in"), tossnode::kUplink, tossnode::kOwn, "UPLINK", raw);
    }
    uplinkmail::LeaveOlderReleasesKilledToss(node);
    ASSERT_FALSE(node.Files("in").empty());

    testutil::RunResult r = node.Run({"TOSS"});
    EXPECT_EQ(r.exit_code & ~0x3, 0) << node.LastOutput;
    std::map<std::string, int> stored, sent;
    for (const auto& m : node.ReadArea(tossnode::kJamArea)) ++stored[m->Subject];
    for (const tossnode::OutMsg& o : tossnode::Outbound(node)) ++sent[A(o.To) + " " + o.Subject];
    std::string wrong;
    for (const std::string& s : subjects)
      if (stored[s] != 1 || sent[A(tossnode::kDown3) + " " + s] != 1 ||
          sent[A(tossnode::kDown4) + " " + s] != 1)
        wrong += " " + s + " stored " + std::to_string(stored[s]) + ";";
    EXPECT_EQ(wrong, "") << node.LastOutput;
    EXPECT_TRUE(node.Files("in").empty());
    EXPECT_TRUE(SetAsideReported(node, node.Path("work/") + TossJournalName)) << node.LastOutput;
  }
}

TEST(JournalSetAside, ACopyOfANodeLeavesTheOriginalAlone) {
  Node original;
  tokenmail::Configure(original);
  tokenmail::Mail mail = tokenmail::WriteMail(original);
  KillTossHalfWay(original);
  ASSERT_FALSE(original.Files("in").empty());
  Node copy;
  CopyNode(original, copy);
  const auto before = Snapshot(original.dir.path());

  Select(copy);
  testutil::RunResult r = copy.Run({"TOSS"});
  EXPECT_EQ(r.exit_code & ~0x3, 0) << copy.LastOutput;
  EXPECT_TRUE(Snapshot(original.dir.path()) == before) << "the copy changed the original";
  EXPECT_TRUE(SetAsideReported(copy, copy.Path("work/") + TossJournalName)) << copy.LastOutput;
  EXPECT_TRUE(copy.Files("in").empty()) << copy.LastOutput;

  // The original takes up its own toss and loses nothing to the copy.
  Select(original);
  original.Run({"TOSS"});
  tokenmail::Count c = tokenmail::CountFinished(original, mail);
  std::printf("TOSS, the original after its copy tossed: %s\n", c.Summary().c_str());
  EXPECT_EQ(c.Faults(), 0) << Where(c) << original.LastOutput;
}

// ---- PACK and SCAN ----

// Another node's files a foreign journal names: they must stay as they are.
struct Elsewhere {
  testutil::TempDir dir;
  std::string packet;
  Elsewhere() {
    auto m = tossnode::Echo(tossnode::kJamArea, "not ours");
    packet =
        tossnode::WritePacket(dir.path() + "/", tossnode::kOwn, tossnode::kUplink, "", {m.get()});
  }
};

// A journal W writes in another folder as the node Address, copied to Path.
template <typename Write>
void ForeignJournal(const std::string& Path, const std::string& Address, const Write& W) {
  testutil::TempDir other;
  const std::string written = other / fs::path(Path).filename().string();
  const std::string saved = JournalNode();
  SetJournalNode(Address);
  W(written);
  SetJournalNode(saved);
  fs::copy_file(written, Path, fs::copy_options::overwrite_existing);
}

// The content checksum of netmail N of the node's folder.
uint32_t ContentOf(const Node& N, size_t Index) {
  auto msgs = N.ReadNetmail();
  return Index < msgs.size() ? NetmailContentCrc(*msgs[Index]) : 0;
}

// A line of the PACK journal's older form: its check, then the record.
std::string OldLine(const std::string& Record) {
  return StLocase(HexL(jcrc32(Record.data(), Record.size(), 0xFFFFFFFF))) + " " + Record + "\n";
}

struct Row {
  const char* name;
  const char* action;
  const char* journal;
  std::function<void(Node&)> fill;
  std::function<std::string(const Node&)> wrong;
  // Puts the faulty journal into the node; Outside is another node's.
  std::function<void(Node&, const std::string& Path, Elsewhere& Outside)> fault;
};

TEST(JournalSetAside, PackAndScanSendEachMessageOnceWithoutTheirJournal) {
  const Row rows[] = {
      {"PACK journal of garbage", "PACK", PackJournalName, FillNetmail, NetmailWrong,
       [](Node&, const std::string& P, Elsewhere&) {
         testutil::WriteFile(P, "D 1 garbage\n\x01\x02 W 2 3 4 /dev/null\n");
       }},
      {"PACK journal of the older form", "PACK", PackJournalName, FillNetmail, NetmailWrong,
       [](Node& N, const std::string& P, Elsewhere&) {
         // Read as before, it would mark the first netmail sent unsent.
         testutil::WriteFile(
             P, OldLine("D 1 " + std::to_string(ContentOf(N, 0)) + " " + std::to_string(maSent)));
       }},
      {"another node's PACK journal", "PACK", PackJournalName, FillNetmail, NetmailWrong,
       [](Node& N, const std::string& P, Elsewhere& E) {
         const uint32_t first = ContentOf(N, 0), second = ContentOf(N, 1);
         ForeignJournal(P, "2:240/99", [&](const std::string& W) {
           TPackJournal j(W);
           j.Writing(1, first, E.packet, 60);
           j.Done(2, second, maSent);
         });
       }},
      {"a PACK journal of this node copied from another folder", "PACK", PackJournalName,
       FillNetmail, NetmailWrong,
       [](Node& N, const std::string& P, Elsewhere& E) {
         const uint32_t first = ContentOf(N, 0);
         ForeignJournal(P, A(tossnode::kOwn), [&](const std::string& W) {
           TPackJournal(W).Writing(1, first, E.packet, 60);
         });
       }},
      {"emptied SCAN journal", "SCAN", ScanJournalName, FillLocal, LocalWrong,
       [](Node&, const std::string& P, Elsewhere&) { testutil::WriteFile(P, ""); }},
      {"another node's SCAN journal", "SCAN", ScanJournalName, FillLocal, LocalWrong,
       [](Node&, const std::string& P, Elsewhere& E) {
         ForeignJournal(P, "2:240/99", [&](const std::string& W) {
           TScanJournal j(W);
           TScanExport x;
           x.Tag = tossnode::kJamArea;
           x.Number = 1;
           x.Packets = {{E.packet, 0}};
           j.Begin(x);
         });
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Node node;
    row.fill(node);
    fs::create_directories(node.Path("work"));
    const std::string journal = node.Path("work/") + row.journal;
    Elsewhere outside;
    row.fault(node, journal, outside);
    const auto before = Snapshot(outside.dir.path());
    testutil::RunResult r = node.Run({row.action});
    EXPECT_EQ(r.exit_code & ~0x3, 0) << node.LastOutput;
    EXPECT_EQ(row.wrong(node), "") << node.LastOutput;
    EXPECT_TRUE(Snapshot(outside.dir.path()) == before) << "another node's packet changed";
    EXPECT_TRUE(SetAsideReported(node, journal)) << node.LastOutput;
  }
}

}  // namespace
