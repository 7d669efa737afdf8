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
// size (a kind of record), at the first and the last byte of the others.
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
  std::vector<int64_t> rooms;
  std::set<int64_t> sizes;
  for (const DiskFullEnv::TWrite& w : disk.Writes()) {
    if (w.Name.find(C.Journal) == std::string::npos) continue;
    if (sizes.insert(w.Size).second) {
      for (int64_t b = 0; b < w.Size; ++b) rooms.push_back(w.At + b);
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
