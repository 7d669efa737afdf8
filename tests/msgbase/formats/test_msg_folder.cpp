/*
 * Tests TNetMsgBase, which keeps each message as a numbered *.msg file in one folder, and
 * TNetMsgHdr, which encodes and decodes the 190-byte header that starts each file. StoredMsg
 * builds a file's bytes as another program would leave them, OpenDir opens a folder, and
 * WalkForward and WalkBackward list message numbers by seeking and stepping until SeekFound turns
 * false. The NetMsgDir fixture seeds messages 1, 2 and 7, so numbering has gaps that seeks must
 * step over. Reads need a seek first; WriteHeader rewrites a message's header in place and leaves
 * its result in Status.
 */
#include "msgbase/formats/msg_folder.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <memory>

#include "msgbase/open_base.h"
#include "platform/coding.h"
#include "tests/common/testutil.h"
#include "tests/msgbase/sample_messages.h"

namespace {

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// A stored message as another program leaves it: header and text with its NUL.
std::string StoredMsg(const std::string& subject, const std::string& text = "Text.\r") {
  TNetMsgHdr h;
  h.FromUserName = "Other";
  h.ToUserName = "Sysop";
  h.Subject = subject;
  h.DateTime = "17 May 24  13:45:10";
  h.OrigNet = 240;
  h.OrigNode = 5;
  h.DestNet = 240;
  h.DestNode = 1;
  // The header is 190 bytes, so the text starts at file offset 190 and the single NUL after it
  // ends the message.
  return h.Encode() + text + std::string(1, '\0');
}

// A failed OpenBase fails the test through EXPECT_EQ, but the base is still returned, so the test
// goes on with it.
std::unique_ptr<TNetMsgBase> OpenDir(const std::string& dir) {
  auto base = std::make_unique<TNetMsgBase>();
  base->SetPath(dir);
  EXPECT_EQ(base->OpenBase(), 0);
  return base;
}

// The folder opened, with message n read into m, ready for a header rewrite.
std::unique_ptr<TNetMsgBase> ReadForRewrite(const std::string& dir, int32_t n, TMemMsg& m) {
  auto base = OpenDir(dir);
  base->SeekMsg(n);
  EXPECT_EQ(base->ReadMsg(&m), 0);
  // Setting maSent gives the rewrite a changed attribute word, which the tests then find at offset
  // 186 as msgSent.
  m.SetFlag(maSent, true);
  return base;
}

std::vector<int32_t> WalkForward(TNetMsgBase& base) {
  std::vector<int32_t> numbers;
  // SeekMsg(1) lands on the lowest existing number at or above 1, so the loop lists every message
  // in ascending order.
  for (base.SeekMsg(1); base.SeekFound(); base.SeekNext()) numbers.push_back(base.GetMsgNum());
  return numbers;
}

std::vector<int32_t> WalkBackward(TNetMsgBase& base) {
  std::vector<int32_t> numbers;
  // Mirror of WalkForward: SeekLast starts at the highest number, and SeekPrior steps down until
  // nothing is found.
  for (base.SeekLast(); base.SeekFound(); base.SeekPrior()) numbers.push_back(base.GetMsgNum());
  return numbers;
}

TEST(NetMsgHeader, FieldsLieAtTheirOffsets) {
  TNetMsgHdr h;
  h.FromUserName = std::string(40, 'f');  // cut to 35 and a NUL
  h.Subject = "Subject";
  h.DateTime = "01 Jan 24  00:00:00";
  h.TimesRead = 0x1111;
  h.OrigNet = 0x2222;
  h.ReplyTo = 0x3333;
  h.Attribute = 0x4444;
  h.NextReply = 0x5555;
  std::string b = h.Encode();
  // Layout checked below: From in 36 bytes at 0, Subject in 72 at 72, date in 20 at 144, then
  // 16-bit words for times read at 164, origin net at 172, reply-to at 184, attribute at 186 and
  // next reply at 188.
  ASSERT_EQ(b.size(), 190u);
  EXPECT_EQ(b.substr(0, 36), std::string(35, 'f') + std::string(1, '\0'));
  EXPECT_EQ(b.substr(72, 7), "Subject");
  EXPECT_EQ(b.substr(144, 20), std::string("01 Jan 24  00:00:00\0", 20));
  EXPECT_EQ(coding::DecodeFixed16(&b[164]), 0x1111);
  EXPECT_EQ(coding::DecodeFixed16(&b[172]), 0x2222);
  EXPECT_EQ(coding::DecodeFixed16(&b[184]), 0x3333);
  EXPECT_EQ(coding::DecodeFixed16(&b[186]), 0x4444);
  EXPECT_EQ(coding::DecodeFixed16(&b[188]), 0x5555);
  // Bytes after a name's NUL (some writers leave them) are not part of it.
  b.replace(0, 12, std::string("Bob\0garbage!", 12));
  TNetMsgHdr back;
  ASSERT_TRUE(back.Decode(b));
  EXPECT_EQ(back.FromUserName, "Bob");
  // One byte short of 190 is too short for a header, so Decode fails.
  EXPECT_FALSE(back.Decode(b.substr(0, 189)));
}

// 1, 2 and 7 exist.
class NetMsgDir : public ::testing::Test {
 protected:
  // Each file's subject is its own number, so a read shows which file was reached.
  void SetUp() override {
    for (int n : {1, 2, 7})
      WriteFile(dir_ / (std::to_string(n) + ".msg"), StoredMsg(std::to_string(n)));
  }
  TempDir dir_;
};

TEST_F(NetMsgDir, NumbersAndWalks) {
  auto base = OpenDir(dir_.path());
  EXPECT_EQ(base->GetHighMsgNum(), 7);
  EXPECT_EQ(base->GetLowMsgNum(), 1);
  EXPECT_EQ(base->GetMsgCount(), 3);
  // There is no message 3, so the seek moves up to 7, the next existing number.
  base->SeekMsg(3);
  EXPECT_EQ(base->GetMsgNum(), 7);
  // SeekPrior from 7 skips the gap and lands on 2.
  base->SeekPrior();
  EXPECT_EQ(base->GetMsgNum(), 2);
  TMemMsg m;
  ASSERT_EQ(base->ReadMsg(&m), 0);
  EXPECT_EQ(m.Subject, "2");
  EXPECT_EQ(base->SeekLast(), 7);
  // Stepping past the highest message leaves no current message.
  base->SeekNext();
  EXPECT_FALSE(base->SeekFound());
  EXPECT_EQ(WalkBackward(*base), (std::vector<int32_t>{7, 2, 1}));

  // The new message takes one above the highest number: 7 + 1 = 8, stored as 8.msg.
  samples::Sample s = samples::Table()[0];
  samples::Fill(s, m);
  ASSERT_EQ(base->WriteMsg(&m), 0);
  EXPECT_EQ(base->GetMsgNum(), 8);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "8.msg"));
}

TEST_F(NetMsgDir, ZeroLengthMessageGivesReadErrorAndGoes) {
  // An empty file is erased when it is read; a 100-byte one is kept though it cannot be read, so
  // the final walk lists 6 but not 5.
  WriteFile(dir_ / "5.msg", "");
  WriteFile(dir_ / "6.msg", std::string(100, 'x'));  // shorter than a header: kept
  auto base = OpenDir(dir_.path());
  TMemMsg m;
  base->SeekMsg(5);
  EXPECT_EQ(base->ReadMsg(&m), mbReadError);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "5.msg"));
  base->SeekMsg(6);
  EXPECT_EQ(base->ReadMsg(&m), mbReadError);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "6.msg"));
  EXPECT_EQ(WalkForward(*base), (std::vector<int32_t>{1, 2, 6, 7}));
}

TEST_F(NetMsgDir, DeleteErasesTheFile) {
  auto base = OpenDir(dir_.path());
  EXPECT_TRUE(base->DeleteMsg(2));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "2.msg"));
  EXPECT_TRUE(base->DeleteMsg(3));  // nothing to erase
  // After the delete the walk and the count both show only 1 and 7.
  EXPECT_EQ(WalkForward(*base), (std::vector<int32_t>{1, 7}));
  EXPECT_EQ(base->GetMsgCount(), 2);
}

// Another program wrote 8.msg after we listed the folder: our next message
// takes the next free number and leaves that file alone.
TEST_F(NetMsgDir, NewMessageNeverOverwritesAnother) {
  auto base = OpenDir(dir_.path());
  std::string theirs = StoredMsg("theirs");
  // The extension is in upper case, so the search for a free number has to match names
  // case-insensitively; the final walk lists 8.
  WriteFile(dir_ / "8.MSG", theirs);
  WriteFile(dir_ / "9.msg", theirs);
  TMemMsg m;
  m.Clear(mkNet);
  m.Subject = "ours";
  ASSERT_EQ(base->WriteMsg(&m), 0);
  // 8 and 9 appeared on disk after the folder was listed, so ours goes to 10.
  EXPECT_EQ(base->GetMsgNum(), 10);
  EXPECT_EQ(ReadFile(dir_ / "8.MSG"), theirs);
  EXPECT_EQ(ReadFile(dir_ / "9.msg"), theirs);
  EXPECT_EQ(WalkForward(*base), (std::vector<int32_t>{1, 2, 7, 8, 9, 10}));
}

TEST_F(NetMsgDir, WriteHeaderKeepsTextAndUnmappedFields) {
  std::string name = dir_ / "2.msg";
  std::string stored = ReadFile(name);
  stored[164] = 3;  // times read
  stored[176] = 2;  // destination zone
  WriteFile(name, stored);
  TMemMsg m;
  auto base = ReadForRewrite(dir_.path(), 2, m);
  m.Subject = "new subject";
  base->WriteHeader(2, m);
  EXPECT_EQ(base->Status, 0);
  std::string now = ReadFile(name);
  // From offset 190 on is the text, which must not change; only the header was rewritten.
  EXPECT_EQ(now.substr(190), stored.substr(190));
  EXPECT_EQ(now[164], 3);
  EXPECT_EQ(now[176], 2);
  // The attribute word holds only msgSent, set through ReadForRewrite on a stored word of 0.
  EXPECT_EQ(coding::DecodeFixed16(&now[186]), msgSent);
  base->SeekMsg(2);
  ASSERT_EQ(base->ReadMsg(&m), 0);
  EXPECT_EQ(m.Subject, "new subject");
  base->WriteHeader(3, m);  // no such message
  EXPECT_FALSE(std::filesystem::exists(dir_ / "3.msg"));
}

// Message editors follow the reply words; a rewrite after a read keeps them,
// and a link the caller sets is written.
TEST_F(NetMsgDir, WriteHeaderKeepsTheStoredReplyLinks) {
  struct Case {
    uint16_t reply_to, next_reply;      // stored
    int32_t set_reply_to, set_next;     // given by the caller after the read
    uint16_t want_reply_to, want_next;  // stored afterwards
  };
  // A zero from the caller keeps the stored link, and a non-zero one is written. For example, in
  // {1, 7, 2, 0, 2, 7} the stored ReplyTo 1 becomes 2, while NextReply stays 7 because the caller
  // left it at 0.
  const Case cases[] = {
      {1, 7, 0, 0, 1, 7}, {0, 7, 0, 0, 0, 7}, {1, 0, 0, 0, 1, 0},
      {1, 7, 2, 0, 2, 7}, {0, 0, 1, 7, 1, 7},
  };
  std::string name = dir_ / "2.msg";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.reply_to << " " << c.next_reply << " " << c.set_reply_to
                                    << " " << c.set_next);
    // Each case starts from a fresh file, so links from the previous case do not carry over.
    std::string stored = StoredMsg("2");
    coding::EncodeFixed16(&stored[184], c.reply_to);
    coding::EncodeFixed16(&stored[188], c.next_reply);
    WriteFile(name, stored);
    TMemMsg m;
    auto base = ReadForRewrite(dir_.path(), 2, m);
    m.ReplyTo = c.set_reply_to;
    m.NextReply = c.set_next;
    base->WriteHeader(2, m);
    ASSERT_EQ(base->Status, 0);
    std::string now = ReadFile(name);
    EXPECT_EQ(coding::DecodeFixed16(&now[184]), c.want_reply_to);
    EXPECT_EQ(coding::DecodeFixed16(&now[188]), c.want_next);
    EXPECT_EQ(coding::DecodeFixed16(&now[186]), msgSent);
  }
}

TEST(NetMsgBase, EmptyFolder) {
  TempDir dir;
  auto base = OpenDir(dir.path());
  EXPECT_EQ(base->GetHighMsgNum(), 0);
  // With no messages the low number stays at INT32_MAX and the high at 0.
  EXPECT_EQ(base->GetLowMsgNum(), INT32_MAX);
  EXPECT_EQ(base->GetMsgCount(), 0);
  base->SeekMsg(1);
  EXPECT_FALSE(base->SeekFound());
  EXPECT_EQ(base->SeekLast(), 0);

  TNetMsgBase missing;
  missing.SetPath(dir / "nothing");
  // OpenBase does not create a folder that is missing; it reports mbNoArea.
  EXPECT_EQ(missing.OpenBase(), mbNoArea);
}

// Numbers above 9999 are found by every walk, wherever they lie.
TEST(NetMsgBase, HighNumbersAreFoundByEveryWalk) {
  TempDir dir;
  // The numbers lie on both sides of 9999 and 10000 and go up to eight digits, so walks, seeks and
  // deletes must handle each range.
  for (int n : {3, 9999, 10001, 12000, 99999998}) {
    WriteFile(dir / (std::to_string(n) + ".msg"), StoredMsg(std::to_string(n)));
  }
  auto base = OpenDir(dir.path());
  std::vector<int32_t> all{3, 9999, 10001, 12000, 99999998};
  EXPECT_EQ(WalkForward(*base), all);
  EXPECT_EQ(WalkBackward(*base), std::vector<int32_t>(all.rbegin(), all.rend()));
  EXPECT_EQ(base->GetMsgCount(), 5);
  EXPECT_EQ(base->GetHighMsgNum(), 99999998);
  // There is no message 10000, so the seek lands on 10001.
  base->SeekMsg(10000);
  EXPECT_EQ(base->GetMsgNum(), 10001);
  EXPECT_TRUE(base->DeleteMsg(12000));
  EXPECT_FALSE(std::filesystem::exists(dir / "12000.msg"));
  // The highest number is taken: no number is left for a new message.
  TMemMsg m;
  m.Clear(mkNet);
  // Deleting 12000 freed a number below the top, but the write still finds no number to use, so it
  // fails.
  EXPECT_EQ(base->WriteMsg(&m), mbWriteError);
}

// Only "<number>.msg" names are messages; nothing else is read as message 0.
TEST(NetMsgBase, NamesThatAreNotNumbersAreSkipped) {
  TempDir dir;
  // Each of these names is refused for a different reason: letters, a sign, zero, a space, a
  // trailing suffix, nine digits, no digits, or a longer extension.
  for (const char* name : {"abc.msg", "12a.msg", "-3.msg", "+4.msg", "0.msg", "4 .msg", "1.msg.bak",
                           "123456789.msg", ".msg", "7.msgx"}) {
    WriteFile(dir / name, StoredMsg(name));
  }
  // A directory with a message-like name is not a message.
  std::filesystem::create_directory(dir / "5.msg");
  // An upper-case extension and leading zeros are both accepted, so these two files read as 6 and
  // 8.
  WriteFile(dir / "6.MSG", StoredMsg("six"));
  WriteFile(dir / "0008.msg", StoredMsg("eight"));
  auto base = OpenDir(dir.path());
  EXPECT_EQ(WalkForward(*base), (std::vector<int32_t>{6, 8}));
  EXPECT_EQ(base->GetLowMsgNum(), 6);
  TMemMsg m;
  // With no message 1, the seek lands on 6.
  base->SeekMsg(1);
  ASSERT_EQ(base->ReadMsg(&m), 0);
  EXPECT_EQ(m.Subject, "six");
  // SeekMsg(0) also lands on 6, so no file is taken as message 0.
  base->SeekMsg(0);
  EXPECT_EQ(base->GetMsgNum(), 6);
}

TEST(NetMsgBase, LastReadWords) {
  TempDir dir;
  auto base = OpenDir(dir.path());
  EXPECT_EQ(base->GetLastRead(0), 0);
  base->SetLastRead(0, 42);
  EXPECT_EQ(base->GetLastRead(0), 42);
  base->SetLastRead(2, 5);
  // Each slot is a 16-bit little-endian word at offset 2 × slot. Writing slot 2 grows the file to
  // 6 bytes, with slot 1 filled with zeros.
  EXPECT_EQ(ReadFile(dir / "lastread"), std::string("\x2A\0\0\0\x05\0", 6));
  EXPECT_EQ(base->GetLastRead(2), 5);
  EXPECT_EQ(base->GetLastRead(3), 0);
  // Another program's file in upper case is the same file.
  std::filesystem::rename(dir / "lastread", dir / "LASTREAD");
  EXPECT_EQ(base->GetLastRead(0), 42);
  base->SetLastRead(1, 7);
  // Slot 1 is written into the renamed upper-case file, between the two words already kept there.
  EXPECT_EQ(ReadFile(dir / "LASTREAD"), std::string("\x2A\0\x07\0\x05\0", 6));
}

// What a *.MSG base gives back for a sample: names cut to 35 and the subject to
// 71 bytes, zones and points only from the kludges (zone 0 becomes the base's
// default zone 2), the kind from the AREA line, direct only as hold and crash,
// sent and scanned together, the bits without a stored flag lost.
TMsgHeader ExpectedHeader(const samples::Sample& s) {
  TMsgHeader h;
  h.From = s.from.substr(0, 35);
  h.To = s.to.substr(0, 35);
  h.Subject = s.subject.substr(0, 71);
  bool intl = s.text.find("\x01INTL") != std::string::npos;
  bool msgid = s.text.find("\x01MSGID:") != std::string::npos;
  // A zone survives only through an INTL or MSGID kludge; without either it is 0 here and is then
  // replaced by the default zone 2.
  h.OrigAddr = {intl || msgid ? s.orig.Zone : uint16_t{0}, s.orig.Net, s.orig.Node, s.orig.Point};
  h.DestAddr = {intl || msgid ? s.orig.Zone : uint16_t{0}, s.dest.Net, s.dest.Node, s.dest.Point};
  // With only MSGID the destination takes the origin's zone; INTL replaces it with the
  // destination's own zone.
  if (intl) h.DestAddr.Zone = s.dest.Zone;
  if (h.OrigAddr.Zone == 0) h.OrigAddr.Zone = 2;
  if (h.DestAddr.Zone == 0) h.DestAddr.Zone = 2;
  TMsgAttr kept = maLocal | maInTransit | maPrivate | maReceived | maKillSent | maFileRequest |
                  maFileAttach | maReceiptReq | maIsReceipt | maOrphan;
  h.Attr = s.attr & kept;
  if (s.attr & (maSent | maScanned)) h.Attr |= maSent | maScanned;
  // Hold and crash together read back as maDirect, while either one alone stays as it was.
  if ((s.attr & (maHold | maCrash)) == (maHold | maCrash)) {
    h.Attr |= maDirect;
  } else {
    h.Attr |= s.attr & (maHold | maCrash);
  }
  // rfind from position 0 tests only whether the text begins with "AREA:".
  h.Kind = s.text.rfind("AREA:", 0) == 0 ? mkEcho : mkNet;
  h.DateWritten = s.written;
  return h;
}

TEST(NetMsgBase, TableOfMessagesRoundTrips) {
  TempDir dir;
  auto table = samples::Table();
  {
    TNetMsgBase base;
    base.SetPath(dir.path());
    ASSERT_EQ(base.OpenBase(), 0);
    TMemMsg m;
    for (const auto& s : table) {
      samples::Fill(s, m);
      ASSERT_EQ(base.WriteMsg(&m), 0) << s.label;
    }
  }
  auto base = OpenDir(dir.path());
  // Zone 2 matches the zone that ExpectedHeader puts in place of 0.
  base->SetDefaultZone(2);
  EXPECT_EQ(base->GetMsgCount(), static_cast<int32_t>(table.size()));
  TMemMsg m;
  // Numbers rise in write order, so stepping forward meets the samples in table order.
  base->SeekMsg(1);
  for (const auto& s : table) {
    SCOPED_TRACE(s.label);
    ASSERT_TRUE(base->SeekFound());
    ASSERT_EQ(base->ReadMsg(&m), 0);
    samples::ExpectHeader(m, ExpectedHeader(s));
    EXPECT_EQ(m.Text(), s.text);
    base->SeekNext();
  }
  EXPECT_FALSE(base->SeekFound());
}

TEST(NetMsgBase, TextWithoutItsNulKeepsItsLastByte) {
  TempDir dir;
  // With empty text, StoredMsg ends in a bare NUL; popping it leaves only the header, so neither
  // file ends in a terminator.
  std::string stored = StoredMsg("x", "");
  stored.pop_back();
  WriteFile(dir / "1.msg", stored + "Line one.\rLast");
  WriteFile(dir / "2.msg", stored + std::string(70000, 'y'));  // longer than the first buffer
  auto base = OpenDir(dir.path());
  TMemMsg m;
  base->SeekMsg(1);
  ASSERT_EQ(base->ReadMsg(&m), 0);
  // The final "t" is kept even though no NUL follows it.
  EXPECT_EQ(m.Text(), "Line one.\rLast");
  base->SeekNext();
  ASSERT_EQ(base->ReadMsg(&m), 0);
  EXPECT_EQ(m.Text(), std::string(70000, 'y'));
}

TEST(NetMsgBase, OpensThroughItsLetterAndCreatesItsFolder) {
  TempDir dir;
  // The lower-case letter is accepted and reports BaseType 'N'; the nested folder is created.
  TAbsMsgBase* base = OpenOrCreateMsgBase('n', dir / "net/mail", 0);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->BaseType(), 'N');
  EXPECT_EQ(base->GetMsgCount(), 0);
  // The stored path gains a trailing slash.
  EXPECT_EQ(base->Path, dir / "net/mail/");
  TMemMsg m;
  m.Clear(mkNet);
  ASSERT_EQ(base->WriteMsg(&m), 0);
  base->SetLastRead(0, 1);
  EXPECT_TRUE(CloseMsgBase(base));
  base = OpenMsgBase('N', dir / "net/mail", 0);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->GetMsgCount(), 1);
  // DeleteBase removes the message file and the last-read file but leaves the folder in place.
  EXPECT_EQ(base->DeleteBase(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "net/mail"));
  DisposeMsgBase(base);
}

}  // namespace
