/*
 * Checks the Ezycom message base: the byte layout of its 186-byte header record, which folder each
 * board's files go in, the shared files that every write updates, how text is stored and read
 * back, header rewrites and deletes, and the error codes for a missing board or a bad text range.
 * EzycomTest gives each test its own temporary directory. Open points a base at it, sets the
 * board, and opens the area or creates it, so all bases in one test share the same export, reply,
 * count and fast-index files.
 */
#include "msgbase/formats/ezycom.h"

#include <gtest/gtest.h>

#include <memory>

#include "msgbase/open_base.h"
#include "platform/coding.h"
#include "tests/common/testutil.h"
#include "tests/msgbase/base_roundtrip.h"
#include "tests/msgbase/sample_messages.h"
#include "utils/crc32.h"

namespace {

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// Attributes the table round trip expects to survive for any kind of message; the next mask is
// kept only for netmail.
constexpr TMsgAttr kKeptAlways = maLocal | maPrivate | maReceived | maDeleted | maScanned;
constexpr TMsgAttr kKeptForNetmail =
    maKillSent | maSent | maFileAttach | maCrash | maFileRequest | maReceiptReq | maIsReceipt;

class EzycomTest : public ::testing::Test {
 protected:
  // Creates the area when it is missing. A failed open or create is only recorded by EXPECT_EQ, so
  // the base is still returned and the test goes on.
  std::unique_ptr<TEzycomMsgBase> Open(uint16_t board) {
    auto base = std::make_unique<TEzycomMsgBase>();
    base->SetPath(tmp.path());
    base->SetBoard(board);
    EXPECT_EQ(base->AreaExists() ? base->OpenBase() : base->CreateArea(0, 0), 0);
    return base;
  }
  std::string File(const std::string& name) { return ReadFile(tmp / name); }
  // Returns WriteMsg's code, 0 on success. The addressee is always "Reader", which is the key the
  // fast-index check looks for.
  uint16_t Write(TEzycomMsgBase& base, const std::string& text, uint8_t kind = mkEcho,
                 TMsgAttr attr = 0) {
    TMemMsg m(0);
    m.Kind = kind;
    m.Attr = attr;
    m.From = "Writer";
    m.To = "Reader";
    m.Subject = "Subject";
    m.WriteStr(text);
    return base.WriteMsg(&m);
  }
  TempDir tmp;
};

// The offsets in the checks below follow from the encoding. To has a length byte at 41, so From
// starts at 77 and Subject at 113, leaving 35 characters for each name.
TEST(EzycomRecords, FieldsLieAtTheirOffsets) {
  TEzyHeader h;
  h.ReplyTo = 0x0102;
  h.TextStart = 0x03040506;
  h.TextLength = 0x0708;
  h.Dest = {1, 2, 3, 4};
  h.Orig = {5, 6, 7, 8};
  h.MsgAttr = 0x20;
  h.NetAttr = 0x80;
  h.DateWritten = 0x11223344;
  h.WhoTo = "To";
  h.WhoFrom = "From";
  h.Subject = std::string(80, 's');
  std::string b = h.Encode();
  ASSERT_EQ(b.size(), 186u);
  EXPECT_EQ(coding::DecodeFixed16(&b[0]), 0x0102);
  EXPECT_EQ(coding::DecodeFixed32(&b[4]), 0x03040506u);
  EXPECT_EQ(coding::DecodeFixed32(&b[8]), 0x0708u);
  EXPECT_EQ(coding::DecodeFixed16(&b[12]), 1);
  EXPECT_EQ(coding::DecodeFixed16(&b[26]), 8);
  EXPECT_EQ(b[30], 0x20);
  EXPECT_EQ(static_cast<uint8_t>(b[31]), 0x80);
  EXPECT_EQ(coding::DecodeFixed32(&b[33]), 0x11223344u);
  EXPECT_EQ(b.substr(41, 3), "\x02To");
  EXPECT_EQ(b.substr(77, 5),
            "\x04"
            "From");
  // An 80-character subject is cut to 72, and the length byte records that.
  EXPECT_EQ(static_cast<uint8_t>(b[113]), 72);
  TEzyHeader back;
  ASSERT_TRUE(back.Decode(b));
  EXPECT_EQ(back.Subject, std::string(72, 's'));
  EXPECT_EQ(back.Orig, (TNetAddr{5, 6, 7, 8}));
  // A record one byte short of 186 must not decode.
  EXPECT_FALSE(back.Decode(b.substr(0, 185)));
}

// From the cases, board b goes in folder area((b-1)/100+1): 7 and 100 land in area1, 101 in area2.
TEST_F(EzycomTest, BoardsLieInFoldersOfAHundred) {
  struct Case {
    uint16_t board;
    const char* header;
  };
  for (Case c : {Case{7, "area1/mh00007.bbs"}, Case{100, "area1/mh00100.bbs"},
                 Case{101, "area2/mh00101.bbs"}}) {
    auto base = Open(c.board);
    EXPECT_EQ(base->HeaderFileName(), tmp / c.header);
    EXPECT_TRUE(FileExists(tmp / c.header));
  }
  EXPECT_TRUE(FileExists(tmp / "area2/mt00101.bbs"));
  // Creating an area also makes the shared files, zero-filled at these sizes, with the fast index
  // left empty.
  EXPECT_EQ(File("msgexprt.bbs"), std::string(1536, '\0'));
  EXPECT_EQ(File("msgreply.bbs"), std::string(1536, '\0'));
  EXPECT_EQ(File("msgcount.bbs"), std::string(3072, '\0'));
  EXPECT_EQ(File("msgfast.bbs"), "");
}

TEST_F(EzycomTest, TableRoundTrip) {
  const auto table = samples::Table();
  std::vector<std::string> texts;
  {
    auto base = Open(7);
    texts = roundtrip::WriteTable(*base, table);
    EXPECT_EQ(base->CloseBase(), 0);
  }
  auto base = Open(7);
  EXPECT_EQ(base->GetMsgCount(), static_cast<int32_t>(table.size()));
  auto got = roundtrip::ReadAll(*base);
  ASSERT_EQ(got.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    const auto& s = table[i];
    SCOPED_TRACE(s.label);
    const TMemMsg& m = *got[i].msg;
    EXPECT_EQ(got[i].number, static_cast<int32_t>(i + 1));
    // 35 and 72 are the name and subject lengths the header can hold.
    roundtrip::ExpectNamesLinksAndText(m, s, texts[i], 35, 72);
    EXPECT_EQ(m.OrigAddr, s.orig);
    EXPECT_EQ(m.DestAddr, s.dest);
    TMsgAttr kept = kKeptAlways | (s.kind == mkNet ? kKeptForNetmail : 0);
    // Any attribute outside the kept masks is dropped on the round trip.
    EXPECT_EQ(m.Attr, s.attr & kept);
    TDateTime16 written = s.written, arrived = s.arrived;
    written.Second &= ~1;  // packed dates keep even seconds
    arrived.Second &= ~1;
    EXPECT_EQ(m.DateWritten, written);
    EXPECT_EQ(m.DateArrived, arrived);
  }
  // The count file holds one 16-bit word per board, so board 7's count is at (7-1)*2 = 12.
  EXPECT_EQ(coding::DecodeFixed16(&File("msgcount.bbs")[12]), table.size());
}

TEST_F(EzycomTest, ExportMarksFollowKindAndScanned) {
  auto base = Open(9);
  ASSERT_EQ(Write(*base, "net\r", mkNet), 0);
  EXPECT_EQ(base->Header().MsgAttr, emaNetToExport);
  // Board 9's export flag is byte 8 of msgexprt.bbs. The file is zeroed after each check so that
  // the next write must set the flag again.
  EXPECT_EQ(File("msgexprt.bbs")[8], 1);
  WriteFile(tmp / "msgexprt.bbs", std::string(1536, '\0'));
  ASSERT_EQ(Write(*base, "echo\r", mkEcho), 0);
  EXPECT_EQ(base->Header().MsgAttr, emaEchoToExport);
  EXPECT_EQ(File("msgexprt.bbs")[8], 1);
  WriteFile(tmp / "msgexprt.bbs", std::string(1536, '\0'));
  ASSERT_EQ(Write(*base, "scanned\r", mkNet, maScanned), 0);
  // A scanned netmail gets no export attribute and leaves the export file all zeros.
  EXPECT_EQ(base->Header().MsgAttr, 0);
  EXPECT_EQ(File("msgexprt.bbs"), std::string(1536, '\0'));
  EXPECT_EQ(File("msgreply.bbs")[8], 1);
  // Board 9's count word is at (9-1)*2 = 16, and it reads 3 after three messages.
  EXPECT_EQ(coding::DecodeFixed16(&File("msgcount.bbs")[16]), 3);
  // One fast-index record a message: the addressee's key, board and number.
  std::string fast = File("msgfast.bbs");
  // 24 bytes after three messages means 8-byte records. The third record starts at 16 and holds
  // the key at +0, the board at +4 and the number at +6.
  ASSERT_EQ(fast.size(), 24u);
  EXPECT_EQ(coding::DecodeFixed32(&fast[16]), StrCRC("READER"));
  EXPECT_EQ(coding::DecodeFixed16(&fast[20]), 9);
  EXPECT_EQ(coding::DecodeFixed16(&fast[22]), 3);
  ASSERT_EQ(Write(*base, "received\r", mkNet, maReceived), 0);
  // A message marked received adds no fast-index record.
  EXPECT_EQ(File("msgfast.bbs").size(), 24u);
}

TEST_F(EzycomTest, LongLinesWrapSoftlyAndSeenByIsMarked) {
  auto base = Open(3);
  std::string long_line(100, 'x');
  ASSERT_EQ(Write(*base, "AREA:TEST\r" + long_line + "\rSEEN-BY: 240/1\r"), 0);
  std::string stored = File("area1/mt00003.bbs");
  // A 100-character line is stored as 79 characters, a 0x8D soft break, and the other 21. SEEN-BY
  // gets a 0x01 mark, and the text ends with a NUL that TextLength counts.
  EXPECT_EQ(stored, "AREA:TEST\r" + std::string(79, 'x') + "\x8D" + std::string(21, 'x') +
                        "\r\x01SEEN-BY: 240/1\r" + std::string(1, '\0'));
  EXPECT_EQ(base->Header().TextLength, stored.size());
  base->SeekMsg(1);
  TMemMsg got(0);
  ASSERT_EQ(base->ReadMsg(&got), 0);
  // On reading, the 0x01 before SEEN-BY is removed, but the 0x8D soft break is kept.
  EXPECT_EQ(got.Text(), "AREA:TEST\r" + std::string(79, 'x') + "\x8D" + std::string(21, 'x') +
                            "\rSEEN-BY: 240/1\r");
}

TEST_F(EzycomTest, SwitchingBoardsWritesEachIntoItsOwnFiles) {
  // Board 8's files must exist before SetBoard(8), or the write to board 8 would fail.
  Open(8).reset();
  auto base = Open(7);
  ASSERT_EQ(Write(*base, "seven\r"), 0);
  base->SetBoard(8);  // the same folder
  ASSERT_EQ(Write(*base, "eight, a longer text\r"), 0);
  EXPECT_EQ(File("area1/mt00007.bbs"), std::string("seven\r\0", 7));
  EXPECT_EQ(File("area1/mt00008.bbs"), std::string("eight, a longer text\r\0", 22));
  EXPECT_EQ(File("area1/mh00007.bbs").size(), 186u);
  EXPECT_EQ(File("area1/mh00008.bbs").size(), 186u);
  // TextStart is 0 because board 8's text file was empty before this message. Message 1 is now
  // board 8's message.
  EXPECT_EQ(base->Header().TextStart, 0);
  base->SeekMsg(1);
  TMemMsg got(0);
  ASSERT_EQ(base->ReadMsg(&got), 0);
  EXPECT_EQ(got.Text(), "eight, a longer text\r");
  // A board without files closes the base: nothing goes to the previous board.
  base->SetBoard(12);
  // Both header files keep their single record, so the failed write reached neither board.
  EXPECT_EQ(Write(*base, "lost?\r"), ezyNoHeaders);
  EXPECT_EQ(File("area1/mh00008.bbs").size(), 186u);
  EXPECT_EQ(File("area1/mh00007.bbs").size(), 186u);
}

TEST_F(EzycomTest, HeaderRewriteAndDeleteKeepTheText) {
  auto base = Open(4);
  ASSERT_EQ(Write(*base, "one\r"), 0);
  ASSERT_EQ(Write(*base, "two\r"), 0);
  EXPECT_TRUE(base->DeleteMsg(2));
  // Only two messages exist, so deleting number 3 fails.
  EXPECT_FALSE(base->DeleteMsg(3));
  TMemMsg got(0);
  base->SeekMsg(2);
  ASSERT_EQ(base->ReadMsg(&got), 0);
  EXPECT_TRUE(got.TestFlag(maDeleted));
  EXPECT_TRUE(base->NothingToExport());
  // A delete only sets the flag in the header; the text stays readable.
  EXPECT_EQ(got.Text(), "two\r");
  base->SeekMsg(1);
  ASSERT_EQ(base->ReadMsg(&got), 0);
  got.Subject = "Changed";
  got.SetFlag(maScanned, true);
  base->WriteHeader(1, got);
  EXPECT_EQ(base->Status, 0);
  base->SeekMsg(1);
  ASSERT_EQ(base->ReadMsg(&got), 0);
  EXPECT_EQ(got.Subject, "Changed");
  EXPECT_TRUE(got.TestFlag(maScanned));
  EXPECT_EQ(got.Text(), "one\r");
  // The deleted message is still visited when walking backward.
  EXPECT_EQ(roundtrip::WalkBackward(*base), (std::vector<int32_t>{2, 1}));
}

TEST_F(EzycomTest, LastReadWordsHoldTheNumberPlusOne) {
  auto base = Open(17);
  base->SetLastRead(0, 41);
  std::string lc = File("lastcomb.bbs");
  // The file is 38 bytes because only record 0 has been written, with board 17's word at offset
  // 36. Record 1 reads as 0 until it is set.
  ASSERT_EQ(lc.size(), 38u);
  EXPECT_EQ(coding::DecodeFixed16(&lc[36]), 42);
  EXPECT_EQ(base->GetLastRead(0), 41);
  EXPECT_EQ(base->GetLastRead(1), 0);
  base->SetLastRead(1, 5);
  EXPECT_EQ(coding::DecodeFixed16(&File("lastcomb.bbs")[EzyLastCombRecLen + 36]), 6);
  EXPECT_EQ(base->GetLastRead(1), 5);
  EXPECT_EQ(base->GetLastRead(0), 41);
}

TEST_F(EzycomTest, NoBoardIsNoBase) {
  TEzycomMsgBase base;
  base.SetPath(tmp.path());
  EXPECT_EQ(base.OpenBase(), mbOpenError);
  EXPECT_EQ(base.InnerError(), ezyNoBoard);
  EXPECT_EQ(base.CreateArea(0, 0), mbCreateError);
  TMemMsg m(0);
  m.WriteStr("x\r");
  // Writing without a board gives its own code and does not go through OpenBase.
  EXPECT_EQ(base.WriteNewMsg(m), ezyWriteNoBoard);
  base.SetBoard(5);
  EXPECT_EQ(base.OpenBase(), mbOpenError);
  EXPECT_EQ(base.InnerError(), ezyNoHeaders);
}

TEST_F(EzycomTest, TextOutsideTheTextFileGivesReadError) {
  {
    auto base = Open(2);
    ASSERT_EQ(Write(*base, "some text\r"), 0);
  }
  std::string hdr = File("area1/mh00002.bbs");
  struct Case {
    int32_t start;
    uint32_t length;
    std::string_view kept;
  };
  // A start beyond the text file or below zero gives no text. A length past the end keeps what
  // exists: starting at 5 in "some text\r\0" yields "text\r".
  for (Case c : {Case{1000, 5, ""}, Case{-1, 5, ""}, Case{5, 1000, "text\r"}}) {
    coding::EncodeFixed32(&hdr[4], static_cast<uint32_t>(c.start));
    coding::EncodeFixed32(&hdr[8], c.length);
    // 100 extra bytes are not a whole 186-byte record, so the count stays 1.
    WriteFile(tmp / "area1/mh00002.bbs", hdr + std::string(100, 'x'));  // and a torn record
    auto base = Open(2);
    EXPECT_EQ(base->GetMsgCount(), 1);
    base->SeekMsg(1);
    TMemMsg got(0);
    EXPECT_EQ(base->ReadMsg(&got), mbReadError) << c.start;
    EXPECT_EQ(base->InnerError(), ezyBadText);
    EXPECT_EQ(got.Text(), c.kept);
  }
}

TEST_F(EzycomTest, OpenOrCreateByLetterAsAnAreaGivesIt) {
  std::string dir = tmp.path() + "/ezy";
  // For this format the third argument is the board, so 101 lands in area2. Both 'E' and 'e' open
  // it as an Ezycom base.
  TAbsMsgBase* base = OpenOrCreateMsgBase('E', dir, 101);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->BaseType(), 'E');
  TMemMsg m(0);
  m.Kind = mkEcho;
  m.WriteStr("AREA:X\rtossed\r");
  ASSERT_EQ(base->WriteMsg(&m), 0);
  EXPECT_TRUE(CloseMsgBase(base));
  EXPECT_TRUE(FileExists(dir + "/area2/mh00101.bbs"));
  base = OpenOrCreateMsgBase('e', dir, 101);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->GetMsgCount(), 1);
  EXPECT_TRUE(CloseMsgBase(base));
}

}  // namespace
