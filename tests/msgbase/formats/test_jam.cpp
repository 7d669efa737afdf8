#include "msgbase/formats/jam.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <set>
#include <utility>

#include "msgbase/open_base.h"
#include "platform/coding.h"
#include "tests/common/testutil.h"
#include "tests/msgbase/before_lock_env.h"
#include "tests/msgbase/msg_testutil.h"
#include "tests/msgbase/sample_messages.h"

namespace {

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// A new base at dir/area, open.
std::unique_ptr<TJamMsgBase> NewBase(const std::string& path) {
  auto base = std::make_unique<TJamMsgBase>();
  base->SetPath(path);
  EXPECT_EQ(base->CreateArea(0, 0), 0);
  EXPECT_TRUE(base->IsOpen());
  return base;
}

std::unique_ptr<TJamMsgBase> OpenBase(const std::string& path) {
  auto base = std::make_unique<TJamMsgBase>();
  base->SetPath(path);
  EXPECT_EQ(base->OpenBase(), 0);
  return base;
}

uint16_t WriteSimple(TAbsMsgBase& base, const std::string& to, const std::string& subject,
                     const std::string& text = "Some text.\r") {
  TMemMsg m;
  m.Clear(mkEcho);
  m.From = "Writer";
  m.To = to;
  m.Subject = subject;
  m.OrigAddr = {2, 240, 5, 0};
  m.AppendLine(text.substr(0, text.size() - 1));
  return base.WriteMsg(&m);
}

// The numbers and subjects a walk from the first message finds.
std::vector<std::pair<int32_t, std::string>> Walk(TAbsMsgBase& base) {
  std::vector<std::pair<int32_t, std::string>> found;
  TMemMsg m;
  for (base.SeekMsg(1); base.SeekFound(); base.SeekNext()) {
    EXPECT_EQ(base.ReadMsg(&m), 0) << "message " << base.GetMsgNum();
    found.emplace_back(base.GetMsgNum(), m.Subject);
  }
  return found;
}

void Patch(const std::string& path, size_t offset, const std::string& bytes) {
  std::string data = ReadFile(path);
  ASSERT_LE(offset + bytes.size(), data.size());
  data.replace(offset, bytes.size(), bytes);
  ASSERT_TRUE(WriteFile(path, data));
}

std::string U32(uint32_t v) {
  std::string s;
  coding::PutFixed32(&s, v);
  return s;
}

TJamIndexRec IndexAt(const std::string& path, size_t n) {
  TJamIndexRec rec;
  EXPECT_TRUE(rec.Decode(ReadFile(path + ".jdx").substr(n * TJamIndexRec::kSize)));
  return rec;
}

TJamMsgHdr HeaderAt(const std::string& path, uint32_t offset) {
  TJamMsgHdr hdr;
  EXPECT_TRUE(hdr.Decode(ReadFile(path + ".jhr").substr(offset)));
  return hdr;
}

// ---- records ----

TEST(JamRecords, FieldsLieAtTheirOffsets) {
  TJamMsgHdr h;
  h.SubfieldLen = 0x11111111;
  h.ReplyTo = 0x22222222;
  h.DateWritten = 0x33333333;
  h.MessageNumber = 0x44444444;
  h.Attribute = 0x55555555;
  h.Offset = 0x66666666;
  h.TxtLen = 0x77777777;
  h.Cost = 0x88888888;
  std::string b = h.Encode();
  ASSERT_EQ(b.size(), 76u);
  EXPECT_EQ(b.substr(0, 4), std::string("JAM\0", 4));
  EXPECT_EQ(coding::DecodeFixed16(&b[4]), 1);
  for (auto [offset, value] : std::map<size_t, uint32_t>{{8, 0x11111111},
                                                         {16, 0xFFFFFFFF},
                                                         {24, 0x22222222},
                                                         {36, 0x33333333},
                                                         {48, 0x44444444},
                                                         {52, 0x55555555},
                                                         {60, 0x66666666},
                                                         {64, 0x77777777},
                                                         {68, 0xFFFFFFFF},
                                                         {72, 0x88888888}}) {
    EXPECT_EQ(coding::DecodeFixed32(&b[offset]), value) << "offset " << offset;
  }
  TJamMsgHdr back;
  ASSERT_TRUE(back.Decode(b));
  EXPECT_EQ(back.Encode(), b);
  EXPECT_FALSE(back.Decode(b.substr(0, 75)));

  TJamBaseHeader base;
  base.BaseMsgNum = 500;
  base.ActiveMsgs = 7;
  std::string bb = base.Encode();
  ASSERT_EQ(bb.size(), 1024u);
  EXPECT_EQ(coding::DecodeFixed32(&bb[12]), 7u);
  EXPECT_EQ(coding::DecodeFixed32(&bb[20]), 500u);
  EXPECT_EQ(bb.find_first_not_of('\0', 24), std::string::npos);
}

TEST(JamRecords, NameCrcIgnoresCaseAndMarksEmptyNames) {
  // The complement of the common CRC-32 of the lower-cased name.
  EXPECT_EQ(JamNameCrc("Sysop"), ~0x8ab05249u);
  EXPECT_EQ(JamNameCrc("SYSOP"), JamNameCrc("sysop"));
  EXPECT_EQ(JamNameCrc(""), 0xFFFFFFFFu);
  EXPECT_NE(JamNameCrc("\x8E"), JamNameCrc("\x84"));  // only A-Z are folded
}

TEST(JamRecords, SubfieldsDecodeAndRefuseOverrun) {
  std::string bytes;
  AppendJamSubfield(bytes, jsfSenderName, "Alice");
  AppendJamSubfield(bytes, jsfFtsKludge, std::string(300, 'k'));
  std::vector<TJamSubfield> out;
  ASSERT_TRUE(DecodeJamSubfields(bytes, out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].Data.size(), 300u);

  std::string cut = bytes.substr(0, bytes.size() - 1);
  out.clear();
  EXPECT_FALSE(DecodeJamSubfields(cut, out));
  EXPECT_EQ(out.size(), 1u);
}

// ---- creating, round trip ----

TEST(JamBase, NewBaseIsEmptyAndNumbersFromOne) {
  TempDir dir;
  std::string path = dir / "sub/area";
  auto base = NewBase(path);
  EXPECT_EQ(ReadFile(path + ".jhr").size(), 1024u);
  for (const char* ext : {".jdt", ".jdx", ".jlr"}) {
    EXPECT_TRUE(std::filesystem::exists(path + ext)) << ext;
  }
  EXPECT_EQ(base->BaseHeader().BaseMsgNum, 1u);
  EXPECT_EQ(base->GetHighMsgNum(), 0);
  EXPECT_EQ(base->GetLowMsgNum(), 1);
  EXPECT_EQ(base->SeekLast(), 0);
  base->SeekMsg(1);
  EXPECT_FALSE(base->SeekFound());
  ASSERT_EQ(WriteSimple(*base, "All", "first"), 0);
  EXPECT_EQ(base->GetMsgNum(), 1);
  EXPECT_EQ(base->MsgHdr().Offset, 0u);
  EXPECT_EQ(base->CheckBase(), 0);
  // An existing base is never created over.
  TJamMsgBase again;
  again.SetPath(path);
  EXPECT_EQ(again.CreateArea(0, 0), mbCreateError);
  EXPECT_EQ(OpenBase(path)->GetMsgCount(), 1);
}

TEST(JamBase, FilesAreFoundWithoutRegardToCase) {
  TempDir dir;
  NewBase(dir / "area");
  for (const char* ext : {"jhr", "jdt", "jdx", "jlr"}) {
    std::filesystem::rename(dir / ("area." + std::string(ext)), dir / ("AREA." + StUpcase(ext)));
  }
  auto base = OpenBase(dir / "area");
  EXPECT_TRUE(base->AreaExists());
  EXPECT_EQ(WriteSimple(*base, "All", "upper"), 0);
  EXPECT_EQ(Walk(*base).size(), 1u);
}

// A base opened again finds its files after another program renamed them to
// another case.
TEST(JamBase, FilesRenamedBetweenOpensAreFoundAgain) {
  TempDir dir;
  auto base = NewBase(dir / "area");
  ASSERT_EQ(WriteSimple(*base, "All", "lower"), 0);
  base->CloseBase();
  for (const char* ext : {"jhr", "jdt", "jdx", "jlr"}) {
    std::filesystem::rename(dir / ("area." + std::string(ext)), dir / ("AREA." + StUpcase(ext)));
  }
  ASSERT_EQ(base->OpenBase(), 0);
  EXPECT_EQ(WriteSimple(*base, "All", "upper"), 0);
  EXPECT_EQ(Walk(*base).size(), 2u);
  base->CloseBase();
  EXPECT_FALSE(std::filesystem::exists(dir / "area.jdt"));
  EXPECT_EQ(OpenBase(dir / "area")->GetMsgCount(), 2);
}

TEST(JamBase, NewFilesAreNamedInLowerCase) {
  TempDir dir;
  std::filesystem::create_directories(dir / "Echo");
  NewBase(dir / "Echo/PELLIX.DEMO");
  for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) {
    EXPECT_TRUE(std::filesystem::exists(dir / ("Echo/pellix.demo" + std::string(ext)))) << ext;
  }
  EXPECT_EQ(OpenBase(dir / "ECHO/Pellix.Demo")->GetMsgCount(), 0);
}

// What a JAM base gives back for a sample: INTL, FMPT, TOPT and the AREA line
// are not stored (the address subfields carry zones and points), sent and
// scanned read back together, and an address without zone takes the zone of
// the MSGID (every MSGID of the table is in zone 2).
TMsgHeader ExpectedHeader(const samples::Sample& s) {
  TMsgHeader h;
  h.From = s.from;
  h.To = s.to;
  h.Subject = s.subject;
  h.OrigAddr = s.orig;
  h.DestAddr = s.dest;
  if (h.DestAddr.Zone == 0 && s.text.find("\x01MSGID:") != std::string::npos) h.DestAddr.Zone = 2;
  h.Attr = s.attr;
  if (h.Attr & (maSent | maScanned)) h.Attr |= maSent | maScanned;
  h.Kind = s.kind;
  h.DateWritten = s.written;
  h.DateArrived = s.arrived;
  h.ReplyTo = s.reply_to;
  h.NextReply = s.next_reply;
  return h;
}

std::string ExpectedText(const samples::Sample& s) {
  return samples::WithoutLines(s.text, {"AREA:", "\x01INTL", "\001FMPT", "\x01TOPT"});
}

TEST(JamBase, TableOfMessagesRoundTrips) {
  TempDir dir;
  std::string path = dir / "area";
  auto table = samples::Table();
  {
    auto base = NewBase(path);
    TMemMsg m;
    for (const auto& s : table) {
      samples::Fill(s, m);
      ASSERT_EQ(base->WriteMsg(&m), 0) << s.label;
    }
    base->CloseBase();
  }
  auto base = OpenBase(path);
  EXPECT_EQ(base->GetMsgCount(), static_cast<int32_t>(table.size()));
  EXPECT_EQ(base->CheckBase(), 0);
  TMemMsg m;
  base->SeekMsg(1);
  for (const auto& s : table) {
    SCOPED_TRACE(s.label);
    ASSERT_TRUE(base->SeekFound());
    ASSERT_EQ(base->ReadMsg(&m), 0);
    TMsgHeader want = ExpectedHeader(s);
    samples::ExpectHeader(m, want);
    EXPECT_EQ(m.DateArrived, want.DateArrived);
    EXPECT_EQ(m.ReplyTo, want.ReplyTo);
    EXPECT_EQ(m.NextReply, want.NextReply);
    EXPECT_EQ(m.Text(), ExpectedText(s));
    base->SeekNext();
  }
  EXPECT_FALSE(base->SeekFound());
}

TEST(JamBase, TrailingSeenByAndPathLiveInSubfieldsOnly) {
  TempDir dir;
  std::string path = dir / "area";
  auto base = NewBase(path);
  TMemMsg m;
  m.Clear(mkEcho);
  m.OrigAddr = {2, 240, 5, 0};
  m.WriteStr(
      "\x01MSGID: 2:240/5 00000001\rBody.\r * Origin: x (2:240/5)\rSEEN-BY: 240/1 5\r"
      "\x01PATH: 240/5\r\x01Via 2:240/5 @20240101.000000 Pellix\r");
  ASSERT_EQ(base->WriteMsg(&m), 0);
  EXPECT_EQ(ReadFile(path + ".jdt"), "Body.\r * Origin: x (2:240/5)\r");
  std::multimap<uint16_t, std::string> ids;
  for (const auto& sf : base->Subfields()) ids.emplace(sf.LoID, sf.Data);
  auto data = [&ids](uint16_t id) {
    auto it = ids.find(id);
    return it == ids.end() ? std::string("<none>") : it->second;
  };
  EXPECT_EQ(base->MsgHdr().MSGIDcrc, JamNameCrc("2:240/5 00000001"));
  EXPECT_EQ(data(jsfSeenBy2D), "240/1 5");
  EXPECT_EQ(data(jsfPath2D), "240/5");
  EXPECT_EQ(data(jsfTrace), "2:240/5 @20240101.000000 Pellix");
  EXPECT_EQ(data(jsfMsgId), "2:240/5 00000001");
  TMemMsg back;
  base->SeekMsg(1);
  ASSERT_EQ(base->ReadMsg(&back), 0);
  EXPECT_EQ(back.Text(), m.Text());

  // A kludge line inside the body stays where it is, once.
  m.Clear(mkEcho);
  m.WriteStr("Body.\r\x01SPLIT: 1/2\rMore body.\r");
  ASSERT_EQ(base->WriteMsg(&m), 0);
  EXPECT_EQ(base->MsgHdr().TxtLen, m.Text().size());
  base->SeekMsg(2);
  ASSERT_EQ(base->ReadMsg(&back), 0);
  EXPECT_EQ(back.Text(), m.Text());
}

TEST(JamBase, OnlyTheControlLinesThatEndTheTextLeaveIt) {
  struct Case {
    const char* label;
    std::string text, body;
  };
  const Case cases[] = {
      {"closing CR", "Body.\rSEEN-BY: 1/2\r", "Body.\r"},
      {"CR LF lines", "Body.\r\nSEEN-BY: 1/2\r\n", "Body.\r\n"},
      {"last line without CR", "Body.\rSEEN-BY: 1/2", "Body.\r"},
      {"closing LF without CR", "Body.\r\n\x01PATH: 1/2\n", "Body.\r\n"},
      {"body line after kludges", "Body.\r\x01PATH: 1/2\rTail\r", "Body.\r\x01PATH: 1/2\rTail\r"},
      {"empty line ends the text", "Body.\rSEEN-BY: 1/2\r\r", "Body.\rSEEN-BY: 1/2\r\r"},
      {"empty line before the run", "Body.\r\rSEEN-BY: 1/2\r", "Body.\r\r"},
      {"LF inside a line", "Body.\n\x01PATH: 1/2\r", "Body.\n\x01PATH: 1/2\r"},
      {"only kludges", "\x01MSGID: 1:2/3 1\r\x01PATH: 1/2\r", ""},
      {"SEEN-BY first", "SEEN-BY: 1/2\rBody.\r", "SEEN-BY: 1/2\rBody.\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    std::string path = dir / "area";
    auto base = NewBase(path);
    TMemMsg m;
    m.Clear(mkEcho);
    m.WriteStr(c.text);
    ASSERT_EQ(base->WriteMsg(&m), 0);
    EXPECT_EQ(ReadFile(path + ".jdt"), c.body);
  }
}

TEST(JamBase, SubfieldsThatDoNotFitAreLeftOut) {
  TempDir dir;
  auto base = NewBase(dir / "area");
  TMemMsg m;
  m.Clear(mkLocal);
  m.From = std::string(2000, 'f');
  m.To = std::string(1980, 't');  // 2008 + 1988 bytes: 4 left
  m.Subject = "does not fit";
  m.WriteStr("text\r");
  ASSERT_EQ(base->WriteMsg(&m), 0);
  EXPECT_LT(base->MsgHdr().SubfieldLen, kJamMaxSubfieldLen);
  for (const auto& sf : base->Subfields()) EXPECT_NE(sf.LoID, jsfSubject);
  base->SeekMsg(1);
  ASSERT_EQ(base->ReadMsg(&m), 0);
  EXPECT_EQ(m.Subject, "");
  EXPECT_EQ(m.Text(), "text\r");
}

// A name subfield longer than 255 bytes gives the first 255, not the low byte
// of its length.
TEST(JamBase, LongNameSubfieldsAreCutNotWrapped) {
  TempDir dir;
  auto base = NewBase(dir / "area");
  TMemMsg m;
  m.Clear(mkEcho);
  m.From = std::string(300, 'f');  // 300 = 0x12C: the low byte would say 44
  m.To = std::string(256, 't');    // 256: the low byte would say 0
  m.Subject = std::string(260, 's');
  ASSERT_EQ(base->WriteMsg(&m), 0);
  base->SeekMsg(1);
  ASSERT_EQ(base->ReadMsg(&m), 0);
  EXPECT_EQ(m.From, std::string(255, 'f'));
  EXPECT_EQ(m.To, std::string(255, 't'));
  EXPECT_EQ(m.Subject, std::string(255, 's'));
}

// An empty addressee gives the index record the CRC 0xFFFFFFFF; the message is
// live all the same. Only a record with both fields 0xFFFFFFFF holds nothing.
TEST(JamBase, EmptyAddresseeIsFoundByEveryWalk) {
  TempDir dir;
  std::string path = dir / "area";
  auto base = NewBase(path);
  ASSERT_EQ(WriteSimple(*base, "All", "one"), 0);
  ASSERT_EQ(WriteSimple(*base, "", "two"), 0);
  ASSERT_EQ(WriteSimple(*base, "All", "three"), 0);
  TJamIndexRec rec = IndexAt(path, 1);
  EXPECT_EQ(rec.UserCRC, 0xFFFFFFFFu);
  EXPECT_NE(rec.HdrOffset, 0xFFFFFFFFu);
  using Found = std::vector<std::pair<int32_t, std::string>>;
  EXPECT_EQ(Walk(*base), (Found{{1, "one"}, {2, "two"}, {3, "three"}}));
  EXPECT_EQ(base->SeekLast(), 3);
  base->SeekPrior();
  EXPECT_EQ(base->GetMsgNum(), 2);
  EXPECT_EQ(base->GetMsgCount(), 3);
}

// Only the header offset says whether a number holds a message: a record
// with offset 0xFFFFFFFF is a gap whatever its UserCRC, and a walk goes on.
TEST(JamBase, RecordWithoutHeaderOffsetIsAGapWhateverItsCrc) {
  for (uint32_t crc : {0x12345678u, 0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(crc);
    TempDir dir;
    std::string path = dir / "area";
    auto base = NewBase(path);
    for (const char* s : {"one", "two", "three"}) ASSERT_EQ(WriteSimple(*base, "All", s), 0);
    Patch(path + ".jdx", TJamIndexRec::kSize, U32(crc) + U32(0xFFFFFFFF));
    using Found = std::vector<std::pair<int32_t, std::string>>;
    auto reopened = OpenBase(path);
    EXPECT_EQ(Walk(*reopened), (Found{{1, "one"}, {3, "three"}}));
    EXPECT_EQ(reopened->SeekLast(), 3);
    reopened->SeekPrior();
    EXPECT_EQ(reopened->GetMsgNum(), 1);
  }
}

// ---- deleting, headers, seeking, last read ----

TEST(JamBase, DeletingLeavesAGapThatWalksSkip) {
  TempDir dir;
  std::string path = dir / "area";
  auto base = NewBase(path);
  for (int i = 1; i <= 10; ++i) ASSERT_EQ(WriteSimple(*base, "All", std::to_string(i)), 0);
  uint32_t offset5 = IndexAt(path, 4).HdrOffset;
  EXPECT_TRUE(base->DeleteMsg(5));
  EXPECT_FALSE(base->DeleteMsg(5));   // already deleted
  EXPECT_FALSE(base->DeleteMsg(11));  // never written
  EXPECT_EQ(base->GetMsgCount(), 9);
  EXPECT_EQ(base->GetHighMsgNum(), 10);
  EXPECT_TRUE(IndexAt(path, 4).IsFree());
  EXPECT_TRUE(HeaderAt(path, offset5).Attribute & maDeleted);

  auto reopened = OpenBase(path);
  EXPECT_EQ(reopened->GetMsgCount(), 9);
  std::vector<int32_t> numbers;
  for (auto& [n, subject] : Walk(*reopened)) numbers.push_back(n);
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 3, 4, 6, 7, 8, 9, 10}));
  reopened->SeekMsg(5);
  EXPECT_EQ(reopened->GetMsgNum(), 6);
  reopened->SeekPrior();
  EXPECT_EQ(reopened->GetMsgNum(), 4);
  EXPECT_EQ(reopened->CheckBase(), 0);
  EXPECT_EQ(reopened->BaseHeader().ModCounter, 11u);
}

TEST(JamBase, SeekingFirstLastNextPrior) {
  TempDir dir;
  auto base = NewBase(dir / "area");
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(WriteSimple(*base, "All", std::to_string(i)), 0);
  ASSERT_TRUE(base->DeleteMsg(4));
  ASSERT_TRUE(base->DeleteMsg(1));
  EXPECT_EQ(base->SeekLast(), 3);  // the highest number is deleted
  base->SeekNext();
  EXPECT_FALSE(base->SeekFound());
  base->SeekPrior();
  EXPECT_EQ(base->GetMsgNum(), 3);
  base->SeekMsg(0);
  EXPECT_EQ(base->GetMsgNum(), 2);  // the first live message
  base->SeekPrior();
  EXPECT_FALSE(base->SeekFound());
  base->SeekMsg(INT32_MAX);
  EXPECT_FALSE(base->SeekFound());
  base->SeekPrior();
  EXPECT_EQ(base->GetMsgNum(), 3);
}

TEST(JamBase, WriteHeaderRewritesTheFixedPartOnly) {
  TempDir dir;
  std::string path = dir / "area";
  auto base = NewBase(path);
  ASSERT_EQ(WriteSimple(*base, "All", "one", "Kept text.\r"), 0);
  ASSERT_EQ(WriteSimple(*base, "All", "two"), 0);
  std::string jdt = ReadFile(path + ".jdt");
  TMemMsg m;
  base->SeekMsg(1);
  ASSERT_EQ(base->ReadMsg(&m), 0);
  m.SetFlag(maScanned, true);
  m.SetFlag(maPrivate, true);
  m.Subject = "changed";  // lives in a subfield: stays as stored
  base->WriteHeader(1, m);
  ASSERT_EQ(base->Status, 0);
  EXPECT_EQ(ReadFile(path + ".jdt"), jdt);
  TJamMsgHdr stored = HeaderAt(path, IndexAt(path, 0).HdrOffset);
  EXPECT_TRUE(stored.Attribute & maSent);  // scanned is stored as sent
  EXPECT_TRUE(stored.Attribute & jamTypeEcho);
  EXPECT_EQ(stored.MessageNumber, 1u);
  TMemMsg back;
  auto reopened = OpenBase(path);
  reopened->SeekMsg(1);
  ASSERT_EQ(reopened->ReadMsg(&back), 0);
  EXPECT_EQ(back.Attr, maPrivate | maSent | maScanned);
  EXPECT_EQ(back.Subject, "one");
  EXPECT_EQ(back.Text(), "Kept text.\r");
  base->WriteHeader(7, m);  // no such message: nothing is written
  EXPECT_EQ(ReadFile(path + ".jdt"), jdt);
}

// SCAN's marking, netmail handling and the cleaner rewrite headers after a
// read: the stored reply links must come back as they were, unless changed.
TEST(JamBase, WriteHeaderKeepsTheStoredReplyLinks) {
  struct Links {
    uint32_t reply_to, first, next;
    bool operator==(const Links&) const = default;
  };
  struct Case {
    Links stored;
    int32_t set_next;  // NextReply given after the read; -1 leaves it as read
    Links want;
  };
  const Case cases[] = {
      {{0, 2, 0}, -1, {0, 2, 0}},  // a first reply, not its own sibling
      {{0, 0, 3}, -1, {0, 0, 3}},  // a sibling and no replies
      {{1, 2, 3}, -1, {1, 2, 3}}, {{1, 0, 0}, -1, {1, 0, 0}},
      {{0, 0, 0}, 4, {0, 4, 0}},  // a caller's new first reply is written
      {{0, 2, 3}, 0, {0, 0, 0}},  // and so is a cleared one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored.reply_to << " " << c.stored.first << " "
                                    << c.stored.next << " " << c.set_next);
    TempDir dir;
    std::string path = dir / "area";
    auto base = NewBase(path);
    ASSERT_EQ(WriteSimple(*base, "All", "one"), 0);
    uint32_t at = IndexAt(path, 0).HdrOffset;
    Patch(path + ".jhr", at + 24,
          U32(c.stored.reply_to) + U32(c.stored.first) + U32(c.stored.next));
    auto reader = OpenBase(path);
    TMemMsg m;
    reader->SeekMsg(1);
    ASSERT_EQ(reader->ReadMsg(&m), 0);
    m.SetFlag(maScanned, true);
    if (c.set_next >= 0) m.NextReply = c.set_next;
    reader->WriteHeader(1, m);
    ASSERT_EQ(reader->Status, 0);
    TJamMsgHdr h = HeaderAt(path, at);
    EXPECT_EQ((Links{h.ReplyTo, h.Reply1st, h.Replynext}), c.want);
    EXPECT_TRUE(h.Attribute & maSent);
  }
}

// Fields the common header does not carry stay as stored.
TEST(JamBase, WriteHeaderKeepsFieldsTheCommonHeaderLacks) {
  TempDir dir;
  std::string path = dir / "area";
  auto base = NewBase(path);
  ASSERT_EQ(WriteSimple(*base, "All", "one"), 0);
  uint32_t at = IndexAt(path, 0).HdrOffset;
  TJamMsgHdr stored = HeaderAt(path, at);
  stored.TimesRead = 3;
  stored.DateReceived = 1700000000;
  stored.Attribute |= jamArchiveSent | jamGate;
  stored.Attribute2 = 0x55;
  stored.Cost = 7;
  Patch(path + ".jhr", at, stored.Encode());
  auto reader = OpenBase(path);
  TMemMsg m;
  reader->SeekMsg(1);
  ASSERT_EQ(reader->ReadMsg(&m), 0);
  m.SetFlag(maReceived, true);
  reader->WriteHeader(1, m);
  ASSERT_EQ(reader->Status, 0);
  TJamMsgHdr now = HeaderAt(path, at);
  EXPECT_EQ(now.TimesRead, 3u);
  EXPECT_EQ(now.DateReceived, 1700000000u);
  EXPECT_EQ(now.Attribute, stored.Attribute | maReceived);
  EXPECT_EQ(now.Attribute2, 0x55u);
  EXPECT_EQ(now.Cost, 7u);
}

// Another tosser's bad area keeps the AREA line in the stored text; reading
// puts it first, ahead of the kludges, where GetArea looks in every format.
TEST(JamBase, StoredAreaLineIsTheFirstLineRead) {
  TempDir dir;
  std::string path = dir / "area";
  auto base = NewBase(path);
  TMemMsg m;
  m.Clear(mkEcho);
  m.To = "All";
  m.AppendLine("\x01MSGID: 2:240/5 12345678");
  m.AppendLine("AREA:OTHER.ECHO");
  m.AppendLine("Hello");
  ASSERT_EQ(base->WriteMsg(&m), 0);
  ASSERT_EQ(ReadFile(path + ".jdt"), "AREA:OTHER.ECHO\rHello\r");  // the stored layout
  TMemMsg back;
  base->SeekMsg(1);
  ASSERT_EQ(base->ReadMsg(&back), 0);
  std::string tag;
  back.GetArea(tag);
  EXPECT_EQ(tag, "OTHER.ECHO");
  EXPECT_EQ(back.Text(), "AREA:OTHER.ECHO\r\x01MSGID: 2:240/5 12345678\rHello\r");
  std::string msgid;
  back.GetKludge("\x01MSGID:", msgid);
  EXPECT_EQ(msgid, "2:240/5 12345678");
}

TEST(JamBase, LastReadRecordsPerUser) {
  TempDir dir;
  std::string path = dir / "area";
  auto base = NewBase(path);
  EXPECT_EQ(base->GetLastRead(7), 0);
  base->SetLastRead(7, 42);
  base->SetLastRead(9, 5);
  base->SetLastRead(7, 43);
  EXPECT_EQ(base->GetLastRead(7), 43);
  EXPECT_EQ(base->GetLastRead(9), 5);
  EXPECT_EQ(base->GetLastRead(8), 0);
  std::string jlr = ReadFile(path + ".jlr");
  ASSERT_EQ(jlr.size(), 32u);
  TJamLastRead first;
  ASSERT_TRUE(first.Decode(jlr));
  EXPECT_EQ(first.UserID, 7u);
  EXPECT_EQ(first.LastReadMsg, 43u);
  EXPECT_EQ(first.HighReadMsg, 43u);
  // Records of more users than one search block holds.
  for (int user = 100; user < 350; ++user) base->SetLastRead(user, user * 2);
  EXPECT_EQ(base->GetLastRead(349), 698);
  EXPECT_EQ(base->GetLastRead(150), 300);
}

TEST(JamBase, OpensThroughItsLetter) {
  TempDir dir;
  TAbsMsgBase* base = OpenOrCreateMsgBase('j', dir / "letter", 0);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->BaseType(), 'J');
  EXPECT_EQ(WriteSimple(*base, "All", "via letter"), 0);
  EXPECT_TRUE(CloseMsgBase(base));
  base = OpenMsgBase('J', dir / "letter", 0);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->GetMsgCount(), 1);
  EXPECT_EQ(base->DeleteBase(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "letter.jhr"));
  DisposeMsgBase(base);
  EXPECT_EQ(OpenMsgBase('J', dir / "letter", 0), nullptr);
}

// ---- damaged bases ----

struct Damage {
  const char* label;
  void (*apply)(const std::string& path);
  uint16_t open_status;
  uint16_t read_status;
  bool stops_walk = false;  // a damaged header ends a walk; a damaged text does not
};

// One message "Hello" to "All"; its header at 1024, its text at 0.
const Damage kDamages[] = {
    {"header file shorter than the base header",
     [](const std::string& p) { WriteFile(p + ".jhr", ReadFile(p + ".jhr").substr(0, 1000)); },
     mbOpenError, 0},
    {"base signature", [](const std::string& p) { Patch(p + ".jhr", 0, "JAMX"); }, mbBadFormat, 0},
    {"base number 0", [](const std::string& p) { Patch(p + ".jhr", 20, U32(0)); }, mbBadFormat, 0},
    {"base number above the signed range",
     [](const std::string& p) { Patch(p + ".jhr", 20, U32(0x80000000)); }, mbBadFormat, 0},
    {"index offset past the header file",
     [](const std::string& p) { Patch(p + ".jdx", 4, U32(0x7FFF0000)); }, 0, mbReadError, true},
    {"index offset into the base header",
     [](const std::string& p) { Patch(p + ".jdx", 4, U32(16)); }, 0, mbReadError, true},
    {"message signature", [](const std::string& p) { Patch(p + ".jhr", 1024, "ABCD"); }, 0,
     mbBadFormat, true},
    {"subfield length past the file",
     [](const std::string& p) { Patch(p + ".jhr", 1024 + 8, U32(0x10000)); }, 0, mbReadError, true},
    {"subfield length near 4 GB",
     [](const std::string& p) { Patch(p + ".jhr", 1024 + 8, U32(0xFFFFFFF8)); }, 0, mbReadError,
     true},
    {"subfield data past its header",
     [](const std::string& p) { Patch(p + ".jhr", 1024 + 76 + 4, U32(0x7FFFFFFF)); }, 0,
     mbBadFormat, true},
    {"text past the text file",
     [](const std::string& p) { Patch(p + ".jhr", 1024 + 60, U32(0xFFFFFF00)); }, 0, mbReadError},
    {"text length past the text file",
     [](const std::string& p) { Patch(p + ".jhr", 1024 + 64, U32(0x7FFFFFFF)); }, 0, mbReadError},
    {"index with a partial record",
     [](const std::string& p) { WriteFile(p + ".jdx", ReadFile(p + ".jdx") + "xyz"); }, 0, 0},
    {"missing text file", [](const std::string& p) { std::filesystem::remove(p + ".jdt"); },
     mbOpenError, 0},
};

TEST(JamBase, DamagedFilesGiveStatusesNotCrashes) {
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.label);
    TempDir dir;
    std::string path = dir / "area";
    ASSERT_EQ(WriteSimple(*NewBase(path), "All", "Hello"), 0);
    d.apply(path);
    TJamMsgBase base;
    base.SetPath(path);
    ASSERT_EQ(base.OpenBase(), d.open_status);
    if (d.open_status != 0) {
      EXPECT_FALSE(base.IsOpen());
      continue;
    }
    base.SeekMsg(1);
    ASSERT_TRUE(base.SeekFound());
    TMemMsg m;
    EXPECT_EQ(base.ReadMsg(&m), d.read_status);
    if (d.stops_walk) {
      EXPECT_FALSE(base.SeekFound());
    }
    base.SeekNext();
    EXPECT_FALSE(base.SeekFound());
  }
}

// A creator killed after writing the header file: the empty base is
// completed at the next open and takes messages; nothing is made up for a
// base that holds messages.
TEST(JamBase, BaseLeftHalfCreatedIsCompletedWhenEmpty) {
  const std::vector<std::vector<const char*>> missing = {
      {".jdt", ".jdx", ".jlr"}, {".jdx"}, {".jdt", ".jlr"}};
  for (const auto& exts : missing) {
    SCOPED_TRACE(exts.front());
    TempDir dir;
    std::string path = dir / "area";
    NewBase(path);
    for (const char* ext : exts) std::filesystem::remove(path + ext);
    msgtest::MsgOutCapture log;
    auto base = OpenBase(path);
    EXPECT_EQ(log.lines.size(), exts.size());
    ASSERT_EQ(WriteSimple(*base, "All", "first"), 0);
    using Found = std::vector<std::pair<int32_t, std::string>>;
    EXPECT_EQ(Walk(*OpenBase(path)), (Found{{1, "first"}}));
  }
  TempDir dir;
  std::string path = dir / "area";
  ASSERT_EQ(WriteSimple(*NewBase(path), "All", "kept"), 0);
  std::filesystem::remove(path + ".jdx");
  TJamMsgBase base;
  base.SetPath(path);
  EXPECT_EQ(base.OpenBase(), mbOpenError);
  EXPECT_FALSE(std::filesystem::exists(path + ".jdx"));
}

// A creator killed before its base header went in leaves a header file
// shorter than the header. It holds no message: the next opener writes the
// header, and the base takes messages. Text or index data beside such a file
// is not a cut creation but damage: the base stays closed and untouched.
TEST(JamBase, HeaderFileLeftWithoutItsHeaderIsCompleted) {
  struct Case {
    const char* label;
    size_t header_bytes;  // of the base header left in the .jhr
    bool others;          // the other files were made, empty
  };
  const Case cases[] = {
      {"empty header file alone", 0, false},
      {"empty header file, empty others", 0, true},
      {"header cut short", 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    std::string path = dir / "area";
    ASSERT_TRUE(WriteFile(path + ".jhr", TJamBaseHeader{}.Encode().substr(0, c.header_bytes)));
    if (c.others) {
      for (const char* ext : {".jdt", ".jdx", ".jlr"}) ASSERT_TRUE(WriteFile(path + ext, ""));
    }
    msgtest::MsgOutCapture log;
    TAbsMsgBase* base = OpenOrCreateMsgBase('J', path, 0);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(WriteSimple(*base, "All", "first"), 0);
    EXPECT_TRUE(CloseMsgBase(base));
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.front(), "1 JAM " + path + ": header of a base left half created written");
    using Found = std::vector<std::pair<int32_t, std::string>>;
    EXPECT_EQ(Walk(*OpenBase(path)), (Found{{1, "first"}}));
  }
  TempDir dir;
  std::string path = dir / "area";
  ASSERT_EQ(WriteSimple(*NewBase(path), "All", "kept"), 0);
  ASSERT_TRUE(WriteFile(path + ".jhr", ""));
  const std::string jdt = ReadFile(path + ".jdt"), jdx = ReadFile(path + ".jdx");
  EXPECT_EQ(OpenOrCreateMsgBase('J', path, 0), nullptr);
  EXPECT_EQ(ReadFile(path + ".jhr"), "");
  EXPECT_EQ(ReadFile(path + ".jdt"), jdt);
  EXPECT_EQ(ReadFile(path + ".jdx"), jdx);
}

// A creator that was only slow, not killed, finishes its base while the
// opener waits for the lock: the opener takes that base and writes nothing.
TEST(JamBase, OpenerWaitingForASlowCreatorTakesItsHeader) {
  TempDir dir;
  std::string path = dir / "area";
  ASSERT_TRUE(WriteFile(path + ".jhr", ""));
  TJamBaseHeader created;
  created.DateCreated = 12345;
  BeforeLockEnv env(".jhr");
  env.hook = [&] {
    if (!ReadFile(path + ".jhr").empty()) return;
    for (const char* ext : {".jdt", ".jdx", ".jlr"}) WriteFile(path + ext, "");
    WriteFile(path + ".jhr", created.Encode());
  };
  msgtest::MsgOutCapture log;
  platform::Env* old = SetDosEnv(&env);
  TAbsMsgBase* base = OpenMsgBase('J', path, 0);
  SetDosEnv(old);
  ASSERT_NE(base, nullptr);
  EXPECT_TRUE(CloseMsgBase(base));
  EXPECT_EQ(ReadFile(path + ".jhr"), created.Encode());
  EXPECT_TRUE(log.lines.empty());
}

// ---- locks and concurrent writers ----

TEST(JamBase, RefusedLockWritesNothing) {
  TempDir dir;
  std::string path = dir / "area";
  auto writer = NewBase(path);
  auto holder = OpenBase(path);
  ASSERT_TRUE(holder->Lock());
  std::string jhr = ReadFile(path + ".jhr"), jdx = ReadFile(path + ".jdx");
  EXPECT_EQ(WriteSimple(*writer, "All", "refused"), mbLockFailed);
  EXPECT_EQ(writer->InnerError(), TJamMsgBase::kErrLockRefused);
  EXPECT_EQ(ReadFile(path + ".jhr"), jhr);
  EXPECT_EQ(ReadFile(path + ".jdx"), jdx);
  EXPECT_FALSE(writer->DeleteMsg(1));
  ASSERT_TRUE(holder->Unlock());
  EXPECT_EQ(WriteSimple(*writer, "All", "granted"), 0);
}

TEST(JamBase, WritersSeeEachOthersCounters) {
  TempDir dir;
  std::string path = dir / "area";
  auto a = NewBase(path);
  auto b = OpenBase(path);
  ASSERT_EQ(WriteSimple(*a, "All", "a1"), 0);
  ASSERT_EQ(WriteSimple(*a, "All", "a2"), 0);
  ASSERT_EQ(WriteSimple(*b, "All", "b1"), 0);
  EXPECT_EQ(b->GetMsgNum(), 3);
  EXPECT_TRUE(a->DeleteMsg(3));
  ASSERT_EQ(WriteSimple(*b, "All", "b2"), 0);
  auto c = OpenBase(path);
  EXPECT_EQ(c->GetMsgCount(), 3);
  EXPECT_EQ(c->GetHighMsgNum(), 4);
  EXPECT_EQ(c->BaseHeader().ModCounter, 5u);
}

// A writer killed between its index record and its count (or, deleting,
// between its count and the freed record) leaves ActiveMsgs one off. The next
// open, or the next lock of a base opened before, finds and mends it.
TEST(JamBase, CountLeftByAKilledWriterIsMended) {
  struct Case {
    const char* label;
    bool delete_one;      // the killed write was a deletion
    bool open_before;     // the mending writer had the base open before the kill
    uint32_t left, want;  // ActiveMsgs left behind, and the live messages
  };
  const Case cases[] = {
      {"append, next open", false, false, 2, 3},
      {"append, next lock", false, true, 2, 3},
      {"delete, next open", true, false, 1, 2},
      {"delete, next lock", true, true, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    std::string path = dir / "area";
    auto base = NewBase(path);
    for (const char* s : {"one", "two"}) ASSERT_EQ(WriteSimple(*base, "All", s), 0);
    auto before = OpenBase(path);
    std::string jhr = ReadFile(path + ".jhr"), jdx = ReadFile(path + ".jdx");
    if (c.delete_one) {
      ASSERT_TRUE(base->DeleteMsg(1));
      ASSERT_TRUE(WriteFile(path + ".jdx", jdx));  // the record not yet freed
    } else {
      ASSERT_EQ(WriteSimple(*base, "All", "three"), 0);
      Patch(path + ".jhr", 8, jhr.substr(8, 8));  // counters as before the write
    }
    msgtest::MsgOutCapture log;
    auto mender = c.open_before ? std::move(before) : OpenBase(path);
    if (c.open_before) {
      ASSERT_TRUE(mender->Lock());
      ASSERT_TRUE(mender->Unlock());
    }
    EXPECT_EQ(mender->GetMsgCount(), static_cast<int32_t>(c.want));
    EXPECT_EQ(coding::DecodeFixed32(ReadFile(path + ".jhr").data() + 12), c.want);
    EXPECT_EQ(log.lines,
              std::vector<std::string>{"1 JAM " + path + ": ActiveMsgs " + std::to_string(c.left) +
                                       " corrected to " + std::to_string(c.want)});
    EXPECT_EQ(Walk(*OpenBase(path)).size(), c.want);
  }
}

// A count that matches is left alone: no report, no write.
TEST(JamBase, MatchingCountIsNotRewrittenAtOpen) {
  TempDir dir;
  std::string path = dir / "area";
  {
    auto writer = NewBase(path);
    for (const char* s : {"one", "two"}) ASSERT_EQ(WriteSimple(*writer, "All", s), 0);
  }
  std::string jhr = ReadFile(path + ".jhr");
  msgtest::MsgOutCapture log;
  auto base = OpenBase(path);
  EXPECT_EQ(base->GetMsgCount(), 2);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(ReadFile(path + ".jhr"), jhr);
}

// Another writer deletes the message in the moment before our lock is granted:
// our delete must not count it a second time, and our header rewrite must not
// bring it back.
TEST(JamBase, MessageDeletedByAnotherWriterBeforeOurLock) {
  TempDir dir;
  std::string path = dir / "area";
  auto base = NewBase(path);
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(WriteSimple(*base, "All", std::to_string(i)), 0);
  uint32_t offset3 = IndexAt(path, 2).HdrOffset;
  BeforeLockEnv env(".jhr");
  platform::Env* old = SetDosEnv(&env);
  auto ours = OpenBase(path);
  auto other = OpenBase(path);
  int32_t doomed = 0;  // the message the other writer deletes at our next lock
  env.hook = [&] {
    int32_t n = std::exchange(doomed, 0);
    if (n != 0) {
      EXPECT_TRUE(other->DeleteMsg(n));
    }
  };
  doomed = 2;
  EXPECT_FALSE(ours->DeleteMsg(2));
  TMemMsg m;
  ours->SeekMsg(3);
  ASSERT_EQ(ours->ReadMsg(&m), 0);
  doomed = 3;
  ours->WriteHeader(3, m);
  SetDosEnv(old);
  EXPECT_EQ(ours->Status, 0);
  auto reopened = OpenBase(path);
  EXPECT_EQ(reopened->GetMsgCount(), 1);
  EXPECT_EQ(Walk(*reopened).size(), 1u);
  EXPECT_TRUE(HeaderAt(path, offset3).Attribute & maDeleted);
}

// Waits 50 us where a refused lock would wait 100 ms, so that two writers take
// turns message by message instead of one finishing while the other sleeps.
class QuickRetryEnv : public platform::EnvWrapper {
 public:
  QuickRetryEnv() : EnvWrapper(platform::Env::Default()) {}
  void SleepForMicroseconds(int64_t) override { target()->SleepForMicroseconds(50); }
};

// Two processes write 500 messages each into one base at the same time. A
// write that finds the base locked reports mbLockFailed and is tried again.
TEST(JamBase, TwoProcessesWritingAtOnceLoseNothing) {
  TempDir dir;
  std::string path = dir / "area";
  NewBase(path);
  constexpr int kEach = 500;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (char who : {'A', 'B'}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(go[1]);
      char c;
      while (read(go[0], &c, 1) < 0 && errno == EINTR) {
      }
      static QuickRetryEnv quick;
      SetDosEnv(&quick);
      TJamMsgBase base;
      base.SetPath(path);
      if (base.OpenBase() != 0) _exit(2);
      for (int i = 0; i < kEach; ++i) {
        std::string subject = std::string(1, who) + "-" + std::to_string(i);
        uint16_t rc;
        while ((rc = WriteSimple(base, "All", subject, subject + "\r")) == mbLockFailed) {
        }
        if (rc != 0) _exit(3);
        usleep(200);  // a tosser has other work between two messages
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // both writers start now
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  auto base = OpenBase(path);
  EXPECT_EQ(base->GetMsgCount(), 2 * kEach);
  EXPECT_EQ(base->GetHighMsgNum(), 2 * kEach);
  EXPECT_EQ(base->BaseHeader().ModCounter, 2u * kEach);
  EXPECT_EQ(base->CheckBase(), 0);
  std::set<std::string> subjects;
  std::string order;  // the writer of each message in number order
  TMemMsg m;
  for (base->SeekMsg(1); base->SeekFound(); base->SeekNext()) {
    ASSERT_EQ(base->ReadMsg(&m), 0);
    EXPECT_EQ(base->MsgHdr().MessageNumber, static_cast<uint32_t>(base->GetMsgNum()));
    EXPECT_EQ(m.Text(), m.Subject + "\r");
    subjects.insert(m.Subject);
    if (order.empty() || order.back() != m.Subject[0]) order.push_back(m.Subject[0]);
  }
  EXPECT_EQ(subjects.size(), 2u * kEach);
  EXPECT_TRUE(subjects.count("A-499") && subjects.count("B-0"));
  EXPECT_GT(order.size(), 2u) << "the writers never took turns";
}

}  // namespace
