/*
 * Tests the base of .bbs files shared by all boards of one directory, with message numbers running
 * across the whole base. msginfo.bbs holds the low, high, total and per-board counts. msgidx.bbs
 * holds 3-byte index records, msgtoidx.bbs the recipient records, msghdr.bbs 187-byte headers and
 * msgtxt.bbs 256-byte text blocks, and lastread.bbs holds one record of a word per board for each
 * user. Board 0 selects the whole base for walks and counts. Tests cover record layout, the
 * mapping of attributes and dates, walks, deletion, full-base refusals, damaged files, opening by
 * letter, and locking between processes.
 */
#include "msgbase/formats/hudson.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "msgbase/open_base.h"
#include "platform/coding.h"
#include "tests/common/testutil.h"
#include "tests/msgbase/base_roundtrip.h"
#include "tests/msgbase/sample_messages.h"

namespace {

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// Attributes that come through a write and a read unchanged; other bits in a sample are dropped.
constexpr TMsgAttr kKept = maLocal | maPrivate | maReceived | maDeleted | maSent | maKillSent |
                           maCrash | maFileRequest | maFileAttach | maReceiptReq | maIsReceipt |
                           maScanned;

class HudsonTest : public ::testing::Test {
 protected:
  // Opens or creates the base in the temporary directory with the given board selected.
  std::unique_ptr<THudsonMsgBase> Open(uint16_t board) {
    auto base = std::make_unique<THudsonMsgBase>();
    base->SetPath(tmp.path());
    base->SetBoard(board);
    EXPECT_EQ(base->AreaExists() ? base->OpenBase() : base->CreateArea(0, 0), 0);
    return base;
  }
  std::string File(const std::string& name) { return ReadFile(tmp / name); }
  // Decodes msginfo.bbs and fails the test if it is not a valid record.
  THmbInfo Info() {
    THmbInfo info;
    EXPECT_TRUE(info.Decode(File("msginfo.bbs")));
    return info;
  }
  // Writes a short message into the board; its number.
  int32_t Put(THudsonMsgBase& base, const std::string& text, uint8_t kind = mkEcho) {
    TMemMsg m(0);
    m.Kind = kind;
    m.From = "Writer";
    m.To = "Reader";
    m.Subject = "Subject";
    m.WriteStr(text);
    EXPECT_EQ(base.WriteMsg(&m), 0);
    // The number WriteMsg assigned, read back through GetMsgNum.
    return base.GetMsgNum();
  }
  TempDir tmp;
};

TEST(HudsonRecords, FieldsLieAtTheirOffsets) {
  THmbHeader h;
  h.MsgNum = 0x0102;
  h.StartBlock = 0x0304;
  h.DestZone = 7;
  h.MsgAttr = 0x44;
  h.Board = 200;
  h.PostTime = "13:45";
  h.PostDate = "05-17-24";
  h.WhoTo = std::string(40, 't');  // cut to 35
  h.WhoFrom = "From";
  h.Subject = "Subject";
  std::string b = h.Encode();
  // A header is 187 bytes. Two-byte numbers are little-endian, and strings carry a length byte in
  // front.
  ASSERT_EQ(b.size(), 187u);
  EXPECT_EQ(coding::DecodeFixed16(&b[0]), 0x0102);
  EXPECT_EQ(coding::DecodeFixed16(&b[8]), 0x0304);
  EXPECT_EQ(b[20], 7);
  EXPECT_EQ(b[24], 0x44);
  EXPECT_EQ(static_cast<uint8_t>(b[26]), 200);
  EXPECT_EQ(b.substr(27, 6),
            "\x05"
            "13:45");
  EXPECT_EQ(b.substr(33, 9),
            "\x08"
            "05-17-24");
  // The recipient is cut to 35 characters: 0x23 followed by 35 bytes.
  EXPECT_EQ(b.substr(42, 36), "\x23" + std::string(35, 't'));
  EXPECT_EQ(b.substr(78, 5),
            "\x04"
            "From");
  EXPECT_EQ(b.substr(114, 8),
            "\x07"
            "Subject");
  // A length byte beyond its field is cut to the field.
  b[114] = static_cast<char>(200);
  THmbHeader back;
  ASSERT_TRUE(back.Decode(b));
  // The subject field is 72 characters long, so a length byte of 200 reads as 72.
  EXPECT_EQ(back.Subject.size(), 72u);
  EXPECT_FALSE(back.Decode(b.substr(0, 186)));
  // msginfo.bbs is 406 bytes long, so the lock byte at offset 406 lies just past its data.
  EXPECT_EQ(THmbInfo().Encode().size(), 406u);
}

TEST_F(HudsonTest, NewBaseHasItsFilesAndNumbersFromOne) {
  auto base = Open(5);
  for (const char* name : {"msginfo.bbs", "msgidx.bbs", "msgtoidx.bbs", "msghdr.bbs", "msgtxt.bbs"})
    EXPECT_TRUE(FileExists(tmp / name)) << name;
  THmbInfo info = Info();
  EXPECT_EQ(info.LowMsg, 1);
  EXPECT_EQ(info.HighMsg, 0);
  EXPECT_EQ(base->GetMsgCount(), 0);
  EXPECT_EQ(base->SeekLast(), 0);
  // The first message in an empty base gets number 1.
  EXPECT_EQ(Put(*base, "First\r"), 1);
  base->SetBoard(201);
  // SetBoard(201) is ignored, and board 5 stays selected.
  EXPECT_EQ(base->GetBoard(), 5);
}

// A creator killed before it wrote msginfo.bbs leaves it empty beside empty
// files: the next opener writes the counters and the base takes messages.
// An empty msginfo.bbs beside message headers is damage: refused, untouched.
TEST_F(HudsonTest, CountersLeftUnwrittenByAKilledCreatorAreWritten) {
  // Creates and closes the base, then empties msginfo.bbs as a killed creator would leave it.
  Open(1).reset();
  ASSERT_TRUE(WriteFile(tmp / "msginfo.bbs", ""));
  {
    auto base = Open(1);
    EXPECT_EQ(Put(*base, "after the kill\r"), 1);
  }
  EXPECT_EQ(Info().TotalMsgs, 1);
  // This time headers exist, so emptying msginfo.bbs makes OpenBase refuse and leave both files as
  // they were.
  ASSERT_TRUE(WriteFile(tmp / "msginfo.bbs", ""));
  const std::string hdr = File("msghdr.bbs");
  THudsonMsgBase base;
  base.SetPath(tmp.path());
  base.SetBoard(1);
  EXPECT_EQ(base.OpenBase(), mbOpenError);
  EXPECT_EQ(File("msginfo.bbs"), "");
  EXPECT_EQ(File("msghdr.bbs"), hdr);
}

TEST_F(HudsonTest, TableRoundTrip) {
  const auto table = samples::Table();
  std::vector<std::string> texts;
  {
    auto base = Open(5);
    texts = roundtrip::WriteTable(*base, table);
    // CloseBase must succeed before the base is reopened.
    EXPECT_EQ(base->CloseBase(), 0);
  }
  auto base = Open(5);
  EXPECT_EQ(base->GetMsgCount(), static_cast<int32_t>(table.size()));
  auto got = roundtrip::ReadAll(*base);
  ASSERT_EQ(got.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    const auto& s = table[i];
    SCOPED_TRACE(s.label);
    const TMemMsg& m = *got[i].msg;
    EXPECT_EQ(got[i].number, static_cast<int32_t>(i + 1));
    // The shared helper checks names cut to 35 characters and subjects cut to 72.
    roundtrip::ExpectNamesLinksAndText(m, s, texts[i], 35, 72);
    EXPECT_EQ(m.Attr, s.attr & kKept);
    // Local messages have no kind of their own here; echomail stays echomail
    // whether or not its text holds an AREA line.
    EXPECT_EQ(m.Kind, s.kind == mkNet ? mkNet : mkEcho);
    TDateTime16 date = s.written;
    // The post time holds hours and minutes only, so seconds read back as 0.
    date.Second = 0;
    EXPECT_EQ(m.DateWritten, date);
    // Outside netmail only net and node are compared, and only the node for the destination.
    EXPECT_EQ(m.OrigAddr.Net, s.orig.Net);
    EXPECT_EQ(m.OrigAddr.Node, s.orig.Node);
    EXPECT_EQ(m.DestAddr.Node, s.dest.Node);
    if (s.kind == mkNet) {
      EXPECT_EQ(m.OrigAddr, s.orig);  // points come back through FMPT and TOPT
      EXPECT_EQ(m.DestAddr, s.dest);
    }
  }
}

TEST_F(HudsonTest, TextBlocksCarryTheirLength) {
  auto base = Open(3);
  // Each 256-byte block holds a length byte and up to 255 text bytes. 509 + CR = 510 bytes fill
  // two blocks; 510 + CR = 511 need three, the last holding 1. That makes 5 blocks in all.
  Put(*base, std::string(509, 'a') + "\r");
  Put(*base, std::string(510, 'b') + "\r");
  std::string txt = File("msgtxt.bbs");
  ASSERT_EQ(txt.size(), 5u * 256);
  EXPECT_EQ(static_cast<uint8_t>(txt[0]), 255);
  EXPECT_EQ(static_cast<uint8_t>(txt[256]), 255);
  EXPECT_EQ(static_cast<uint8_t>(txt[512]), 255);
  EXPECT_EQ(static_cast<uint8_t>(txt[768]), 255);
  EXPECT_EQ(static_cast<uint8_t>(txt[1024]), 1);
  THmbHeader second;
  ASSERT_TRUE(second.Decode(File("msghdr.bbs").substr(187)));
  // The second message starts right after the first one's two blocks.
  EXPECT_EQ(second.StartBlock, 2);
  EXPECT_EQ(second.NumBlocks, 3);
}

TEST_F(HudsonTest, ExportBitsFollowScannedAndKind) {
  auto base = Open(2);
  TMemMsg m(0);
  m.Kind = mkEcho;
  m.WriteStr("Echo\r");
  ASSERT_EQ(base->WriteMsg(&m), 0);
  // Echomail gets the echo-export bit and netmail gets the netmail and net-export bits. Local mail
  // gets both export bits.
  EXPECT_EQ(base->Header().MsgAttr, hmaEchoToExport);
  m.Kind = mkNet;
  ASSERT_EQ(base->WriteMsg(&m), 0);
  EXPECT_EQ(base->Header().MsgAttr, hmaNetmail | hmaNetToExport);
  m.Kind = mkLocal;
  ASSERT_EQ(base->WriteMsg(&m), 0);
  EXPECT_EQ(base->Header().MsgAttr, hmaNetToExport | hmaEchoToExport);

  TMemMsg got(0);
  base->SeekMsg(1);
  ASSERT_EQ(base->ReadMsg(&got), 0);
  // A message written unscanned reads back with maScanned clear.
  EXPECT_FALSE(got.TestFlag(maScanned));
  got.SetFlag(maScanned | maReceived, true);
  base->WriteHeader(1, got);
  ASSERT_EQ(base->Status, 0);
  base->SeekMsg(1);
  ASSERT_EQ(base->ReadMsg(&got), 0);
  EXPECT_TRUE(got.TestFlag(maScanned));
  // With scanned and received set, the rewritten header keeps only the received bit, and
  // StartBlock stays 0, so the text is not moved.
  EXPECT_EQ(base->Header().MsgAttr, hmaReceived);
  EXPECT_EQ(base->Header().StartBlock, 0);
  // Marking a message received replaces its recipient record in msgtoidx.bbs with "* Received *".
  EXPECT_EQ(File("msgtoidx.bbs").substr(0, 13), "\x0c* Received *");
}

TEST_F(HudsonTest, PostDatesOfBothCenturies) {
  auto base = Open(1);
  Put(*base, "x\r");
  std::string hdr = File("msghdr.bbs");
  struct Case {
    const char* date;
    TDateTime16 want;
  };
  // Two-digit years below 80 map to 20xx and the rest to 19xx: 79 gives 2079, 80 gives 1980, and
  // 00 gives 2000.
  for (Case c :
       {Case{"12-31-79", {2079, 12, 31, 23, 59, 0}}, Case{"01-01-80", {1980, 1, 1, 23, 59, 0}},
        Case{"01-01-00", {2000, 1, 1, 23, 59, 0}}}) {
    // Overwrites PostTime and PostDate, bytes 27 to 41, in place. The open base sees the change on
    // its next read.
    hdr.replace(27, 15, std::string("\x05") + "23:59" + "\x08" + c.date);
    WriteFile(tmp / "msghdr.bbs", hdr);
    base->SeekMsg(1);
    TMemMsg got(0);
    ASSERT_EQ(base->ReadMsg(&got), 0);
    EXPECT_EQ(got.DateWritten, c.want) << c.date;
  }
}

TEST_F(HudsonTest, BoardsWalkApartAndWholeBaseBothWays) {
  auto base = Open(3);
  for (int i = 0; i < 6; ++i) {
    // Odd i goes to board 5 and even i to board 3, so board 3 holds 1, 3 and 5 and board 5 holds
    // 2, 4 and 6.
    base->SetBoard(i % 2 ? 5 : 3);
    Put(*base, "m" + std::to_string(i) + "\r");
  }
  base->SetBoard(5);
  EXPECT_EQ(roundtrip::WalkForward(*base), (std::vector<int32_t>{2, 4, 6}));
  EXPECT_EQ(roundtrip::WalkBackward(*base), (std::vector<int32_t>{6, 4, 2}));
  EXPECT_EQ(base->GetMsgCount(), 3);
  base->SetBoard(3);
  // The board's last message is not the base's highest.
  EXPECT_EQ(base->SeekLast(), 5);
  EXPECT_EQ(roundtrip::WalkBackward(*base), (std::vector<int32_t>{5, 3, 1}));
  base->SetBoard(0);
  // Board 0 walks every board together.
  EXPECT_EQ(roundtrip::WalkForward(*base), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(roundtrip::WalkBackward(*base), (std::vector<int32_t>{6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(base->GetMsgCount(), 6);
  std::array<uint16_t, kHmbBoards> high{};
  // HighestPerBoard stores each board's highest number at index board - 1. high[2] is board 3 and
  // high[4] is board 5; board 1 has no messages and stays 0.
  base->HighestPerBoard(high);
  EXPECT_EQ(high[2], 5);
  EXPECT_EQ(high[4], 6);
  EXPECT_EQ(high[0], 0);
}

TEST_F(HudsonTest, WalkCrossesIndexWindowsAndSkipsOutOfOrderRecords) {
  auto base = Open(9);
  for (int i = 0; i < 600; ++i) Put(*base, "n\r");
  auto backward = roundtrip::WalkBackward(*base);
  ASSERT_EQ(backward.size(), 600u);
  // 600 messages cross index windows. The 300th entry from the top is 600 - 299 = 301.
  EXPECT_EQ(backward[299], 301);
  // A record whose number is not above the one before is passed over.
  std::string idx = File("msgidx.bbs");
  // The 0-based record 300, which is message 301, is given number 10, below its predecessor 300,
  // so the forward walk skips it.
  coding::EncodeFixed16(&idx[3 * 300], 10);
  WriteFile(tmp / "msgidx.bbs", idx);
  auto forward = roundtrip::WalkForward(*base);
  EXPECT_EQ(forward.size(), 599u);
  EXPECT_EQ(std::count(forward.begin(), forward.end(), 301), 0);
}

TEST_F(HudsonTest, DeleteKeepsCountersAndMarksAllThreeRecords) {
  auto base = Open(4);
  for (int i = 0; i < 3; ++i) Put(*base, "d\r");
  base->SetBoard(6);
  Put(*base, "other board\r");
  base->SetBoard(4);
  // Deleting 2 works once. A deleted message leaves the walk, so the second delete fails, and 9
  // never existed.
  EXPECT_TRUE(base->DeleteMsg(2));
  EXPECT_FALSE(base->DeleteMsg(2));  // gone from the walk
  EXPECT_FALSE(base->DeleteMsg(9));
  THmbInfo info = Info();
  // The total drops from 4 to 3. Board 4's count at index 3 drops to 2, board 6 keeps 1, and the
  // high number stays 4.
  EXPECT_EQ(info.TotalMsgs, 3);
  EXPECT_EQ(info.ActiveMsgs[3], 2);
  EXPECT_EQ(info.ActiveMsgs[5], 1);
  EXPECT_EQ(info.HighMsg, 4);
  // The index record of message 2, at offset 3, now holds 0xFFFF.
  EXPECT_EQ(coding::DecodeFixed16(&File("msgidx.bbs")[3]), 0xFFFF);
  // Its 36-byte recipient record, at offset 36, becomes "* Deleted *", and its header below gets
  // hmaDeleted.
  EXPECT_EQ(File("msgtoidx.bbs").substr(36, 12), "\x0b* Deleted *");
  THmbHeader h;
  ASSERT_TRUE(h.Decode(File("msghdr.bbs").substr(187)));
  EXPECT_TRUE(h.MsgAttr & hmaDeleted);
  EXPECT_EQ(roundtrip::WalkForward(*base), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(base->GetMsgCount(), 2);
  // The next message still takes the next number.
  EXPECT_EQ(Put(*base, "after\r"), 5);
}

TEST_F(HudsonTest, LastReadRecordsPerUserAndBoard) {
  auto base = Open(5);
  EXPECT_EQ(base->GetLastRead(1), 0);
  base->SetLastRead(1, 42);
  EXPECT_EQ(base->Status, 0);
  // Setting a value for user 1 grows lastread.bbs to two 400-byte records. Board 5 is word 4, at
  // 400 + 8.
  std::string lr = File("lastread.bbs");
  ASSERT_EQ(lr.size(), 800u);
  EXPECT_EQ(coding::DecodeFixed16(&lr[400 + 8]), 42);
  EXPECT_EQ(base->GetLastRead(1), 42);
  EXPECT_EQ(base->GetLastRead(0), 0);
  EXPECT_EQ(base->GetLastRead(2), 0);
  base->SetBoard(6);
  // A last-read value is kept per board, so user 1 has none on board 6.
  EXPECT_EQ(base->GetLastRead(1), 0);
  base->SetLastRead(0, 7);
  std::array<uint16_t, kHmbBoards> rec{};
  base->ReadLastReadRecord(0, rec);
  EXPECT_EQ(rec[5], 7);
  base->ReadLastReadRecord(1, rec);
  EXPECT_EQ(rec[4], 42);
  // Writing for a lower user number does not grow the file.
  EXPECT_EQ(File("lastread.bbs").size(), 800u);
}

TEST_F(HudsonTest, FullBaseRefusesTheWrite) {
  auto base = Open(1);
  Put(*base, "one\r");
  std::string before_hdr = File("msghdr.bbs");
  THmbInfo info = Info();
  info.HighMsg = kHmbMaxMsgNum;  // the next number would be the deleted marker
  WriteFile(tmp / "msginfo.bbs", info.Encode());
  TMemMsg m(0);
  m.WriteStr("refused\r");
  // The write is refused without touching the headers or the counters.
  EXPECT_EQ(base->WriteMsg(&m), mbWriteError);
  EXPECT_EQ(File("msghdr.bbs"), before_hdr);
  EXPECT_EQ(Info().HighMsg, kHmbMaxMsgNum);

  info.HighMsg = 1;
  WriteFile(tmp / "msginfo.bbs", info.Encode());
  // With msgtxt.bbs at kHmbMaxBlocks blocks there is no room for another block. At one block
  // fewer, the one block this message needs fits, and that write succeeds.
  ASSERT_EQ(truncate((tmp / "msgtxt.bbs").c_str(), kHmbMaxBlocks * 256), 0);
  EXPECT_EQ(base->WriteMsg(&m), mbWriteError);
  EXPECT_EQ(File("msghdr.bbs"), before_hdr);
  ASSERT_EQ(truncate((tmp / "msgtxt.bbs").c_str(), (kHmbMaxBlocks - 1) * 256), 0);
  EXPECT_EQ(base->WriteMsg(&m), 0);
}

TEST_F(HudsonTest, MessageWithoutBoardIsRefused) {
  // Board 0 cannot receive messages: the write is refused and msghdr.bbs stays empty.
  auto base = Open(0);
  TMemMsg m(0);
  m.WriteStr("no board\r");
  EXPECT_EQ(base->WriteMsg(&m), mbWriteError);
  EXPECT_EQ(File("msghdr.bbs"), "");
}

TEST_F(HudsonTest, DamagedFilesGiveStatusesNotCrashes) {
  {
    auto base = Open(1);
    // 601 bytes take three blocks: 255 + 255 + 91.
    Put(*base, std::string(600, 'x') + "\r");
  }
  // Blocks past the end of the text file: what is there is kept.
  std::string hdr = File("msghdr.bbs");
  coding::EncodeFixed16(&hdr[8], 2);  // StartBlock 2 of 3
  WriteFile(tmp / "msghdr.bbs", hdr);
  {
    auto base = Open(1);
    base->SeekMsg(1);
    TMemMsg got(0);
    // Only the third block lies inside the file. Its 91 bytes are read with status 0, and
    // InnerError reports hmbMissingBlocks.
    EXPECT_EQ(base->ReadMsg(&got), 0);
    EXPECT_EQ(base->InnerError(), hmbMissingBlocks);
    EXPECT_EQ(got.Text().size(), 91u);
  }
  // A header with a board out of range is deleted without touching a counter.
  hdr[26] = static_cast<char>(250);
  WriteFile(tmp / "msghdr.bbs", hdr);
  {
    auto base = Open(0);
    EXPECT_TRUE(base->DeleteMsg(1));
    EXPECT_EQ(Info().TotalMsgs, 0);
  }
  // A short header record, and a short msginfo.
  WriteFile(tmp / "msghdr.bbs", hdr.substr(0, 100));
  // The header record is cut to 100 of its 187 bytes, under an index record for message 1, so the
  // read fails.
  WriteFile(tmp / "msgidx.bbs", std::string("\x01\x00\x01", 3));
  {
    auto base = Open(1);
    base->SeekMsg(1);
    TMemMsg got(0);
    EXPECT_EQ(base->ReadMsg(&got), mbReadError);
  }
  // A msginfo.bbs of 100 bytes is shorter than its 406-byte record, so the open fails.
  WriteFile(tmp / "msginfo.bbs", std::string(100, '\0'));
  THudsonMsgBase base;
  base.SetPath(tmp.path());
  EXPECT_EQ(base.OpenBase(), mbOpenError);
}

TEST_F(HudsonTest, MissingFileMeansNoBase) {
  Open(1).reset();
  // Losing msgtoidx.bbs makes AreaExists false and OpenBase fail.
  EraseFile(tmp / "msgtoidx.bbs");
  THudsonMsgBase base;
  base.SetPath(tmp.path());
  EXPECT_FALSE(base.AreaExists());
  EXPECT_EQ(base.OpenBase(), mbOpenError);
}

// ---- opened by letter, as an area record gives it ----

TEST_F(HudsonTest, AreasOfOneDirectoryShareTheBase) {
  std::string dir = tmp.path() + "/hmb";
  // Lower-case 'h' selects the format, which reports 'H'. The number passed in is the board.
  TAbsMsgBase* five = OpenOrCreateMsgBase('h', dir, 5);
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(five->BaseType(), 'H');
  TMemMsg m(0);
  m.Kind = mkEcho;
  m.WriteStr("AREA:FIVE\rin five\r");
  ASSERT_EQ(five->WriteMsg(&m), 0);
  EXPECT_TRUE(CloseMsgBase(five));
  // A second area on the same directory opens the base and keeps what it holds.
  TAbsMsgBase* seven = OpenOrCreateMsgBase('H', dir, 7);
  ASSERT_NE(seven, nullptr);
  ASSERT_EQ(seven->WriteMsg(&m), 0);
  // Numbering is base-wide, so board 7's message follows board 5's as number 2, while board 7
  // counts only its own one message.
  EXPECT_EQ(seven->GetMsgNum(), 2);
  EXPECT_EQ(seven->GetMsgCount(), 1);
  EXPECT_TRUE(CloseMsgBase(seven));
  // A lost file is made again; the messages stay.
  EraseFile(dir + "/msgtoidx.bbs");
  // OpenOrCreateMsgBase makes the lost msgtoidx.bbs again without dropping messages: board 5 still
  // counts 1, and the base-wide high stays 2.
  TAbsMsgBase* again = OpenOrCreateMsgBase('H', dir, 5);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetMsgCount(), 1);
  EXPECT_EQ(again->GetHighMsgNum(), 2);
  EXPECT_TRUE(CloseMsgBase(again));
}

// ---- locks ----

bool ClassicLock(int fd, off_t at) {
  // Asks fcntl for a write lock on the one byte at the offset without waiting; returns true when
  // it is granted.
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  return fcntl(fd, F_SETLK, &fl) == 0;
}

TEST_F(HudsonTest, AnotherProgramsLockOnByte406RefusesWrites) {
  auto base = Open(1);
  Put(*base, "before\r");
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  // The child locks byte 406 of msginfo.bbs, reports through ready, and holds the lock until the
  // parent writes to done.
  if (pid == 0) {
    int fd = open((tmp / "msginfo.bbs").c_str(), O_RDWR);
    char c = ClassicLock(fd, 406) ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  TMemMsg m(0);
  m.WriteStr("refused\r");
  // While the lock is held, a write reports mbLockFailed and a delete fails, leaving Status at 5.
  EXPECT_EQ(base->WriteMsg(&m), mbLockFailed);
  EXPECT_FALSE(base->DeleteMsg(1));
  EXPECT_EQ(base->Status, 5);
  (void)!write(done[1], "x", 1);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(Info().HighMsg, 1);
  // Once the child has exited, its lock is gone and the write goes through.
  EXPECT_EQ(base->WriteMsg(&m), 0);
  EXPECT_EQ(Info().HighMsg, 2);
}

std::string WriterText(char who, int i) {
  // The text is unique per writer and index, so every message can be counted once.
  return std::string(1, who) + std::to_string(i) + "\r";
}

// Two processes append 300 messages each to one base, on two boards; every
// message arrives once and msginfo counts them all.
TEST_F(HudsonTest, TwoWritersLoseNothingAndKeepTheCounters) {
  // The base is created first, so both children only open it.
  Open(1).reset();
  constexpr int kEach = 300;
  // Each child writes kEach echomail messages to its own board and retries every mbLockFailed. It
  // exits with the retry count capped at 99; codes of 100 and up mark an open or write failure.
  auto writer = [&](char who, uint16_t board) {
    TAbsMsgBase* base = OpenMsgBase('H', tmp.path(), board);
    if (base == nullptr) return 101;
    int refused = 0;
    for (int i = 0; i < kEach; ++i) {
      TMemMsg m(0);
      m.Kind = mkEcho;
      m.WriteStr(WriterText(who, i));
      uint16_t rc;
      while ((rc = base->WriteMsg(&m)) == mbLockFailed) ++refused;
      if (rc != 0) return 100 + rc % 100;
    }
    CloseMsgBase(base);
    return refused > 99 ? 99 : refused;
  };
  pid_t a = fork();
  if (a == 0) _exit(writer('a', 1));
  pid_t b = fork();
  if (b == 0) _exit(writer('b', 2));
  int sa = 0, sb = 0;
  waitpid(a, &sa, 0);
  waitpid(b, &sb, 0);
  ASSERT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) < 100) << WEXITSTATUS(sa);
  ASSERT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) < 100) << WEXITSTATUS(sb);

  THmbInfo info = Info();
  // 600 messages in all, with boards 1 and 2 holding 300 each at indices 0 and 1.
  EXPECT_EQ(info.HighMsg, 2 * kEach);
  EXPECT_EQ(info.TotalMsgs, 2 * kEach);
  EXPECT_EQ(info.ActiveMsgs[0], kEach);
  EXPECT_EQ(info.ActiveMsgs[1], kEach);
  // Each file holds exactly one record per message.
  EXPECT_EQ(File("msgidx.bbs").size(), 3u * 2 * kEach);
  EXPECT_EQ(File("msghdr.bbs").size(), 187u * 2 * kEach);
  auto base = Open(0);
  std::map<std::string, int> texts;
  std::set<int32_t> numbers;
  TMemMsg got(0);
  // Walks the whole base on board 0 and collects every number and text.
  for (base->SeekMsg(1); base->SeekFound(); base->SeekNext()) {
    ASSERT_EQ(base->ReadMsg(&got), 0);
    ++texts[std::string(got.Text())];
    numbers.insert(base->GetMsgNum());
    base->SetBoard(0);  // reading sets the board of the message read
  }
  // Every number appears once, and each writer's text appears exactly once.
  EXPECT_EQ(numbers.size(), 2u * kEach);
  for (char who : {'a', 'b'})
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(texts[WriterText(who, i)], 1) << who << i;
}

}  // namespace
