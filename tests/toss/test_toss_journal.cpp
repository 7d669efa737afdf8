// The toss journal read back as a killed run leaves it: a record cut short or
// damaged ends the reading, what came before it counts.
#include "toss/toss_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dupedb/dupe_database.h"
#include "msgbase/packet.h"
#include "tests/common/disk_full_env.h"
#include "msgbase/open_base.h"
#include "tests/common/testutil.h"
#include "tests/toss/recording_toss.h"
#include "tests/toss/tossnode.h"
#include "toss/actions.h"

namespace {

class TossJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    crcinit(dir_ / "plxdupe.plx");
    ASSERT_TRUE(testutil::WriteFile(packet_, std::string(100, 'p')));
    ASSERT_TRUE(PacketIdOf(packet_, id_));
  }
  void TearDown() override { crcdone(); }

  // A journal of one packet: begun, two messages done (the first with a key).
  void WriteJournal() {
    TTossJournal j(path_);
    ASSERT_TRUE(j.BeginPacket(id_, 0, false));
    j.NoteKey({crcareakey("ECHO"), crcmsgkey("", "first")});
    j.MessageDone(70);
    j.MessageDone(90);
    ASSERT_TRUE(j.MakeDurable());
  }

  testutil::TempDir dir_;
  std::string path_ = dir_ / "plxtoss.jnl";
  std::string packet_ = dir_ / "in.pkt";
  TPacketId id_;
};

TEST_F(TossJournal, ATornOrDamagedLastRecordIsIgnored) {
  WriteJournal();
  const std::string whole = testutil::ReadFile(path_);
  struct Case {
    const char* name;
    std::string bytes;
    uint64_t resume;
  };
  std::string flipped = whole;
  flipped[flipped.size() - 6] ^= 1;  // in the last record's offset
  const Case cases[] = {
      {"whole", whole, 90},
      {"last record cut short", whole.substr(0, whole.size() - 3), 70},
      {"last record damaged", flipped, 70},
      {"junk after the records", whole + "\x4dzz", 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(testutil::WriteFile(path_, c.bytes));
    crcdone();
    TTossJournal j(path_);
    ASSERT_TRUE(j.Replay(true));
    EXPECT_EQ(j.ResumeOffset(id_), c.resume);
    // The key of the first message is seen again.
    EXPECT_TRUE(dllcrcdupecheck("ECHO", "", "first"));
    ASSERT_EQ(j.OpenPackets().size(), 1u);
    EXPECT_EQ(j.OpenPackets()[0].first, packet_);
  }
}

// The run after a kill writes its records where the whole ones end: behind
// a record cut short they would never be read, and a third run would toss
// again what the second one stored.
TEST_F(TossJournal, RecordsAfterACutRecordAreReadByTheNextRun) {
  WriteJournal();
  const std::string whole = testutil::ReadFile(path_);
  for (const std::string& left : {whole.substr(0, whole.size() - 3), whole + "\x4dzz"}) {
    ASSERT_TRUE(testutil::WriteFile(path_, left));
    {
      TTossJournal next(path_);
      ASSERT_TRUE(next.Replay(false));
      ASSERT_TRUE(next.BeginPacket(id_, 0, true));
      next.MessageDone(110);
      ASSERT_TRUE(next.MakeDurable());
    }
    TTossJournal third(path_);
    ASSERT_TRUE(third.Replay(false));
    EXPECT_EQ(third.ResumeOffset(id_), 110u);
  }
}

// A record reaches the file only at the sync point, after the data it tells
// of: a run stopped before it leaves the packet begun and every message in
// flight, and one whose record the disk refused leaves its key out of the
// duplicate database, or the next run would take it for a dupe.
TEST_F(TossJournal, RecordsAreWrittenOnlyAtTheSyncPoint) {
  {
    TTossJournal j(path_);
    ASSERT_TRUE(j.BeginPacket(id_, 0, false));
    j.MessageDone(70);
  }
  {
    DiskFullEnv disk(INT64_MAX);
    TTossJournal j(path_);
    ASSERT_TRUE(j.Replay(false));
    EXPECT_EQ(j.ResumeOffset(id_), kPktHeaderSize);
    ASSERT_TRUE(j.BeginPacket(id_, 0, true));
    EXPECT_FALSE(dllcrcdupecheck("ECHO", "", "second"));
    j.NoteKey({crcareakey("ECHO"), crcmsgkey("", "second")});
    j.MessageDone(90);
    disk.Fill();
    EXPECT_FALSE(j.MakeDurable());
  }
  EXPECT_FALSE(dllcrcdupecheck("ECHO", "", "second"));
  TTossJournal j(path_);
  ASSERT_TRUE(j.Replay(false));
  EXPECT_EQ(j.ResumeOffset(id_), kPktHeaderSize);
}

TEST_F(TossJournal, AnEndedPacketIsNotTakenUpAndAKeptOneIsRemembered) {
  {
    TTossJournal j(path_);
    ASSERT_TRUE(j.BeginPacket(id_, 0, false));
    j.MessageDone(90);
    j.LeavePacket();
    j.EndPacket(id_, true);
    EXPECT_FALSE(j.PacketOpen());
    ASSERT_TRUE(j.MakeDurable());
    ASSERT_TRUE(j.Finish());
  }
  TTossJournal j(path_);
  ASSERT_TRUE(j.Replay(true));
  EXPECT_EQ(j.ResumeOffset(id_), 0u);
  EXPECT_TRUE(j.OpenPackets().empty());
  EXPECT_TRUE(j.WasTossed(id_));
  // Once the packet is gone, a clean end leaves no journal.
  std::filesystem::remove(packet_);
  ASSERT_TRUE(j.Finish());
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(TossJournal, AnotherPacketOfTheSameNameIsNotTakenUp) {
  WriteJournal();
  ASSERT_TRUE(testutil::WriteFile(packet_, std::string(120, 'q')));
  TPacketId now;
  ASSERT_TRUE(PacketIdOf(packet_, now));
  TTossJournal j(path_);
  ASSERT_TRUE(j.Replay(true));
  EXPECT_EQ(j.ResumeOffset(now), 0u);
}

// Copies held in memory when a run was killed: the link packets go back to
// the sizes recorded with the last batch written, once, and the messages
// after it that had copies are forwarded again, those without copies not.
// The sizes of a batch whose record was torn never count.
TEST_F(TossJournal, HeldCopiesOfAKilledRunAreCutBackAndForwardedAgain) {
  const std::string a = dir_ / "a.pkt", b = dir_ / "b.pkt";
  {
    TTossJournal j(path_);
    ASSERT_TRUE(j.BeginPacket(id_, 0, false));
    j.MessageDone(70, true);
    j.CopiesWritten(70, {{a, 100}, {b, 80}});
    j.MessageDone(90, true);
    j.MessageDone(95, false);
    j.MessageDone(100, true);
    j.CopiesWritten(100, {{a, 150}, {b, 120}});
    ASSERT_TRUE(j.MakeDurable());
  }
  // The kill tore the record of the second batch, which reached a alone.
  std::string bytes = testutil::ReadFile(path_);
  ASSERT_TRUE(testutil::WriteFile(path_, bytes.substr(0, bytes.size() - 3)));
  ASSERT_TRUE(testutil::WriteFile(a, std::string(150, 'a')));
  ASSERT_TRUE(testutil::WriteFile(b, std::string(80, 'b')));

  bool setAside = false;
  ASSERT_TRUE(CutHeldCopies(dir_.path(), setAside));
  EXPECT_TRUE(setAside) << "the torn record says the journal cannot be relied on";
  EXPECT_EQ(std::filesystem::file_size(a), 100u);
  EXPECT_EQ(std::filesystem::file_size(b), 80u);
  // What is written into the packets after the cut is not cut again.
  ASSERT_TRUE(testutil::WriteFile(a, std::string(130, 'a')));
  ASSERT_TRUE(CutHeldCopies(dir_.path(), setAside));
  EXPECT_EQ(std::filesystem::file_size(a), 130u);

  TTossJournal j(path_);
  ASSERT_TRUE(j.Replay(false));
  EXPECT_EQ(j.ResumeOffset(id_), 70u);
  ASSERT_TRUE(j.BeginPacket(id_, 0, true));
  using S = TTossJournal::TMsgState;
  const std::pair<uint64_t, S> states[] = {
      {58, S::kDone}, {70, S::kReforward}, {90, S::kDone}, {95, S::kReforward}, {100, S::kNew}};
  for (const auto& [offset, state] : states) EXPECT_EQ(j.StateAt(offset), state) << offset;
}

// The message a killed run was storing is found at the end of its base, of
// whatever kind: not every kind keeps the seconds of its date (Squish and
// Ezycom keep even seconds, Hudson none), and a message found there must not
// be stored a second time. Another message at the end is no match, nor is
// one with the same header and another text (a robot posting twice a
// minute without MSGID), whatever the base did with its AREA and SEEN-BY.
TEST_F(TossJournal, TheMessageInFlightIsFoundInEveryKindOfBase) {
  auto message = [](std::string msgid, const char* body = "Text\r") {
    auto m = std::make_unique<TMemMsg>();
    m->Clear(mkEcho);
    m->From = "Nina Otto";
    m->To = "All";
    m->Subject = "Odd seconds";
    m->DateWritten = {2026, 5, 28, 21, 24, 53};
    if (!msgid.empty()) msgid = "\x01MSGID: 2:450/152 " + msgid + "\r";
    m->WriteStr(msgid + body);
    return m;
  };
  const char* robot1 = "Queue: 4 jobs\r\r--- robot\rSEEN-BY: 450/152\r\x01PATH: 450/152\r";
  const char* robot2 = "Queue: 5 jobs\r\r--- robot\rSEEN-BY: 450/152\r\x01PATH: 450/152\r";
  struct Case {
    char letter;
    const char* path;
    uint16_t board;
  };
  const Case cases[] = {
      {'J', "jam", 0},     {'S', "squish", 0},  {'N', "msg/", 0},
      {'H', "hudson/", 7}, {'E', "ezycom/", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    std::filesystem::create_directories(dir_ / c.path);
    TAbsMsgBase* base = OpenOrCreateMsgBase(c.letter, dir_ / c.path, c.board);
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(base->WriteMsg(message("66223404").get()), 0);
    TTossJournal j(path_);
    ASSERT_TRUE(j.BeginPacket(id_, 0, true));
    EXPECT_TRUE(j.StoredIn(*base, *message("66223404")));
    EXPECT_FALSE(j.StoredIn(*base, *message("66223405")));
    EXPECT_FALSE(j.StoredIn(*base, *message("66223404", "Other text\r")));
    ASSERT_EQ(base->WriteMsg(message("", robot1).get()), 0);
    // Taken up once more: the base ends with the robot's post now.
    TTossJournal again(path_);
    ASSERT_TRUE(again.BeginPacket(id_, 0, true));
    auto inFlight = message("", (std::string("AREA:ROBOT\r") + robot1 + "\r\r").c_str());
    EXPECT_TRUE(again.StoredIn(*base, *inFlight));
    EXPECT_FALSE(again.StoredIn(*base, *message("", robot2)));
    CloseMsgBase(base);
  }
}

// The mark of the message tossed is made once and serves every look for it;
// the next message, read into the same buffer with the same header (a robot
// posting twice a minute), is looked for by its own text.
TEST_F(TossJournal, EachMessageTossedIsLookedForByItsOwnText) {
  auto fill = [](TMemMsg& m, const char* body) {
    m.Clear(mkEcho);
    m.From = "Robot";
    m.To = "All";
    m.Subject = "Queue";
    m.DateWritten = {2026, 5, 28, 21, 24, 10};
    m.WriteStr(body);
  };
  const char* first = "AREA:ROBOT\rQueue: 4 jobs\r";
  const char* second = "AREA:ROBOT\rQueue: 5 jobs\r";
  std::filesystem::create_directories(dir_ / "jam");
  TAbsMsgBase* base = OpenOrCreateMsgBase('J', dir_ / "jam", 0);
  ASSERT_NE(base, nullptr);
  TMemMsg stored;
  fill(stored, first);
  ASSERT_EQ(base->WriteMsg(&stored), 0);
  TTossJournal j(path_);
  ASSERT_TRUE(j.BeginPacket(id_, 0, true));
  TMemMsg msg;
  fill(msg, second);
  j.StateAt(58);
  EXPECT_FALSE(j.StoredIn(*base, msg));
  j.MessageDone(70);
  fill(msg, first);
  j.StateAt(70);
  EXPECT_TRUE(j.StoredIn(*base, msg));
  CloseMsgBase(base);
}

// After a power cut a base can hold several messages of the packet ahead of
// the journal, in any of them and not all: each is found once, among what
// the base held when the packet was taken up, and nothing this run stores.
TEST_F(TossJournal, EveryMessageAheadOfTheJournalIsFoundOnce) {
  auto message = [](const std::string& subject, uint8_t minute = 24,
                    const std::string& msgid = "") {
    auto m = std::make_unique<TMemMsg>();
    m->Clear(mkNet);
    m->From = "Nina Otto";
    m->To = "Paul Lenz";
    m->Subject = subject;
    m->DateWritten = {2026, 5, 28, 21, minute, 0};
    m->WriteStr("\x01MSGID: 2:450/152 " + (msgid.empty() ? subject : msgid) + "\rText of " +
                subject + "\r");
    return m;
  };
  TAbsMsgBase* base = OpenOrCreateMsgBase('N', dir_ / "netmail/", 0);
  ASSERT_NE(base, nullptr);
  for (const char* s : {"older", "one", "two", "two", "four"})
    ASSERT_EQ(base->WriteMsg(message(s).get()), 0);
  // The packet left four messages to toss: the look goes back far enough.
  ASSERT_TRUE(testutil::WriteFile(packet_, std::string(100, 'p')));
  TTossJournal j(path_);
  ASSERT_TRUE(j.BeginPacket(id_, 0, true));
  EXPECT_TRUE(j.StoredIn(*base, *message("four")));
  EXPECT_TRUE(j.StoredIn(*base, *message("one")));
  EXPECT_FALSE(j.StoredIn(*base, *message("three")));
  ASSERT_EQ(base->WriteMsg(message("three").get()), 0);
  EXPECT_FALSE(j.StoredIn(*base, *message("three"))) << "stored by this run";
  // Stored twice by the packet (it held it twice), so found twice.
  EXPECT_TRUE(j.StoredIn(*base, *message("two")));
  EXPECT_TRUE(j.StoredIn(*base, *message("two")));
  EXPECT_FALSE(j.StoredIn(*base, *message("two")));
  EXPECT_FALSE(j.StoredIn(*base, *message("one"))) << "found once only";
  // A receipt is the run's own in date and MSGID.
  auto receipt = message("older", 59, "other");
  EXPECT_FALSE(j.StoredIn(*base, *receipt));
  EXPECT_TRUE(j.ReceiptIn(*base, *receipt));
  // Not taken up: nothing is in flight, and nothing is looked for.
  TTossJournal fresh(path_);
  ASSERT_TRUE(fresh.BeginPacket(id_, 0, false));
  EXPECT_FALSE(fresh.StoredIn(*base, *message("four")));
  CloseMsgBase(base);
}

}  // namespace

namespace {

// A second pass killed inside a local toss file goes on after its last done
// message, also when a toss of a two-pass node ran in between (which leaves
// the file to the second pass and must keep where it stopped).
TEST(TossJournalLocalToss, AHalfTakenUpLocalTossFileGoesOnWhereItStopped) {
  tossnode::Node node;
  node.IniExtra = "[PLXFLAGS]\nTwoPassToss=1\n";
  node.Save();
  const std::string file = node.Dir("work") + "localpkt.000";
  uint64_t afterFirst = 0;
  {
    TPktMsgBase pkt;
    pkt.SetPath(file);
    ASSERT_EQ(pkt.CreateArea(0, 0), 0);
    for (const char* s : {"one", "two", "three"})
      ASSERT_EQ(pkt.WriteMsg(tossnode::Echo(tossnode::kJamArea, s).get()), 0);
    ASSERT_EQ(pkt.CloseBase(), 0);
    ASSERT_EQ(pkt.OpenBase(), 0);
    TMemMsg msg(0);
    ASSERT_TRUE(pkt.ReadNextMsg(msg));
    afterFirst = pkt.ReadOffset();
  }
  TPacketId id;
  ASSERT_TRUE(PacketIdOf(file, id));
  {
    // What a second pass killed after storing "one" leaves.
    TTossJournal j(node.Dir("work") + TossJournalName);
    ASSERT_TRUE(j.BeginPacket(id, tlLocalToss, false));
    j.MessageDone(afterFirst);
    ASSERT_TRUE(j.MakeDurable());
  }
  cfgtest::ReportSink sink;
  tossnode::RecordingToss toss;
  toss.DoToss();
  EXPECT_TRUE(toss.Stored.empty());
  toss.DoTossII();
  EXPECT_EQ(toss.Stored,
            (std::vector<std::string>{"echo:PELLIX.JAM:two", "echo:PELLIX.JAM:three"}));
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace

namespace {

// Mail put aside for a base that refused it, then a run that began taking
// the file up and stopped at the same base: the next run takes the file up
// from the journal, which also names it as a file messages were put into.
// Its messages are stored from it, not found in it and let go.
TEST(TossJournalLocalToss, AFileTakenUpAgainIsStoredBeforeItIsErased) {
  tossnode::Node node;
  node.Save();
  const std::string file = node.Dir("work") + "localpkt.000";
  {
    TPktMsgBase pkt;
    pkt.SetPath(file);
    ASSERT_EQ(pkt.CreateArea(0, 0), 0);
    for (const char* s : {"one", "two"})
      ASSERT_EQ(pkt.WriteMsg(tossnode::Echo(tossnode::kJamArea, s).get()), 0);
    ASSERT_EQ(pkt.CloseBase(), 0);
  }
  TPacketId id;
  ASSERT_TRUE(PacketIdOf(file, id));
  cfgtest::ReportSink sink;
  TTossActions toss(0);
  ASSERT_EQ(toss.Status, csOk);
  {
    // Written as this node's (the configuration names it).
    TTossJournal j(node.Dir("work") + TossJournalName);
    ASSERT_TRUE(j.LocalTossFile(file));
    ASSERT_TRUE(j.BeginPacket(id, tlLocalToss, false));
    ASSERT_TRUE(j.MakeDurable());
  }
  ErrorLevel = 0;
  toss.DoToss();
  EXPECT_EQ(ErrorLevel & elTossFault, 0);
  std::vector<std::string> subjects;
  for (const auto& m : node.ReadArea(tossnode::kJamArea)) subjects.push_back(m->Subject);
  EXPECT_EQ(subjects, (std::vector<std::string>{"one", "two"}));
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
