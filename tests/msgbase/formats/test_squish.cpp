/*
 * Tests TSquishMsgBase, which stores an area in three files: path.sqd holds a 256-byte base
 * header, a doubly linked chain of message frames and a chain of free frames; path.sqi holds one
 * 12-byte record per message (frame offset, UMSGID, hash of To); and path.sql holds 4-byte
 * last-read values. Consistent() reads the raw files and checks both chains and the index against
 * the header, and most write tests end with it. SquishTest creates or opens the base at dir/area.
 * ForeignBaseTest and DamagedBaseTest start from prepared files, which DamagedBaseTest corrupts
 * one field at a time. The lock tests fork child processes that take a fcntl lock on byte 0 of the
 * .sqd.
 */
#include "msgbase/formats/squish.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "msgbase/open_base.h"
#include "platform/coding.h"
#include "tests/common/testutil.h"
#include "tests/msgbase/before_lock_env.h"

namespace {

namespace fs = std::filesystem;

TDateTime16 Date(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s) {
  TDateTime16 dt;
  dt.Year = y;
  dt.Month = mo;
  dt.Day = d;
  dt.Hour = h;
  dt.Minute = mi;
  dt.Second = s;
  return dt;
}

// A message with the given text; dates fixed so that a re-read compares equal.
std::unique_ptr<TMemMsg> NewMsg(std::string_view text, std::string_view to = "Sysop") {
  auto msg = std::make_unique<TMemMsg>(0);
  msg->Clear(mkLocal);
  msg->From = "Writer";
  msg->To = std::string(to);
  msg->Subject = "Subject";
  msg->OrigAddr = {2, 240, 5, 0};
  msg->DestAddr = {2, 240, 1, 0};
  msg->DateWritten = Date(2024, 3, 15, 13, 45, 30);
  msg->DateArrived = Date(2024, 3, 16, 8, 0, 0);
  msg->WriteStr(text);
  return msg;
}

// Draws bytes from 0x20 to 0xFF with a linear congruential step, so each seed always gives the
// same text. Every 70th byte and the last byte are CR, so the text ends in a line break.
std::string Body(size_t n, uint32_t seed) {
  std::string s;
  s.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    char c = static_cast<char>(0x20 + (seed >> 16) % 0xE0);  // ASCII and CP437 bytes
    s.push_back(i % 70 == 69 || i + 1 == n ? '\r' : c);
  }
  return s;
}

uint32_t At32(const std::string& s, size_t off) {
  return coding::DecodeFixed32(s.data() + off);
}

// Reads a base's files raw and checks that header, frame chains and index agree:
// every index record points at a message frame of the chain, in chain order; the
// free chain holds only free frames; no frame is on both chains.
::testing::AssertionResult Consistent(const std::string& path) {
  std::string sqd = testutil::ReadFile(path + ".sqd");
  std::string sqi = testutil::ReadFile(path + ".sqi");
  TSqBaseHeader h;
  if (!h.Decode(sqd)) return ::testing::AssertionFailure() << "no base header";
  // A frame offset counts only if it lies past the 256-byte base header, its whole 28-byte header
  // is inside the file, and the id matches.
  auto frame_at = [&](uint32_t ofs, TSqFrameHeader& f) {
    return ofs >= 256 && ofs + 28 <= sqd.size() &&
           f.Decode(std::string_view(sqd).substr(ofs, 28)) && f.Id == kSqFrameId;
  };
  std::vector<uint32_t> chain;
  std::set<uint32_t> seen;
  uint32_t prev = 0;
  // Walks the message chain from BeginFrame. Each PrevFrame must name the frame before it, and
  // `seen` stops loops and catches frames reached twice.
  for (uint32_t ofs = h.BeginFrame; ofs != 0;) {
    TSqFrameHeader f;
    if (!frame_at(ofs, f) || f.FrameType != sqFrameMsg || f.PrevFrame != prev ||
        !seen.insert(ofs).second)
      return ::testing::AssertionFailure() << "bad message frame at " << ofs;
    chain.push_back(ofs);
    prev = ofs;
    ofs = f.NextFrame;
  }
  // LastFrame must be the tail of the chain; an empty chain needs both to be 0.
  if (h.LastFrame != prev) return ::testing::AssertionFailure() << "LastFrame " << h.LastFrame;
  prev = 0;
  // `seen` is shared with the message walk, so a frame on both chains fails here.
  for (uint32_t ofs = h.FreeFrame; ofs != 0;) {
    TSqFrameHeader f;
    if (!frame_at(ofs, f) || f.FrameType != sqFrameFree || f.PrevFrame != prev ||
        !seen.insert(ofs).second)
      return ::testing::AssertionFailure() << "bad free frame at " << ofs;
    prev = ofs;
    ofs = f.NextFrame;
  }
  if (h.LastFreeFrame != prev) return ::testing::AssertionFailure() << "LastFreeFrame";
  // The index needs at least NumMsg records of 12 bytes; a longer file passes.
  if (chain.size() != h.NumMsg || sqi.size() < h.NumMsg * 12u)
    return ::testing::AssertionFailure() << "NumMsg " << h.NumMsg << " chain " << chain.size();
  uint32_t last_uid = 0;
  for (uint32_t i = 0; i < h.NumMsg; ++i) {
    TSqIndexRec r = TSqIndexRec::DecodeFrom(sqi.data() + 12 * i);
    // Record i must point at the i-th frame of the chain, and UMSGIDs must rise strictly and stay
    // below Uid, the next one to be handed out.
    if (r.Ofs != chain[i] || r.Umsgid <= last_uid || r.Umsgid >= h.Uid)
      return ::testing::AssertionFailure() << "index record " << i + 1;
    last_uid = r.Umsgid;
  }
  return ::testing::AssertionSuccess();
}

class SquishTest : public ::testing::Test {
 protected:
  testutil::TempDir dir;
  std::string path = dir / "area";

  // max_msgs is passed to CreateArea; 0 is the default here.
  std::unique_ptr<TSquishMsgBase> Create(uint16_t max_msgs = 0) {
    auto base = std::make_unique<TSquishMsgBase>();
    base->SetPath(path);
    EXPECT_EQ(base->CreateArea(max_msgs, 0), 0);
    return base;
  }
  std::unique_ptr<TSquishMsgBase> Open() {
    auto base = std::make_unique<TSquishMsgBase>();
    base->SetPath(path);
    EXPECT_EQ(base->OpenBase(), 0);
    return base;
  }
  // Writes messages whose texts have the given lengths; returns their UMSGIDs.
  std::vector<int32_t> Fill(TSquishMsgBase& base, std::vector<size_t> lengths) {
    std::vector<int32_t> ids;
    for (size_t n : lengths) {
      auto msg = NewMsg(std::string(n, 'x'));
      EXPECT_EQ(base.WriteMsg(msg.get()), 0);
      ids.push_back(base.GetMsgNum());
    }
    return ids;
  }
  std::vector<int32_t> Walk(TSquishMsgBase& base) {
    std::vector<int32_t> ids;
    for (base.SeekMsg(1); base.SeekFound(); base.SeekNext()) ids.push_back(base.GetMsgNum());
    return ids;
  }
};

TEST_F(SquishTest, NewBaseAndFirstMessageLayout) {
  auto base = Create();
  EXPECT_EQ(base->BaseType(), 'S');
  EXPECT_TRUE(fs::exists(path + ".sqd"));
  EXPECT_TRUE(fs::exists(path + ".sqi"));
  EXPECT_TRUE(fs::exists(path + ".sql"));
  std::string sqd = testutil::ReadFile(path + ".sqd");
  // A new base is just its 256-byte header.
  ASSERT_EQ(sqd.size(), 256u);
  // The first word is the header length, the value that the "header longer than 356" damage case
  // overwrites.
  EXPECT_EQ(coding::DecodeFixed16(sqd.data()), 256);
  EXPECT_EQ(At32(sqd, 20), 1u);     // Uid
  EXPECT_EQ(At32(sqd, 120), 256u);  // EndFrame
  // The frame-header size is 28, the value that the "frame-header size too small" damage case
  // corrupts.
  EXPECT_EQ(coding::DecodeFixed16(sqd.data() + 130), 28);
  // The base name field at offset 24 holds the path.
  EXPECT_EQ(sqd.substr(24, path.size()), path);

  auto msg = NewMsg("Hello\r");
  msg->DateWritten = TDateTime16{2005, 3, 5, 3, 4, 1};
  ASSERT_EQ(base->WriteMsg(msg.get()), 0);
  EXPECT_EQ(base->GetMsgNum(), 1);
  EXPECT_EQ(base->CurFrameOffset(), 256);
  EXPECT_EQ(base->CloseBase(), 0);

  sqd = testutil::ReadFile(path + ".sqd");
  EXPECT_EQ(At32(sqd, 4), 1u);                         // NumMsg
  EXPECT_EQ(At32(sqd, 20), 2u);                        // Uid
  // EndFrame: 256 for the header + 28 frame header + 238 message header + 6 text + 1 NUL = 529.
  EXPECT_EQ(At32(sqd, 120), 256u + 28 + 238 + 6 + 1);  // EndFrame
  EXPECT_EQ(At32(sqd, 256), kSqFrameId);
  EXPECT_EQ(At32(sqd, 256 + 16), 238u + 6 + 1);  // MsgLength
  // The text follows the 238-byte message header and ends in a NUL.
  EXPECT_EQ(sqd.substr(256 + 28 + 238), std::string("Hello\r\0", 7));
  // The packed date, its seconds left at "00".
  EXPECT_EQ(sqd.substr(256 + 28 + 218, 20), std::string("05 Mar 05  03:04:00\0", 20));
  std::string sqi = testutil::ReadFile(path + ".sqi");
  ASSERT_EQ(sqi.size(), 12u);
  EXPECT_EQ(At32(sqi, 0), 256u);
  EXPECT_EQ(At32(sqi, 4), 1u);
  // The index record holds the frame offset, UMSGID 1 and the hash of To.
  EXPECT_EQ(At32(sqi, 8), SquishHash("Sysop"));
}

TEST(SquishHashTest, KnownValues) {
  // Values computed by the independent fixture generator's implementation.
  EXPECT_EQ(SquishHash("Sysop"), 0x7b0a60u);
  // Case does not change the hash: both spellings give the same value.
  EXPECT_EQ(SquishHash("SYSOP"), 0x7b0a60u);
  EXPECT_EQ(SquishHash("All"), 0x682cu);
  EXPECT_EQ(SquishHash("abcdefghijklmnopqrstuvwxyz"), 0x3bf000bau);
  EXPECT_EQ(SquishHash(""), 0u);
}

// ---- round trip ----

struct RoundTripCase {
  const char* label;
  uint8_t kind;
  std::string from, to, subject;
  TNetAddr orig, dest;
  TMsgAttr attr;
  std::string text;
};

// The cases cover text lengths on each side of 256 plus a large one, names longer than their
// fields, CP437 bytes, each message kind, and attribute sets.
std::vector<RoundTripCase> RoundTripCases() {
  const std::string echo = "AREA:PELLIX.TEST\r\x01MSGID: 2:240/5 12345678\r";
  const std::string origin = "--- Pellix\r * Origin: Test (2:240/5)\rSEEN-BY: 240/1 5\r";
  return {
      {"local plain",
       mkLocal,
       "Writer",
       "Sysop",
       "Plain",
       {2, 240, 5, 0},
       {2, 240, 1, 0},
       maLocal,
       "Hello\r"},
      {"empty text", mkLocal, "Writer", "Sysop", "Empty", {2, 240, 5, 0}, {2, 240, 1, 0}, 0, ""},
      {"255 bytes",
       mkLocal,
       "A",
       "B",
       "255",
       {2, 240, 5, 0},
       {2, 240, 1, 0},
       maPrivate,
       Body(255, 1)},
      {"256 bytes",
       mkLocal,
       "A",
       "B",
       "256",
       {2, 240, 5, 0},
       {2, 240, 1, 0},
       maCrash,
       Body(256, 2)},
      {"60000 bytes",
       mkLocal,
       "A",
       "B",
       "big",
       {2, 240, 5, 0},
       {2, 240, 1, 0},
       maHold,
       Body(60000, 3)},
      {"empty To", mkLocal, "Writer", "", "Nobody", {2, 240, 5, 0}, {2, 240, 1, 0}, maSent, "x\r"},
      {"long names",
       mkLocal,
       std::string(40, 'F'),
       std::string(36, 'T'),
       std::string(80, 'S'),
       {2, 240, 5, 0},
       {2, 240, 1, 0},
       maKillSent,
       "long\r"},
      {"CP437 names",
       mkLocal,
       "J\x81rgen M\x94ller",
       "\x8e\x99\x9a",
       "Gr\x81\xe1 \x84\x94",
       {2, 240, 5, 0},
       {2, 240, 1, 0},
       maReceived,
       "\x84\x94\x81\xe1\r\xb0\xb1\xb2\r"},
      {"echomail",
       mkEcho,
       "Writer",
       "All",
       "Echo",
       {2, 240, 5, 0},
       {2, 0, 0, 0},
       maLocal | maScanned,
       echo + "Body\r" + origin},
      {"echomail in transit",
       mkEcho,
       "Far",
       "All",
       "Echo 2",
       {2, 240, 5, 0},
       {2, 0, 0, 0},
       maInTransit | maOrphan,
       echo + Body(300, 4) + origin},
      {"netmail points",
       mkNet,
       "Point",
       "Boss",
       "Net",
       {2, 240, 5, 3},
       {2, 240, 1, 7},
       maPrivate | maLocal | maKillSent,
       "\x01INTL 2:240/1 2:240/5\rNet body\r"},
      {"netmail file attach",
       mkNet,
       "Writer",
       "Sysop",
       "/tmp/file.zip",
       {2, 240, 5, 0},
       {2, 240, 1, 0},
       maFileAttach | maPrivate,
       "\x01INTL 2:240/1 2:240/5\r"},
      {"netmail file request",
       mkNet,
       "Writer",
       "Sysop",
       "FILES",
       {2, 240, 5, 0},
       {2, 240, 1, 0},
       maFileRequest | maCrash,
       "\x01INTL 2:240/1 2:240/5\r"},
      {"receipt request",
       mkNet,
       "Writer",
       "Sysop",
       "RRQ",
       {2, 240, 5, 0},
       {2, 240, 1, 0},
       maReceiptReq,
       "\x01INTL 2:240/1 2:240/5\rplease confirm\r"},
      {"is receipt",
       mkNet,
       "Sysop",
       "Writer",
       "Receipt",
       {2, 240, 1, 0},
       {2, 240, 5, 0},
       maIsReceipt | maSent,
       "\x01INTL 2:240/5 2:240/1\rreceived\r"},
      {"direct flag",
       mkNet,
       "Writer",
       "Sysop",
       "Direct",
       {2, 240, 5, 0},
       {2, 240, 1, 0},
       maDirect | maHold,
       "\x01INTL 2:240/1 2:240/5\r\x01"
       "FLAGS DIR\rgo direct\r"},
      {"deleted is not stored",
       mkLocal,
       "Writer",
       "Sysop",
       "Del",
       {2, 240, 5, 0},
       {2, 240, 1, 0},
       maDeleted | maLocal,
       "gone\r"},
      {"every attribute",
       mkNet,
       "Writer",
       "Sysop",
       "All bits",
       {2, 240, 5, 0},
       {2, 240, 1, 0},
       0x000FB7BFu,
       "\x01INTL 2:240/1 2:240/5\rall\r"},
      {"zone 3",
       mkNet,
       "Writer",
       "Sysop",
       "Other zone",
       {3, 10, 20, 0},
       {3, 10, 30, 0},
       0,
       "\x01INTL 3:10/30 3:10/20\r"},
      {"kludges only",
       mkLocal,
       "Writer",
       "Sysop",
       "Kludges",
       {2, 240, 5, 0},
       {2, 240, 1, 0},
       0,
       "\x01PID: Pellix\r\x01MSGID: 2:240/5 abcdef01\r"},
  };
}

// What a message reads back as: names cut to the fields, the stored attributes
// (maDirect comes back from the FLAGS kludge), the kind from the text.
TMsgAttr StoredAttr(TMsgAttr a) {
  // maDeleted and maDirect are not in the mask; for example, the "deleted is not stored" case
  // reads back as maLocal alone.
  return a &
         (maPrivate | maCrash | maReceived | maSent | maFileAttach | maInTransit | maOrphan |
          maKillSent | maLocal | maHold | maFileRequest | maReceiptReq | maIsReceipt | maScanned);
}

TEST_F(SquishTest, RoundTripOfManyKindsOfMessage) {
  auto cases = RoundTripCases();
  std::vector<std::string> written_texts;
  {
    auto base = Create();
    for (size_t i = 0; i < cases.size(); ++i) {
      const auto& c = cases[i];
      auto msg = NewMsg(c.text, c.to);
      msg->Kind = c.kind;
      msg->From = c.from;
      msg->Subject = c.subject;
      msg->OrigAddr = c.orig;
      msg->DestAddr = c.dest;
      msg->Attr = c.attr;
      // Each message gets its own dates and reply links, so a read that returned another message's
      // header would fail the comparison.
      msg->DateWritten = Date(2000 + i, 1 + i % 12, 1 + i, i, 2 * i, 2 * i);
      msg->DateArrived = Date(2001 + i, 12 - i % 12, 28 - i, 23 - i, 59 - 2 * i, 58 - 2 * i);
      msg->ReplyTo = static_cast<int32_t>(i);
      msg->NextReply = static_cast<int32_t>(i + 100);
      ASSERT_EQ(base->WriteMsg(msg.get()), 0) << c.label;
      // The text is recorded after the write, and the read must give back exactly that text.
      written_texts.emplace_back(msg->Text());
    }
    EXPECT_EQ(base->CloseBase(), 0);
  }
  ASSERT_TRUE(Consistent(path));
  auto base = Open();
  EXPECT_EQ(base->GetMsgCount(), static_cast<int32_t>(cases.size()));
  base->SeekMsg(1);
  for (size_t i = 0; i < cases.size(); ++i, base->SeekNext()) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(base->SeekFound());
    EXPECT_EQ(base->GetMsgNum(), static_cast<int32_t>(i + 1));
    TMemMsg got(0);
    ASSERT_EQ(base->ReadMsg(&got), 0);
    EXPECT_EQ(got.From, c.from.substr(0, 35));
    EXPECT_EQ(got.To, c.to.substr(0, 35));
    // The subject keeps 72 bytes here, against 71 in a *.MSG header.
    EXPECT_EQ(got.Subject, c.subject.substr(0, 72));
    EXPECT_EQ(got.OrigAddr, c.orig);
    EXPECT_EQ(got.DestAddr, c.dest);
    // maDirect comes back only when the text carries a FLAGS DIR kludge.
    TMsgAttr direct = written_texts[i].find("FLAGS DIR") != std::string::npos ? maDirect : 0;
    EXPECT_EQ(got.Attr, StoredAttr(c.attr) | direct);
    // Any kind other than echomail reads back as mkNet, including mkLocal.
    EXPECT_EQ(got.Kind, c.kind == mkEcho ? mkEcho : mkNet);
    EXPECT_EQ(got.DateWritten, Date(2000 + i, 1 + i % 12, 1 + i, i, 2 * i, 2 * i));
    EXPECT_EQ(got.DateArrived, Date(2001 + i, 12 - i % 12, 28 - i, 23 - i, 59 - 2 * i, 58 - 2 * i));
    EXPECT_EQ(got.ReplyTo, static_cast<int32_t>(i));
    EXPECT_EQ(got.NextReply, static_cast<int32_t>(i + 100));
    EXPECT_EQ(got.Text(), written_texts[i]);
    // The index hash is taken from To as cut to 35 bytes.
    EXPECT_EQ(base->CurHash(), SquishHash(c.to.substr(0, 35)));
  }
  EXPECT_FALSE(base->SeekFound());
}

TEST_F(SquishTest, LetterSOpensAndCreatesSquishBases) {
  // The lower-case letter is accepted, and the base reports 'S'.
  TAbsMsgBase* base = OpenOrCreateMsgBase('s', path, 0);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->BaseType(), 'S');
  auto msg = NewMsg("by letter\r");
  EXPECT_EQ(base->WriteMsg(msg.get()), 0);
  EXPECT_TRUE(CloseMsgBase(base));
  base = OpenMsgBase('S', path, 0);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->GetMsgCount(), 1);
  EXPECT_TRUE(CloseMsgBase(base));
  // OpenMsgBase does not create a missing base; no index file appears.
  EXPECT_EQ(OpenMsgBase('S', dir / "missing", 0), nullptr);
  EXPECT_FALSE(fs::exists(dir / "missing.sqi"));
}

// A creator killed before the base header went in leaves a data file without
// it; the next opener writes it and the base takes messages. A short data file
// beside index records is damage, not a cut creation, and is left alone.
TEST_F(SquishTest, DataFileLeftWithoutItsHeaderIsCompleted) {
  // The first pass has no .sqi at all; the second has an empty one left by the killed creator.
  for (bool index_made : {false, true}) {
    SCOPED_TRACE(index_made ? "with an empty index" : "data file alone");
    fs::remove(path + ".sqi");
    ASSERT_TRUE(testutil::WriteFile(path + ".sqd", ""));
    if (index_made) {
      ASSERT_TRUE(testutil::WriteFile(path + ".sqi", ""));
    }
    TAbsMsgBase* base = OpenOrCreateMsgBase('S', path, 0);
    ASSERT_NE(base, nullptr);
    auto msg = NewMsg("after the kill\r");
    EXPECT_EQ(base->WriteMsg(msg.get()), 0);
    EXPECT_TRUE(CloseMsgBase(base));
    EXPECT_TRUE(Consistent(path));
    EXPECT_EQ(Walk(*Open()), std::vector<int32_t>{1});
  }
  // The loop left an index with one record, so an empty data file beside it now counts as damage
  // and must stay untouched.
  ASSERT_TRUE(testutil::WriteFile(path + ".sqd", ""));
  const std::string sqi = testutil::ReadFile(path + ".sqi");
  ASSERT_EQ(sqi.size(), 12u);
  EXPECT_EQ(OpenOrCreateMsgBase('S', path, 0), nullptr);
  EXPECT_EQ(testutil::ReadFile(path + ".sqd"), "");
  EXPECT_EQ(testutil::ReadFile(path + ".sqi"), sqi);
}

// A creator that was only slow, not killed, writes its header while the opener
// waits for the lock: the opener reads that header and writes none of its own.
TEST_F(SquishTest, OpenerWaitingForASlowCreatorTakesItsHeader) {
  ASSERT_TRUE(testutil::WriteFile(path + ".sqd", ""));
  TSqBaseHeader created;
  created.Base = "written by the creator";
  // The hook plays the slow creator: it writes a header into the empty .sqd just as the opener
  // goes to lock the file.
  BeforeLockEnv env(".sqd");
  env.hook = [&] {
    if (testutil::ReadFile(path + ".sqd").empty())
      testutil::WriteFile(path + ".sqd", created.Encode());
  };
  // SetDosEnv swaps in the hooked environment only for this open; the old one is put back at once.
  platform::Env* old = SetDosEnv(&env);
  TAbsMsgBase* base = OpenMsgBase('S', path, 0);
  SetDosEnv(old);
  ASSERT_NE(base, nullptr);
  EXPECT_TRUE(CloseMsgBase(base));
  EXPECT_EQ(testutil::ReadFile(path + ".sqd"), created.Encode());
}

// ---- walking, deleting, rewriting ----

TEST_F(SquishTest, DeletingKeepsNumbersAndWalksSkipTheGap) {
  auto base = Create();
  // Five messages get UMSGIDs 1 to 5.
  Fill(*base, {10, 20, 30, 40, 50});
  EXPECT_TRUE(base->DeleteMsg(3));
  EXPECT_EQ(base->GetMsgCount(), 4);
  EXPECT_EQ(base->GetHighMsgNum(), 5);
  EXPECT_EQ(Walk(*base), (std::vector<int32_t>{1, 2, 4, 5}));
  // The next UMSGID is 6, although only four messages remain; numbers are never reused.
  EXPECT_EQ(Fill(*base, {5}), std::vector<int32_t>{6});
  EXPECT_TRUE(base->DeleteMsg(77));  // nothing to delete
  EXPECT_EQ(base->GetMsgCount(), 5);
  base.reset();
  ASSERT_TRUE(Consistent(path));
  EXPECT_EQ(Walk(*Open()), (std::vector<int32_t>{1, 2, 4, 5, 6}));
}

TEST_F(SquishTest, SeekFirstLastNextPrior) {
  auto base = Create();
  // An empty base gives 0 for SeekLast.
  EXPECT_EQ(base->SeekLast(), 0);
  Fill(*base, {1, 2, 3, 4});
  base->DeleteMsg(2);
  base->DeleteMsg(4);
  EXPECT_EQ(base->SeekLast(), 3);
  // With 2 and 4 deleted, the remaining messages are 1 and 3.
  base->SeekMsg(2);  // lands on the next existing message
  EXPECT_EQ(base->GetMsgNum(), 3);
  base->SeekPrior();
  EXPECT_EQ(base->GetMsgNum(), 1);
  base->SeekPrior();
  EXPECT_FALSE(base->SeekFound());
  // With no current message, the frame offset is -1 and the hash is 0.
  EXPECT_EQ(base->CurFrameOffset(), -1);
  EXPECT_EQ(base->CurHash(), 0u);
  base->SeekMsg(0);
  EXPECT_EQ(base->GetMsgNum(), 1);
  base->SeekNext();
  base->SeekNext();
  EXPECT_FALSE(base->SeekFound());
  // 4 was deleted and nothing lies above it.
  base->SeekMsg(4);
  EXPECT_FALSE(base->SeekFound());
}

TEST_F(SquishTest, DeletedFrameIsReusedOnlyByASmallerMessage) {
  auto base = Create();
  Fill(*base, {150, 10});
  base->SeekMsg(1);
  int32_t freed = base->CurFrameOffset();
  uint32_t end = base->BaseHdr.EndFrame;
  ASSERT_TRUE(base->DeleteMsg(1));

  // A 150-byte text needs exactly the freed frame's length and still goes to EndFrame; only a
  // strictly smaller message takes the frame.
  Fill(*base, {150});  // exactly the freed length: appended
  EXPECT_EQ(base->CurFrameOffset(), static_cast<int32_t>(end));
  Fill(*base, {100});  // smaller: takes the freed frame, which keeps its length
  EXPECT_EQ(base->CurFrameOffset(), freed);
  // The frame keeps its length of 238 + 150 + 1 = 389, while the message inside uses 238 + 100 + 1
  // = 339.
  EXPECT_EQ(base->FrameHdr.FrameLength, 238u + 150 + 1);
  EXPECT_EQ(base->FrameHdr.MsgLength, 238u + 100 + 1);
  base.reset();
  ASSERT_TRUE(Consistent(path));
  auto again = Open();
  // UMSGID 4 is the 100-byte message: 1 was deleted, 2 is the 10-byte one, and 3 was appended.
  again->SeekMsg(4);
  TMemMsg got(0);
  ASSERT_EQ(again->ReadMsg(&got), 0);
  EXPECT_EQ(got.Text(), std::string(100, 'x'));
}

// Deleting the first and the last message while free frames exist must keep the
// message chain and the free chain apart.
TEST_F(SquishTest, DeletingEndsOfTheChainKeepsBothChainsApart) {
  auto base = Create();
  Fill(*base, {10, 20, 30, 40, 50, 60});
  // Deleting 3 first puts a frame on the free chain before the head (1) and the tail (6) go.
  ASSERT_TRUE(base->DeleteMsg(3));
  ASSERT_TRUE(base->DeleteMsg(1));
  ASSERT_TRUE(base->DeleteMsg(6));
  ASSERT_TRUE(base->DeleteMsg(4));
  EXPECT_EQ(base->BaseHdr.NumMsg, 2u);
  base.reset();
  ASSERT_TRUE(Consistent(path));
  auto again = Open();
  EXPECT_EQ(Walk(*again), (std::vector<int32_t>{2, 5}));
  Fill(*again, {5, 5, 5, 5});  // all four go into freed frames
  again.reset();
  ASSERT_TRUE(Consistent(path));
}

TEST_F(SquishTest, PurgeKeepsSkippedAndNewestMessages) {
  {
    auto base = Create(10);
    // Up to 10 messages are kept, and SkipMsg 2 shields the first two from the purge. Writing 12
    // removes 3 and 4, leaving 1, 2 and 5 to 12.
    base->BaseHdr.SkipMsg = 2;
    Fill(*base, std::vector<size_t>(12, 8));
  }
  ASSERT_TRUE(Consistent(path));
  EXPECT_EQ(Walk(*Open()), (std::vector<int32_t>{1, 2, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST_F(SquishTest, WriteHeaderRewritesHeaderAndIndexHash) {
  auto base = Create();
  Fill(*base, {20, 30});
  TMemMsg msg(0);
  base->SeekMsg(1);
  ASSERT_EQ(base->ReadMsg(&msg), 0);
  msg.Subject = "New subject";
  msg.SetFlag(maReceived, true);
  msg.NextReply = 2;
  base->WriteHeader(1, msg);
  EXPECT_EQ(base->Status, 0);
  base->SeekMsg(1);
  // With maReceived set, the index record's hash is 0.
  EXPECT_EQ(base->CurHash(), 0u);

  msg.SetFlag(maReceived, false);
  msg.To = "Someone Else";
  base->WriteHeader(1, msg);  // the same NextReply twice is kept once
  base.reset();

  auto again = Open();
  again->SeekMsg(1);
  // Once maReceived is cleared, the hash of the new To comes back.
  EXPECT_EQ(again->CurHash(), SquishHash("Someone Else"));
  TMemMsg got(0);
  ASSERT_EQ(again->ReadMsg(&got), 0);
  EXPECT_EQ(got.Subject, "New subject");
  EXPECT_EQ(got.To, "Someone Else");
  EXPECT_EQ(got.Text(), std::string(20, 'x'));
  // The second rewrite did not add 2 again as a second reply.
  EXPECT_EQ(again->MsgHdr.Replies[0], 2u);
  EXPECT_EQ(again->MsgHdr.Replies[1], 0u);
  again->WriteHeader(9, got);  // no such message: nothing changes
  EXPECT_EQ(again->Status, 0);
}

TEST_F(SquishTest, LastReadRecords) {
  auto base = Create();
  EXPECT_EQ(base->GetLastRead(0), 0);
  EXPECT_EQ(base->GetLastRead(3), 0);
  base->SetLastRead(3, 42);
  // Each slot is a 4-byte little-endian value at offset 4 × slot, so slot 3 sits at offset 12
  // after twelve zero bytes.
  EXPECT_EQ(testutil::ReadFile(path + ".sql"),
            std::string(12, '\0') + std::string("\x2a\0\0\0", 4));
  EXPECT_EQ(base->GetLastRead(3), 42);
  EXPECT_EQ(base->GetLastRead(2), 0);
  EXPECT_EQ(base->GetLastRead(4), 0);
  base->SetLastRead(0, 7);
  EXPECT_EQ(base->GetLastRead(0), 7);
  EXPECT_EQ(base->GetLastRead(3), 42);
  // A negative slot reads as 0.
  EXPECT_EQ(base->GetLastRead(-1), 0);
}

TEST_F(SquishTest, CountOfAClosedBaseComesFromItsFile) {
  {
    auto base = Create();
    Fill(*base, {1, 2, 3});
  }
  // GetMsgCount works on a base that was never opened, reading its files directly.
  TSquishMsgBase closed;
  closed.SetPath(path);
  EXPECT_TRUE(closed.AreaExists());
  EXPECT_EQ(closed.GetMsgCount(), 3);
  TSquishMsgBase missing;
  missing.SetPath(dir / "none");
  EXPECT_FALSE(missing.AreaExists());
  EXPECT_EQ(missing.GetMsgCount(), 0);
}

TEST_F(SquishTest, FilesAreFoundWhateverTheirCase) {
  {
    auto base = Create();
    Fill(*base, {4});
  }
  for (std::string ext : {"sqd", "sqi", "sql"}) {
    std::string upper = ext;
    for (char& c : upper) c = static_cast<char>(toupper(c));
    // Renamed to upper case, base name included: "AREA.SQD" and so on.
    fs::rename(path + "." + ext, dir / ("AREA." + upper));
  }
  {
    auto base = Open();
    EXPECT_EQ(base->GetMsgCount(), 1);
    Fill(*base, {5});
    base->SetLastRead(1, 2);
  }
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename());
  // Writing and setting last-read used the upper-case files and created no lower-case copies.
  EXPECT_EQ(names, (std::set<std::string>{"AREA.SQD", "AREA.SQI", "AREA.SQL"}));
  auto base = std::make_unique<TSquishMsgBase>();
  base->SetPath(path);
  // DeleteBase finds the upper-case files too.
  EXPECT_EQ(base->DeleteBase(), 0);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(SquishTest, SetBaseNameIsStoredInTheHeader) {
  auto base = Create();
  base->SetBaseName("/fido/echo/" + std::string(100, 'n'));
  base.reset();
  std::string sqd = testutil::ReadFile(path + ".sqd");
  // The name field is 80 bytes: 11 + 67 = 78 bytes of name, then two NULs.
  EXPECT_EQ(sqd.substr(24, 80), "/fido/echo/" + std::string(67, 'n') + std::string(2, '\0'));
}

// ---- a base another program wrote ----

class ForeignBaseTest : public SquishTest {
 protected:
  void SetUp() override {
    // Copies the prepared .sqd, .sqi and .sql into the fixture's path.
    for (const char* ext : {"sqd", "sqi", "sql"})
      fs::copy_file(std::string(PELLIX_FIXTURES) + "/squish/foreign." + ext, path + "." + ext);
  }
};

TEST_F(ForeignBaseTest, ReadsFieldsControlInformationAndNoBytesPastTheFrame) {
  auto base = Open();
  // The prepared base holds UMSGIDs 5 and 7, with a free frame that a later test uses.
  EXPECT_EQ(Walk(*base), (std::vector<int32_t>{5, 7}));
  EXPECT_EQ(base->GetHighMsgNum(), 7);
  EXPECT_EQ(base->GetLastRead(1), 7);

  base->SeekMsg(5);
  TMemMsg got(0);
  ASSERT_EQ(base->ReadMsg(&got), 0);
  EXPECT_EQ(got.From, "Foreign Sender");
  EXPECT_EQ(got.To, "Sysop");
  EXPECT_EQ(got.Subject, "Hello");
  EXPECT_EQ(got.Attr, maPrivate | maLocal);
  EXPECT_EQ(got.OrigAddr, (TNetAddr{2, 240, 5, 0}));
  EXPECT_EQ(got.DateWritten, Date(2024, 3, 15, 13, 45, 30));
  EXPECT_EQ(got.DateArrived, Date(2024, 3, 16, 8, 0, 0));
  EXPECT_EQ(got.NextReply, 7);
  EXPECT_EQ(base->GetNextReply(), 7);
  // Packed kludges become lines; the text stops where its frame ends, although
  // it has no closing 0 byte and the next frame follows at once.
  EXPECT_EQ(got.Text(),
            "\x01MSGID: 2:240/5 0badcafe\r\x01PID: Foreign 1.0\r"
            "First line\rSecond line \x84\x94\x81\r");

  base->SeekNext();
  ASSERT_EQ(base->ReadMsg(&got), 0);
  EXPECT_EQ(got.Text(), "Body only\r");
  EXPECT_EQ(got.Attr, maSent);
  // Message 7 reads with sent and carries an audit request.
  EXPECT_TRUE(base->AuditRequested());
}

// Other tossers pack the kludges back to back without a closing 0 byte; the
// text follows at once.
TEST_F(SquishTest, ControlInformationWithoutNulEndsWithItsLastKludge) {
  for (const char* ext : {"sqd", "sqi", "sql"})
    fs::copy_file(std::string(PELLIX_FIXTURES) + "/squish/nonul." + ext, path + "." + ext);
  struct Case {
    int32_t num;
    const char* msgid;
    const char* text;
  };
  const Case cases[] = {
      {1, "2:5000/1.7 20077200",
       "\x01MSGID: 2:5000/1.7 20077200\r\x01TZUTC: 0000\rHello All!\rBye\r"},
      {2, "2:5000/1.7 20077201",
       "\x01PID: Other 1\r\x01MSGID: 2:5000/1.7 20077201\rHall\x86 Welt\r"},
  };
  auto base = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.num);
    base->SeekMsg(c.num);
    TMemMsg got(0);
    ASSERT_EQ(base->ReadMsg(&got), 0);
    EXPECT_EQ(got.Text(), std::string(c.text));
    std::string msgid;
    // MSGID must be found as a kludge even though nothing ends the packed block.
    got.GetKludge("\x01MSGID:", msgid);
    EXPECT_EQ(msgid, c.msgid);
  }
}

// A rewrite after a read keeps the stored replies and UMSGID word.
TEST_F(ForeignBaseTest, WriteHeaderAfterAReadKeepsRepliesAndUmsgid) {
  for (int32_t n : {5, 7}) {
    SCOPED_TRACE(n);
    auto base = Open();
    base->SeekMsg(n);
    TMemMsg got(0);
    ASSERT_EQ(base->ReadMsg(&got), 0);
    got.SetFlag(maReceived, true);
    base->WriteHeader(n, got);
    ASSERT_EQ(base->Status, 0);
    base.reset();
    auto again = Open();
    again->SeekMsg(n);
    again->ReadHeader();
    // A rewrite that follows a read keeps each message's stored UMSGID.
    EXPECT_EQ(again->MsgHdr.Umsgid, static_cast<uint32_t>(n));
    EXPECT_EQ(again->MsgHdr.Replies[0], n == 5 ? 7u : 0u);
    EXPECT_TRUE(again->MsgHdr.Attr & 0x4);
  }
}

TEST_F(ForeignBaseTest, NewMessageTakesTheFreeFrameAndKeepsForeignBits) {
  uint32_t end;
  {
    auto base = Open();
    end = base->BaseHdr.EndFrame;
    uint32_t free_frame = base->BaseHdr.FreeFrame;
    // The new message gets UMSGID 8 and fills the prepared free frame, so EndFrame does not move.
    Fill(*base, {50});
    EXPECT_EQ(base->GetMsgNum(), 8);
    EXPECT_EQ(base->CurFrameOffset(), static_cast<int32_t>(free_frame));
    EXPECT_EQ(base->BaseHdr.FreeFrame, 0u);

    base->SeekMsg(7);
    TMemMsg msg(0);
    ASSERT_EQ(base->ReadMsg(&msg), 0);
    msg.SetFlag(maReceived, true);
    base->WriteHeader(7, msg);
  }
  ASSERT_TRUE(Consistent(path));
  auto base = Open();
  EXPECT_EQ(base->BaseHdr.EndFrame, end);
  EXPECT_EQ(Walk(*base), (std::vector<int32_t>{5, 7, 8}));
  base->SeekMsg(7);
  base->ReadHeader();
  // The audit-request bit from the foreign header survives the rewrite along with read and sent.
  EXPECT_EQ(base->MsgHdr.Attr, sqaSent | sqaRead | sqaAuditReq);
  EXPECT_EQ(base->CurHash(), 0u);
}

// ---- damaged bases ----

struct Damage {
  const char* label;
  const char* file;  // "sqd" or "sqi"
  size_t offset;
  std::string bytes;     // written over the file at offset; empty: cut the file there
  uint16_t open_status;  // expected from OpenBase
  uint16_t read_status;  // expected from reading message 5 when the base opens
};

// Little-endian bytes of v, for writing over a file.
std::string U32(uint32_t v) {
  std::string s;
  coding::PutFixed32(&s, v);
  return s;
}
std::string U16(uint16_t v) {
  std::string s;
  coding::PutFixed16(&s, v);
  return s;
}

class DamagedBaseTest : public ForeignBaseTest, public ::testing::WithParamInterface<Damage> {};

// Offsets of the fixture: frame of message 5 at 256, header at 284, index
// record 1 at 0 of the .sqi.
const Damage kDamages[] = {
    {"header longer than 356", "sqd", 0, U16(400), sqHeaderTooLong, 0},
    {"header shorter than its fields", "sqd", 0, U16(20), mbBadFormat, 0},
    {"file shorter than its header", "sqd", 100, "", mbReadError, 0},
    {"empty data file", "sqd", 0, "", mbReadError, 0},
    {"EndFrame inside the header", "sqd", 120, U32(100), mbBadFormat, 0},
    {"EndFrame beyond the file", "sqd", 120, U32(0x7FFFFFF0), mbBadFormat, 0},
    {"BeginFrame beyond EndFrame", "sqd", 104, U32(2000), mbBadFormat, 0},
    {"frame-header size too small", "sqd", 130, U16(12), mbBadFormat, 0},
    {"more messages than index records", "sqd", 4, U32(3), mbBadFormat, 0},
    {"Uid not above the last UMSGID", "sqd", 20, U32(7), mbBadFormat, 0},
    {"index offset beyond the file", "sqi", 0, U32(0x00FFFFFF), 0, mbBadFormat},
    {"index offset inside the header", "sqi", 0, U32(8), 0, mbBadFormat},
    {"wrong frame id", "sqd", 256, U32(0x12345678), 0, mbBadFormat},
    {"message length beyond the file", "sqd", 256 + 16, U32(0x7FFFFFFF), 0, mbBadFormat},
    {"message length above the frame", "sqd", 256 + 12, U32(240), 0, mbBadFormat},
    {"message length below its header", "sqd", 256 + 16, U32(10), 0, mbBadFormat},
    {"control length beyond the message", "sqd", 256 + 20, U32(0x7FFFFFFF), 0, mbBadFormat},
    {"free frame type on an indexed frame", "sqd", 256 + 24, U16(1), 0, mbBadFormat},
    {"index cut inside its first record", "sqi", 5, "", mbBadFormat, 0},
};

TEST_P(DamagedBaseTest, GivesAStatusNeverACrash) {
  const Damage& d = GetParam();
  std::string name = path + "." + d.file;
  std::string data = testutil::ReadFile(name);
  // Empty bytes mean the file is cut at the offset.
  if (d.bytes.empty())
    data.resize(d.offset);
  else
    data.replace(d.offset, d.bytes.size(), d.bytes);
  ASSERT_TRUE(testutil::WriteFile(name, data));
  // Taken after the damage, so a refused base is shown to write nothing.
  std::string sqd_before = testutil::ReadFile(path + ".sqd");

  TSquishMsgBase base;
  base.SetPath(path);
  EXPECT_EQ(base.OpenBase(), d.open_status);
  if (d.open_status != 0) {
    // A failed open leaves no file open and no lock held.
    EXPECT_FALSE(base.DataOpen || base.IndexOpen || base.Locked);
    auto msg = NewMsg("must not be written\r");
    EXPECT_NE(base.WriteMsg(msg.get()), 0);
    EXPECT_EQ(testutil::ReadFile(path + ".sqd"), sqd_before);
    return;
  }
  base.SeekMsg(5);
  TMemMsg got(0);
  EXPECT_EQ(base.ReadMsg(&got), d.read_status);
  // Every message is read; the only demand here is that nothing crashes.
  for (base.SeekMsg(1); base.SeekFound(); base.SeekNext()) base.ReadMsg(&got);
}

// gtest parameter names may hold only letters, digits and underscores, so each other label
// character becomes '_'.
INSTANTIATE_TEST_SUITE_P(Squish, DamagedBaseTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) {
                           std::string n;
                           for (const char* p = info.param.label; *p; ++p)
                             n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

// A damaged free chain is not used: new frames are appended and every frame
// holds one message.
TEST_F(ForeignBaseTest, DamagedFreeChainIsNotReused) {
  std::string original = testutil::ReadFile(path + ".sqd");
  // The base header keeps FreeFrame at offset 112 and LastFreeFrame at 116.
  uint32_t free_frame = At32(original, 112);
  struct Case {
    const char* label;
    size_t offset;
    uint32_t value;
  } cases[] = {
      {"runs in a circle", free_frame + 4, free_frame},
      {"points at a message frame", 112, 256},
      {"does not end at LastFreeFrame", 116, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string sqd = original;
    sqd.replace(c.offset, 4, U32(c.value));
    ASSERT_TRUE(testutil::WriteFile(path + ".sqd", sqd));
    {
      auto base = Open();
      uint32_t end = base->BaseHdr.EndFrame;
      Fill(*base, {10, 10});
      base->SeekMsg(8);
      // Message 8 is appended at the old EndFrame instead of going into a frame on the damaged
      // chain.
      EXPECT_EQ(base->CurFrameOffset(), static_cast<int32_t>(end));
    }
    EXPECT_TRUE(Consistent(path));
    EXPECT_EQ(Walk(*Open()), (std::vector<int32_t>{5, 7, 8, 9}));
    // The index and last-read files are restored; the next case rewrites the .sqd from `original`
    // itself.
    for (const char* ext : {"sqi", "sql"})
      fs::copy_file(std::string(PELLIX_FIXTURES) + "/squish/foreign." + ext, path + "." + ext,
                    fs::copy_options::overwrite_existing);
  }
}

// ---- locks ----

// Takes a classic (process-owned) fcntl lock on byte 0 of a file, as other
// Squish programs on Linux do; true when granted.
bool ClassicLock(int fd) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  // F_SETLK does not wait; a held lock makes it fail at once.
  return fcntl(fd, F_SETLK, &fl) == 0;
}

// Runs `body` in a child process and returns its exit code.
template <class F>
int InChild(F body) {
  pid_t pid = fork();
  // _exit ends the child without running atexit handlers or flushing stdio shared with the parent.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SquishTest, OpenBaseHoldsTheLockUntilClosed) {
  auto base = Create();
  std::string sqd = path + ".sqd";
  auto other_program_locks = [&] {
    return InChild([&] {
      int fd = open(sqd.c_str(), O_RDWR);
      return fd >= 0 && ClassicLock(fd) ? 0 : 1;
    });
  };
  // While the base is open the child's lock is refused (exit 1); fcntl locks are per process, so
  // the fork sees the conflict.
  EXPECT_EQ(other_program_locks(), 1);
  base->CloseBase();
  EXPECT_EQ(other_program_locks(), 0);
}

TEST_F(SquishTest, LockHeldByAnotherProgramRefusesTheWrite) {
  Create().reset();
  // `ready` tells the parent the lock was taken, and `done` tells the child to let it go.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open((path + ".sqd").c_str(), O_RDWR);
    char c = ClassicLock(fd) ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');

  TSquishMsgBase base;
  base.SetPath(path);
  EXPECT_EQ(base.OpenBase(), mbLockFailed);
  auto msg = NewMsg("refused\r");
  EXPECT_EQ(base.WriteMsg(msg.get()), mbLockFailed);
  // WriteNewMsg reports the Squish-level status rather than mbLockFailed.
  EXPECT_EQ(base.WriteNewMsg(*msg), sqLockRefused);

  (void)!write(done[1], "x", 1);
  waitpid(pid, nullptr, 0);
  // With the child gone its lock is released, and the same base, never opened, now writes.
  EXPECT_EQ(base.WriteMsg(msg.get()), 0);
  EXPECT_EQ(base.GetMsgCount(), 1);
}

TEST_F(SquishTest, IndexIsReadAgainWhenTheLockIsTaken) {
  {
    auto base = Create();
    Fill(*base, {1, 2});
  }
  BeforeLockEnv env(".sqd");
  env.hook = [&] {
    std::string sqi = testutil::ReadFile(path + ".sqi");
    // Overwrites the hash in record 2 (offset 12 + 8) just before the opener locks.
    sqi.replace(12 + 8, 4, U32(0x1234));
    testutil::WriteFile(path + ".sqi", sqi);
  };
  platform::Env* old = SetDosEnv(&env);
  {
    auto base = Open();
    base->SeekMsg(2);
    // The changed hash shows that the index was read after the lock was taken.
    EXPECT_EQ(base->CurHash(), 0x1234u);
  }
  SetDosEnv(old);
}

// The text writer `who` gives its i-th message.
std::string TurnText(char who, int i) {
  std::string text(1, who);
  text += std::to_string(i);
  text += '\r';
  return text;
}

// Two processes each open the base, write one message and close it, 500 times.
// A refused open is reported with its status and tried again; nothing is lost.
TEST_F(SquishTest, TwoWritersTakingTurnsLoseNothing) {
  Create().reset();
  constexpr int kEach = 500;
  auto writer = [&](char who) {
    int refused = 0;
    for (int i = 0; i < kEach; ++i) {
      for (;;) {
        TSquishMsgBase base;
        base.SetPath(path);
        auto msg = NewMsg(TurnText(who, i));
        uint16_t rc = base.WriteMsg(msg.get());
        // A turn counts only if the close also succeeds.
        if (rc == 0 && base.CloseBase() == 0) break;
        // Any other status ends the writer with a code of 100 or more, which the parent treats as
        // failure.
        if (rc != mbLockFailed && rc != mbOpenError) return 100 + (rc % 100);
        ++refused;
        usleep(200);
      }
    }
    // Refusals are capped at 99 so that the count never looks like a failure code.
    return refused > 99 ? 99 : refused;
  };
  pid_t a = fork();
  if (a == 0) _exit(writer('a'));
  pid_t b = fork();
  if (b == 0) _exit(writer('b'));
  int sa = 0, sb = 0;
  waitpid(a, &sa, 0);
  waitpid(b, &sb, 0);
  ASSERT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) < 100) << WEXITSTATUS(sa);
  ASSERT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) < 100) << WEXITSTATUS(sb);

  ASSERT_TRUE(Consistent(path));
  auto base = Open();
  EXPECT_EQ(base->GetMsgCount(), 2 * kEach);
  std::map<std::string, int> texts;
  TMemMsg got(0);
  for (base->SeekMsg(1); base->SeekFound(); base->SeekNext()) {
    ASSERT_EQ(base->ReadMsg(&got), 0);
    ++texts[std::string(got.Text())];
  }
  // 2 × 500 different texts, each to be found exactly once.
  EXPECT_EQ(texts.size(), 2u * kEach);
  for (char who : {'a', 'b'})
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(texts[TurnText(who, i)], 1) << who << i;
}

}  // namespace
