/*
 * Tests the two-file message base behind TRgMsgBase: a ".hdr" file of fixed 325-byte header
 * records and a ".dat" file that holds the message texts. A fixture opens or creates the area at a
 * temporary stem and writes net messages with fixed names. The tests check the byte layout of one
 * record, the round trip of the sample table and of each attribute, deletion and header rewrites
 * that leave the text in place, refused writes, damaged text pointers, and opening by base letter.
 * Stored text gains a final CR when it lacks one.
 */
#include "msgbase/formats/hdr_dat.h"

#include <gtest/gtest.h>

#include <memory>

#include "msgbase/open_base.h"
#include "platform/coding.h"
#include "tests/common/testutil.h"
#include "tests/msgbase/base_roundtrip.h"
#include "tests/msgbase/sample_messages.h"

namespace {

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// Attributes that survive a write and a read in this format. Any other bit in a sample's attribute
// is dropped on the way back.
constexpr TMsgAttr kKept = maPrivate | maCrash | maReceived | maSent | maFileAttach | maInTransit |
                           maOrphan | maKillSent | maDeleted;

class RgTest : public ::testing::Test {
 protected:
  // Opens the base if its files exist and creates an empty area otherwise. Either call must return
  // 0, so a test always continues with a usable base.
  std::unique_ptr<TRgMsgBase> Open() {
    auto base = std::make_unique<TRgMsgBase>();
    base->SetPath(path);
    EXPECT_EQ(base->AreaExists() ? base->OpenBase() : base->CreateArea(0, 0), 0);
    return base;
  }
  // Writes one net message with the given text and attributes and returns WriteMsg's status, which
  // is 0 on success.
  uint16_t Write(TRgMsgBase& base, const std::string& text, TMsgAttr attr = 0) {
    TMemMsg m(0);
    m.Kind = mkNet;
    m.Attr = attr;
    m.From = "Writer";
    m.To = "Reader";
    m.Subject = "Subject";
    m.WriteStr(text);
    return base.WriteMsg(&m);
  }
  TempDir tmp;
  // Each test gets its own area under a fresh temporary directory; ".hdr" and ".dat" are appended
  // to this stem.
  std::string path = tmp / "areas/rgbase";
};

TEST(RgRecord, FieldsLieAtTheirOffsetsAndOthersStay) {
  // The buffer is prefilled with 0x55 so that bytes no field covers can be checked afterwards as
  // untouched.
  std::string rec(kRgRecSize, '\x55');
  TRgHeader h;
  h.From = std::string(40, 'f');  // cut to 36
  h.To = "To";
  h.Orig = {2, 240, 5, 3};
  h.Dest = {1, 100, 200, 0};
  h.TextStart = 0x01020304;
  h.TextLength = 0x0506;
  h.ReplyTo = 7;
  h.StatusByte = rgsSent | rgsNetmail;
  h.Subject = "Subject";
  h.NetAttr = rgaKillSent;
  h.EncodeInto(rec);
  ASSERT_EQ(rec.size(), 325u);
  // Names are stored with a length byte in front. The 40 'f's are cut to 36, so offset 40 holds
  // 0x24 followed by 36 characters, and the same 37 bytes recur at 77.
  EXPECT_EQ(rec.substr(40, 37), "\x24" + std::string(36, 'f'));
  EXPECT_EQ(rec.substr(77, 37), rec.substr(40, 37));
  EXPECT_EQ(coding::DecodeFixed16(&rec[116]), 240);
  EXPECT_EQ(rec.substr(162, 3), "\x02To");
  EXPECT_EQ(rec.substr(199, 3), "\x02To");
  EXPECT_EQ(coding::DecodeFixed16(&rec[238]), 100);
  EXPECT_EQ(coding::DecodeFixed32(&rec[244]), 0x01020304u);
  EXPECT_EQ(coding::DecodeFixed16(&rec[248]), 0x0506);
  EXPECT_EQ(coding::DecodeFixed16(&rec[250]), 7);
  // The status byte lands at 257 as the OR of the two flags set above.
  EXPECT_EQ(rec[257], 0x22);
  EXPECT_EQ(rec.substr(260, 8), "\x07Subject");
  EXPECT_EQ(static_cast<uint8_t>(rec[322]), 0x80);
  // EncodeInto never writes offsets 0 to 39 or 252 to 256, so the fill byte survives there.
  EXPECT_EQ(rec.substr(0, 40), std::string(40, '\x55'));
  EXPECT_EQ(rec.substr(252, 5), std::string(5, '\x55'));
  TRgHeader back;
  ASSERT_TRUE(back.Decode(rec));
  EXPECT_EQ(back.Orig, (TNetAddr{2, 240, 5, 3}));
  // Decode needs the whole 325-byte record; a buffer one byte short fails.
  EXPECT_FALSE(back.Decode(rec.substr(0, 324)));
}

TEST_F(RgTest, NewBaseAndFirstMessage) {
  auto base = Open();
  // A freshly created area has two empty files and a high message number of 0.
  EXPECT_EQ(ReadFile(path + ".hdr"), "");
  EXPECT_EQ(ReadFile(path + ".dat"), "");
  EXPECT_EQ(base->GetHighMsgNum(), 0);
  // Ten characters without a final CR are stored with one.
  ASSERT_EQ(Write(*base, "0123456789"), 0);
  EXPECT_EQ(base->GetMsgNum(), 1);
  // The first text starts at offset 0 of ".dat", and its length counts the added CR: 10 + 1 = 11.
  EXPECT_EQ(base->Header().TextStart, 0u);
  EXPECT_EQ(base->Header().TextLength, 11);
  EXPECT_EQ(ReadFile(path + ".dat"), "0123456789\r");
  base->SeekMsg(1);
  TMemMsg got(0);
  ASSERT_EQ(base->ReadMsg(&got), 0);
  EXPECT_EQ(got.Text(), "0123456789\r");
  // Seeking a number past the last message leaves SeekFound false.
  base->SeekMsg(3);
  EXPECT_FALSE(base->SeekFound());
}

TEST_F(RgTest, TableRoundTrip) {
  const auto table = samples::Table();
  std::vector<std::string> texts;
  {
    auto base = Open();
    texts = roundtrip::WriteTable(*base, table);
  }
  auto base = Open();
  EXPECT_EQ(base->GetMsgCount(), static_cast<int32_t>(table.size()));
  auto got = roundtrip::ReadAll(*base);
  ASSERT_EQ(got.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    const auto& s = table[i];
    SCOPED_TRACE(s.label);
    const TMemMsg& m = *got[i].msg;
    // From and To are cut to 36 characters and the subject to 40.
    EXPECT_EQ(m.From, s.from.substr(0, 36));
    EXPECT_EQ(m.To, s.to.substr(0, 36));
    EXPECT_EQ(m.Subject, s.subject.substr(0, 40));
    EXPECT_EQ(m.OrigAddr, s.orig);
    EXPECT_EQ(m.DestAddr, s.dest);
    TMsgAttr want = s.attr & kKept;
    // A sent message also reads back as scanned, as the next test shows for that bit alone.
    if (want & maSent) want |= maScanned;
    EXPECT_EQ(m.Attr, want);
    std::string text = texts[i];
    // The expected text gains the CR the base appends; an empty text becomes "\r".
    if (text.empty() || text.back() != '\r') text += '\r';
    EXPECT_EQ(m.Text(), text);
  }
}

// Every network attribute that has its own bit reads back as itself alone.
TEST_F(RgTest, EachAttributeReadsBackAsItself) {
  auto base = Open();
  const TMsgAttr attrs[] = {maPrivate,    maCrash,     maReceived, maSent,
                            maFileAttach, maInTransit, maOrphan,   maKillSent};
  // Writes one message per attribute, then reads them back in the same order using SeekNext.
  for (TMsgAttr a : attrs) ASSERT_EQ(Write(*base, "a\r", a), 0);
  base->SeekMsg(1);
  for (TMsgAttr a : attrs) {
    TMemMsg got(0);
    ASSERT_EQ(base->ReadMsg(&got), 0);
    EXPECT_EQ(got.Attr, a == maSent ? maSent | maScanned : a) << std::hex << a;
    base->SeekNext();
  }
}

TEST_F(RgTest, DeleteAndHeaderRewriteKeepTheText) {
  auto base = Open();
  ASSERT_EQ(Write(*base, "one\r"), 0);
  ASSERT_EQ(Write(*base, "two\r"), 0);
  // Deleting an existing message succeeds. Number 5 does not exist, so that delete returns false.
  EXPECT_TRUE(base->DeleteMsg(1));
  EXPECT_FALSE(base->DeleteMsg(5));
  TMemMsg got(0);
  base->SeekMsg(1);
  ASSERT_EQ(base->ReadMsg(&got), 0);
  // A deleted message still reads back with its text, flagged as deleted and scanned.
  EXPECT_EQ(got.Attr, maDeleted | maScanned);
  EXPECT_TRUE(base->DeletedOrSent());
  EXPECT_EQ(got.Text(), "one\r");
  base->SeekMsg(2);
  ASSERT_EQ(base->ReadMsg(&got), 0);
  got.Subject = "Changed";
  // Rewrites only the header of message 2. Status 0 means it took, and the text is still read from
  // its old place.
  base->WriteHeader(2, got);
  EXPECT_EQ(base->Status, 0);
  base->SeekMsg(2);
  ASSERT_EQ(base->ReadMsg(&got), 0);
  EXPECT_EQ(got.Subject, "Changed");
  EXPECT_EQ(got.Text(), "two\r");
  // The backward walk still visits the deleted message 1.
  EXPECT_EQ(roundtrip::WalkBackward(*base), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(base->GetLastRead(0), 0);
}

TEST_F(RgTest, RefusedWritesAreReported) {
  // A base that was never opened or created refuses writes with rgClosed. OpenBase on a path
  // without files fails and does not make the header file.
  TRgMsgBase closed;
  closed.SetPath(path);
  TMemMsg m(0);
  m.WriteStr("x\r");
  EXPECT_EQ(closed.WriteMsg(&m), rgClosed);
  EXPECT_EQ(closed.OpenBase(), mbOpenError);
  EXPECT_FALSE(FileExists(path + ".hdr"));
}

TEST_F(RgTest, DamagedRecordsGiveReadErrors) {
  {
    auto base = Open();
    ASSERT_EQ(Write(*base, "some text\r"), 0);
  }
  // The single record is patched in place: TextStart at 244 and TextLength at 248.
  std::string hdr = ReadFile(path + ".hdr");
  struct Case {
    uint32_t start;
    uint16_t length;
    std::string_view kept;
  };
  // The stored text is "some text\r", 10 bytes. A start of 1000 lies past it, so nothing is kept.
  // A start of 5 with length 1000 keeps the readable tail from byte 5 to 9, which is "text\r".
  for (Case c : {Case{1000, 5, ""}, Case{5, 1000, "text\r"}}) {
    coding::EncodeFixed32(&hdr[244], c.start);
    coding::EncodeFixed16(&hdr[248], c.length);
    // The 100 extra bytes are less than one 325-byte record, so the count stays at 1.
    WriteFile(path + ".hdr", hdr + std::string(100, 'x'));  // and a torn record
    auto base = Open();
    EXPECT_EQ(base->GetMsgCount(), 1);
    base->SeekMsg(1);
    TMemMsg got(0);
    EXPECT_EQ(base->ReadMsg(&got), mbReadError);
    EXPECT_EQ(base->InnerError(), rgBadText);
    EXPECT_EQ(got.Text(), c.kept);
  }
}

TEST_F(RgTest, CreateKeepsAnExistingHalfAndOpensByLetter) {
  {
    auto base = Open();
    ASSERT_EQ(Write(*base, "kept\r"), 0);
  }
  // With ".dat" removed, opening by 'R' fails. CreateArea on the same path still keeps the
  // existing ".hdr" and its header.
  EraseFile(path + ".dat");
  EXPECT_EQ(OpenMsgBase('R', path, 0), nullptr);
  TRgMsgBase half;
  half.SetPath(path);
  EXPECT_EQ(half.CreateArea(0, 0), 0);
  EXPECT_EQ(half.GetMsgCount(), 1);  // the headers are still there
  // The lower-case letter 'r' also selects this format, which reports itself as 'R'. The missing
  // area is created together with its directory.
  TAbsMsgBase* base = OpenOrCreateMsgBase('r', tmp / "new/area", 0);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->BaseType(), 'R');
  EXPECT_TRUE(FileExists(tmp / "new/area.hdr"));
  EXPECT_TRUE(CloseMsgBase(base));
}

}  // namespace
