// A journal append that a full disk tears, at each of its bytes (of each kind
// of record), in TOSS, PACK and SCAN: the run stops, and the next one, with the room back, leaves
// every message once where it belongs (in the areas, in each downlink's
// packets, in the packets the mailer sends) and nothing twice.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/disk_full_env.h"
#include "tests/toss/journal_mail.h"
#include "tests/toss/scan_node.h"
#include "tests/toss/tossnode.h"
#include "tests/toss/uplink_mail.h"
#include "toss/actions.h"
#include "toss/pack_journal.h"
#include "toss/scan_journal.h"
#include "toss/toss_journal.h"

namespace {

using tossnode::A;
using tossnode::Node;

struct TearCase {
  const char* Journal;  // the name of its file
  const char* Action;   // the command word
  void (TTossActions::*Run)();
  std::function<void(Node&)> Fill;                // a node with mail for the action
  std::function<std::string(const Node&)> Wrong;  // empty when all is well after the runs
  int32_t Fault = 0;  // the exit-level bit of a run that stopped, where it has one
};

void RunAction(const TearCase& C, platform::Env* Target, int64_t Room, bool Passing,
               std::string* Torn) {
  DiskFullEnv disk(Room, Target);
  if (Passing) disk.FreeAfterTear();
  cfgtest::ReportSink sink;
  TTossActions toss(0);
  ASSERT_EQ(toss.Status, csOk);
  (toss.*C.Run)();
  if (Torn) *Torn = disk.TornFile();
}

// The rooms at which the disk fills up inside an append to the journal, as
// a run with room enough wrote: at each byte of the first append of each
// size (a kind of record: each byte of its record header, then every third,
// every seventh under the sanitizers, every one with PELLIX_TEAR_STRIDE=1), at
// the first and the last byte of the others.
std::vector<int64_t> TearPoints(const TearCase& C) {
  Node node;
  C.Fill(node);
  tossnode::ArgsEnv args({C.Action});
  DiskFullEnv disk(INT64_MAX, &args);
  {
    cfgtest::ReportSink sink;
    TTossActions toss(0);
    EXPECT_EQ(toss.Status, csOk);
    (toss.*C.Run)();
  }
  EXPECT_EQ(C.Wrong(node), "") << "without a fault";
  constexpr int64_t kRecordHeader = 9;
  const int64_t stride = testutil::Setting("PELLIX_TEAR_STRIDE", 3, 13);
  std::vector<int64_t> rooms;
  std::set<int64_t> sizes;
  for (const DiskFullEnv::TWrite& w : disk.Writes()) {
    if (w.Name.find(C.Journal) == std::string::npos) continue;
    if (sizes.insert(w.Size).second) {
      for (int64_t b = 0; b < w.Size; b += b < kRecordHeader ? 1 : stride) rooms.push_back(w.At + b);
      if (w.Size > 0 && rooms.back() != w.At + w.Size - 1) rooms.push_back(w.At + w.Size - 1);
    } else {
      rooms.push_back(w.At);
      rooms.push_back(w.At + w.Size - 1);
    }
  }
  return rooms;
}

// Tears each append of the journal at each byte, on a disk that stays full
// and on one whose room comes back at once (the run's later records could
// follow the torn one): what went wrong, by point.
std::string TearEveryByte(const TearCase& C) {
  const std::vector<int64_t> points = TearPoints(C);
  EXPECT_FALSE(points.empty()) << "nothing appended to " << C.Journal;
  std::string wrong;
  int aimed = 0;
  for (bool passing : {false, true}) {
    for (int64_t room : points) {
      Node node;
      C.Fill(node);
      tossnode::ArgsEnv args({C.Action});
      std::string torn;
      ErrorLevel = 0;
      RunAction(C, &args, room, passing, &torn);
      const bool journal = torn.find(C.Journal) != std::string::npos;
      aimed += journal;
      const std::string at = "\n" + std::to_string(room) + (passing ? " passing" : " full");
      if (journal && (ErrorLevel & C.Fault) != C.Fault) wrong += at + ": ended without a fault";
      RunAction(C, &args, INT64_MAX, false, nullptr);
      const std::string w = C.Wrong(node);
      if (!w.empty()) wrong += at + " (" + torn + "):" + w;
    }
  }
  std::printf("%s: %zu points, twice, %d tears in the journal\n", C.Journal, points.size(), aimed);
  EXPECT_GT(aimed, 0) << "no point tore the journal";
  return wrong;
}

TEST(JournalTears, TossTakesUpEveryPacketWhole) {
  std::vector<std::string> subjects;
  const TearCase c{TossJournalName,
                   "TOSS",
                   &TTossActions::DoToss,
                   [&](Node& n) {
                     n.IniExtra = "[PLXFLAGS]\nCRCDupeCheck=1\n";
                     n.Save();
                     subjects = uplinkmail::WritePackets(n, 2, 3);
                   },
                   [&](const Node& n) { return uplinkmail::Wrong(n, subjects, 2); },
                   elTossFault};
  EXPECT_EQ(TearEveryByte(c), "");
}

// Records a toss's journal as it stood when each inbound packet was erased.
class JournalAtErase : public tossnode::ArgsEnv {
 public:
  JournalAtErase(std::string Journal) : ArgsEnv({"TOSS"}), journal_(std::move(Journal)) {}
  platform::DosError RemoveFile(std::string_view Name) override {
    if (Name.find("/in/") != std::string_view::npos) Last = testutil::ReadFile(journal_);
    return ArgsEnv::RemoveFile(Name);
  }
  std::string Last;

 private:
  std::string journal_;
};

// Where the whole records of a journal's bytes end, after its naming record.
std::vector<size_t> RecordEnds(const std::string& Bytes) {
  std::vector<size_t> ends;
  for (size_t at = 0; at + 9 <= Bytes.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(Bytes.data() + at + 4);
    at += 9 + (p[0] | p[1] << 8 | p[2] << 16 | static_cast<size_t>(p[3]) << 24);
    if (at > Bytes.size()) break;
    ends.push_back(at);
  }
  if (!ends.empty()) ends.erase(ends.begin());
  return ends;
}

// The journal a toss left when it stopped after its last inbound packet was
// erased, cut at each record boundary (the disk lost its last records
// whole): the link-packet sizes it still names are from before the last
// packets, whose inbound packets are gone. The next run must not cut their
// copies away.
TEST(JournalTears, ATossJournalCutAtARecordBoundaryCutsNoCopyAway) {
  const auto fill = [](Node& n) {
    n.IniExtra = "[PLXFLAGS]\nCRCDupeCheck=1\n";
    n.Save();
    return uplinkmail::WritePackets(n, 3, 3);
  };
  const auto toss = [](Node& n, std::string* JournalAtLastErase) {
    JournalAtErase env(n.Dir("work") + TossJournalName);
    {
      cfgtest::ReportSink sink;
      TTossActions toss(0);
      ASSERT_EQ(toss.Status, csOk);
      toss.DoToss();
    }
    if (JournalAtLastErase) *JournalAtLastErase = env.Last;
  };
  std::string journal;
  size_t cuts = 0;
  {
    Node node;
    fill(node);
    toss(node, &journal);
    cuts = RecordEnds(journal).size();
  }
  ASSERT_GT(cuts, 6u);
  std::string wrong;
  for (size_t keep = 1; keep <= cuts; ++keep) {
    Node node;
    const std::vector<std::string> subjects = fill(node);
    std::string left;
    toss(node, &left);
    const std::vector<size_t> ends = RecordEnds(left);
    ASSERT_EQ(ends.size(), cuts);
    ASSERT_TRUE(testutil::WriteFile(node.Dir("work") + TossJournalName,
                                    left.substr(0, ends[keep - 1])));
    toss(node, nullptr);
    const std::string w = uplinkmail::Wrong(node, subjects, 3);
    if (!w.empty()) wrong += "\n" + std::to_string(keep) + " records:" + w;
  }
  EXPECT_EQ(wrong, "");
}

TEST(JournalTears, PackSendsEveryNetmailOnce) {
  const TearCase c{PackJournalName, "PACK", &TTossActions::DoPack, journalmail::FillNetmail,
                   journalmail::NetmailWrong};
  EXPECT_EQ(TearEveryByte(c), "");
}

TEST(JournalTears, ScanExportsEveryMessageOnce) {
  const TearCase c{ScanJournalName, "SCAN", &TTossActions::DoScan, journalmail::FillLocal,
                   journalmail::LocalWrong};
  EXPECT_EQ(TearEveryByte(c), "");
}

}  // namespace
