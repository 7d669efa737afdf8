/*
 * Tests the generic chains of TAbsMsgBase against a base held in memory. The chains covered are
 * reading a message, writing netmail with point kludges, deleting, seeking the last message, the
 * default members and area creation. MemBase supplies the primitives these chains call: seeking
 * over a sorted map, handing headers over through one held header, and appending new messages. It
 * logs each changing call in order, so a test can check which writes happened. The BatchRoom tests
 * check that a batch buffer handed back is handed out again empty, and that a buffer too small to
 * serve as one is not kept.
 */
#include "msgbase/abstract_base.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/file_helpers.h"
#include "msgbase/message.h"
#include "tests/common/testutil.h"
#include "tests/msgbase/msg_testutil.h"

namespace {

using msgtest::Addr;

// A base held in memory that keeps only what the generic chains need:
// numbered headers with gaps, a current position and a record of the
// operations that change something.
class MemBase : public TAbsMsgBase {
 public:
  // Headers keyed by message number. A std::map keeps the numbers sorted, so lower_bound and
  // std::prev walk them in order, and gaps between numbers are allowed.
  std::map<int32_t, TMsgHeader> stored;
  // Names of the changing calls, in the order they were made. WriteHeader entries carry their
  // number, so a test can compare the whole sequence.
  std::vector<std::string> calls;

  uint16_t OpenBase() override { return 0; }
  bool AreaExists() override { return true; }
  // Gives 0 when the position is past the last stored number, which the tests read as "no message
  // here".
  int32_t GetMsgNum() override { return SeekFound() ? current_->first : 0; }
  // lower_bound stops on N or on the next higher stored number, so seeking into a gap finds the
  // following message. DeleteMsg(2) below relies on this when it finds 3.
  void SeekMsg(int32_t N) override { current_ = stored.lower_bound(N); }
  void SeekPrior() override {
    // Stepping back from the first header gives end() rather than wrapping around, so SeekFound
    // turns false.
    current_ = current_ == stored.begin() ? stored.end() : std::prev(current_);
  }
  bool SeekFound() override { return current_ != stored.end(); }
  // Usually the highest number added. SetHigh can raise it above every stored number to act as a
  // highest message that is gone.
  int32_t GetHighMsgNum() override { return high_; }
  TMsgBaseType BaseType() override { return 'T'; }
  // Headers pass both ways through held_, which holds whatever the last ReadHeader or MsgToHeader
  // left in it.
  void HeaderToMsg(TMemMsg& Msg) override { Msg.Header() = held_; }
  void MsgToHeader(const TMsgHeader& Hdr) override { held_ = Hdr; }
  // Numbers the new message high_ + 1 and keeps its text in texts, so a test can see exactly what
  // WriteMsg passed on, kludges included.
  uint16_t WriteNewMsg(TMemMsg& Msg) override {
    calls.push_back("WriteNewMsg");
    stored[++high_] = Msg.Header();
    texts.push_back(std::string(Msg.Text()));
    return Status;
  }
  void ReadHeader() override {
    // The base class runs first. held_ is replaced only when a message is found; otherwise it
    // keeps the previous header.
    TAbsMsgBase::ReadHeader();
    if (SeekFound()) held_ = current_->second;
  }
  void WriteHeader(int32_t N, const TMsgHeader& Hdr) override {
    calls.push_back("WriteHeader " + std::to_string(N));
    // Assigning through operator[] overwrites the entry, or creates one when N is not stored.
    stored[N] = Hdr;
  }
  uint16_t CloseBase() override {
    calls.push_back("CloseBase");
    return 0;
  }

  // The map stores a copy of h, so changing h afterwards leaves this entry alone. high_ only ever
  // rises here.
  void Add(int32_t n, const TMsgHeader& h) {
    stored[n] = h;
    high_ = std::max(high_, n);
  }
  void SetHigh(int32_t n) { high_ = n; }

  std::vector<std::string> texts;

 private:
  // Starts at end(), so a fresh base reports no message found until SeekMsg is called.
  std::map<int32_t, TMsgHeader>::iterator current_ = stored.end();
  TMsgHeader held_;
  int32_t high_ = 0;
};

// A base that keeps every default.
class DefaultBase : public MemBase {
 public:
  // Forwards to the base class default, which the DefaultWriteHeaderWritesNothing test shows
  // stores nothing.
  void WriteHeader(int32_t N, const TMsgHeader& Hdr) override { TAbsMsgBase::WriteHeader(N, Hdr); }
};

// Message 1 has zone 0 on both addresses and message 2 has zones 1 and 3. Only zeros take the
// default zone 2.
TEST(AbsMsgBase, ReadMsgGivesZeroZonesTheDefaultZone) {
  MemBase base;
  TMsgHeader h;
  h.OrigAddr = Addr(0, 240, 5);
  h.DestAddr = Addr(0, 240, 1);
  h.From = "Sender";
  base.Add(1, h);
  h.OrigAddr.Zone = 1;
  h.DestAddr.Zone = 3;
  base.Add(2, h);
  base.SetDefaultZone(2);
  TMemMsg msg(0);

  base.SeekMsg(1);
  EXPECT_EQ(base.ReadMsg(&msg), 0);
  EXPECT_EQ(msg.OrigAddr, Addr(2, 240, 5));
  EXPECT_EQ(msg.DestAddr, Addr(2, 240, 1));
  EXPECT_EQ(msg.From, "Sender");

  base.SeekMsg(2);
  EXPECT_EQ(base.ReadMsg(&msg), 0);
  EXPECT_EQ(msg.OrigAddr.Zone, 1);
  EXPECT_EQ(msg.DestAddr.Zone, 3);
  // A null message is refused with mbNilMsg.
  EXPECT_EQ(base.ReadMsg(nullptr), mbNilMsg);
}

TEST(AbsMsgBase, WriteMsgAddsPointKludgesToNetmailOnly) {
  struct Case {
    const char* name;
    uint8_t kind;
    TNetAddr orig, dest;
    std::string text;
  };
  // The string is split after "\x01" because a hex escape takes every hex digit that follows, and
  // F is one; "\x01TOPT" needs no split, since T is not a hex digit.
  const Case cases[] = {
      {"netmail from a point", mkNet, Addr(2, 240, 5, 3), Addr(2, 240, 1),
       "\x01"
       "FMPT 3\rBody\r"},
      {"netmail to a point", mkNet, Addr(2, 240, 5), Addr(2, 240, 1, 7), "\x01TOPT 7\rBody\r"},
      {"both points", mkNet, Addr(2, 240, 5, 3), Addr(2, 240, 1, 7),
       "\x01"
       "FMPT 3\r\x01TOPT 7\rBody\r"},
      {"echomail from a point", mkEcho, Addr(2, 240, 5, 3), Addr(2, 240, 1, 7), "Body\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemBase base;
    TMemMsg msg(0);
    msg.Clear(c.kind);
    msg.SetOrig(c.orig);
    msg.SetDest(c.dest);
    msg.AppendLine("Body");
    EXPECT_EQ(base.WriteMsg(&msg), 0);
    ASSERT_EQ(base.texts.size(), 1u);
    EXPECT_EQ(base.texts[0], c.text);
  }
}

// Both refusals come before any write, so calls stays empty. TMemMsg(-1) has no text buffer at
// all.
TEST(AbsMsgBase, WriteMsgRefusesMissingMessageOrBuffer) {
  MemBase base;
  EXPECT_EQ(base.WriteMsg(nullptr), mbNilMsg);
  TMemMsg no_buffer(-1);
  ASSERT_EQ(no_buffer.TextStart, nullptr);
  EXPECT_EQ(base.WriteMsg(&no_buffer), mbNilMsg);
  EXPECT_TRUE(base.calls.empty());
}

// Only the exact number is deleted. A seek that lands on another number, or on none, writes
// nothing. The success keeps every field and ORs maDeleted into Attr.
TEST(AbsMsgBase, DeleteMsgMarksTheStoredHeaderDeleted) {
  MemBase base;
  TMsgHeader h;
  h.Subject = "keep me";
  h.Attr = maLocal;
  base.Add(3, h);

  EXPECT_FALSE(base.DeleteMsg(2));  // 3 is found instead: not the one asked for
  EXPECT_FALSE(base.DeleteMsg(4));
  EXPECT_TRUE(base.calls.empty());

  EXPECT_TRUE(base.DeleteMsg(3));
  EXPECT_EQ(base.calls, std::vector<std::string>{"WriteHeader 3"});
  EXPECT_EQ(base.stored[3].Attr, maLocal | maDeleted);
  EXPECT_EQ(base.stored[3].Subject, "keep me");
}

// DeleteMsg still answers true even though the default WriteHeader leaves the stored header
// unchanged.
TEST(AbsMsgBase, DefaultWriteHeaderWritesNothing) {
  DefaultBase base;
  TMsgHeader h;
  h.Subject = "stored";
  base.Add(1, h);
  TMsgHeader other;
  other.Subject = "other";
  base.WriteHeader(1, other);
  EXPECT_TRUE(base.DeleteMsg(1));
  EXPECT_EQ(base.stored[1].Subject, "stored");
  EXPECT_EQ(base.stored[1].Attr, 0u);
}

// With the highest number missing, SeekLast falls back to the highest stored number below it: 9 is
// gone, so 3.
TEST(AbsMsgBase, SeekLast) {
  MemBase empty;
  EXPECT_EQ(empty.SeekLast(), 0);

  MemBase base;
  base.Add(1, TMsgHeader{});
  base.Add(3, TMsgHeader{});
  EXPECT_EQ(base.SeekLast(), 3);
  base.SetHigh(9);  // the highest number is gone: the one before it counts
  EXPECT_EQ(base.SeekLast(), 3);
}

TEST(AbsMsgBase, Defaults) {
  DefaultBase base;
  EXPECT_EQ(base.GetLowMsgNum(), 1);
  EXPECT_EQ(base.GetMsgCount(), 0);
  EXPECT_EQ(base.GetLastRead(1), 0);
  EXPECT_EQ(base.SeekEnd(), 0);
  EXPECT_EQ(base.CheckBase(), 0);
  base.SetPath("/some/where");
  EXPECT_EQ(base.Path, "/some/where");
  EXPECT_EQ(base.DeleteBase(), 0);
  // DeleteBase closes the base, and CloseBase is the only change it makes.
  EXPECT_EQ(base.calls, std::vector<std::string>{"CloseBase"});
}

// A path whose middle part is a regular file cannot be created. The error is both returned and
// left in Status.
TEST(AbsMsgBase, CreateAreaMakesThePathsDirectories) {
  testutil::TempDir tmp;
  DefaultBase base;
  base.SetPath(tmp / "a/b/");
  EXPECT_EQ(base.CreateArea(0, 0), 0);
  EXPECT_TRUE(DirExists(tmp / "a/b"));

  testutil::WriteFile(tmp / "file", "x");
  base.SetPath(tmp / "file/sub/");
  EXPECT_EQ(base.CreateArea(0, 0), mbCreateError);
  EXPECT_EQ(base.Status, mbCreateError);
}


// The room of a stored batch serves the next one, empty: what the last batch
// held never comes before the next batch's text.
TEST(BatchRoom, ARoomGivenBackIsTakenAgainEmpty) {
  std::string room = TakeBatchRoom();
  ASSERT_GE(room.capacity(), kBatchMaxBytes);
  EXPECT_TRUE(room.empty());
  room.assign(1000, 'x');
  const char* block = room.data();
  GiveBatchRoom(std::move(room));
  std::string again = TakeBatchRoom();
  // The same block comes back, so the room was reused rather than reallocated, and it has been
  // emptied.
  EXPECT_EQ(again.data(), block);
  EXPECT_TRUE(again.empty());
  GiveBatchRoom(std::move(again));
}

TEST(BatchRoom, OnlyARoomIsKept) {
  std::string small(100, 'y');
  small.shrink_to_fit();
  // A 100-byte string given back is not handed out again; the next take still has the full
  // capacity.
  GiveBatchRoom(std::move(small));
  std::string room = TakeBatchRoom();
  EXPECT_GE(room.capacity(), kBatchMaxBytes);
  EXPECT_TRUE(room.empty());
}

}  // namespace
