/*
 * Tests TRecFile, which reads and writes fixed-size records by 1-based number through an in-memory
 * window of Capacity records. The tests build files of 12-byte records whose bytes spell out their
 * own number. They then check where the window lands on a read, and that changed records reach
 * disk before the window moves or on a flush. They also cover appending and zero-filling past the
 * end, truncation, refusing a second opener, and bad numbers or sizes.
 */
#include "support/record_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/coding.h"
#include "tests/common/testutil.h"

namespace {

constexpr int kRec = 12;

// Record n of a test file: its number three times, so any misplaced record shows.
std::string Rec(uint32_t n) {
  std::string r;
  for (int i = 0; i < 3; ++i) coding::PutFixed32(&r, n);
  return r;
}

std::string Records(uint32_t from, uint32_t to) {
  std::string all;
  for (uint32_t n = from; n <= to; ++n) all += Rec(n);
  return all;
}

// Only the first of the three copies is decoded; it is enough to show which record the window
// delivered.
uint32_t ReadNumber(TRecFile& f, int32_t n) {
  char buf[kRec];
  EXPECT_EQ(f.ReadRec(n, buf), 0) << "record " << n;
  return coding::DecodeFixed32(buf);
}

class RecFileTest : public ::testing::Test {
 protected:
  testutil::TempDir dir;
  std::string name = dir / "area.sqi";
};

TEST_F(RecFileTest, MissingFileIsCreatedEmpty) {
  {
    TRecFile f(name, kRec);
    ASSERT_EQ(f.Status, 0);
    EXPECT_EQ(f.Capacity, 5333);
    EXPECT_EQ(f.Lead, 533);
    char buf[kRec];
    EXPECT_EQ(f.ReadRec(1, buf), -1);
    ASSERT_EQ(f.WriteRec(1, Rec(1).data()), 0);
    ASSERT_EQ(f.Flush(), 0);
    EXPECT_EQ(testutil::ReadFile(name), Rec(1));
  }
  // Destroying the file object must leave the flushed record as it was.
  EXPECT_EQ(testutil::ReadFile(name), Rec(1));
}

TEST_F(RecFileTest, WindowStartsALeadBeforeTheWantedRecord) {
  ASSERT_TRUE(testutil::WriteFile(name, Records(1, 12000)));
  TRecFile f(name, kRec);
  ASSERT_EQ(f.Status, 0);
  EXPECT_EQ(f.First, 1);
  EXPECT_EQ(f.Count, 5333);
  // Reading 6000 moves the window to start Lead records earlier, at 6000 - 533 = 5467, so it
  // covers 5467 to 10799.
  EXPECT_EQ(ReadNumber(f, 6000), 6000u);
  EXPECT_EQ(f.First, 5467);
  EXPECT_EQ(f.Count, 5333);               // 5467 .. 10799
  EXPECT_EQ(ReadNumber(f, 5500), 5500u);  // a short step back stays inside
  EXPECT_EQ(f.First, 5467);
  EXPECT_EQ(ReadNumber(f, 12000), 12000u);
  // Near the end the window still starts 533 back, at 11467, but the file ends at 12000, so Count
  // is 12000 - 11467 + 1 = 534.
  EXPECT_EQ(f.First, 12000 - 533);
  EXPECT_EQ(f.Count, 534);
}

TEST_F(RecFileTest, OutOfRangeRecordsFail) {
  ASSERT_TRUE(testutil::WriteFile(name, Records(1, 10)));
  TRecFile f(name, kRec);
  char buf[kRec];
  EXPECT_EQ(f.ReadRec(0, buf), -1);
  EXPECT_EQ(f.ReadRec(-3, buf), -1);
  EXPECT_EQ(f.ReadRec(11, buf), -1);
  EXPECT_EQ(f.WriteRec(0, buf), -1);
  EXPECT_EQ(f.LoadWindow(0), -1);
  EXPECT_EQ(ReadNumber(f, 10), 10u);
}

TEST_F(RecFileTest, WritingAfterTheLastRecordAppends) {
  ASSERT_TRUE(testutil::WriteFile(name, Records(1, 7000)));
  TRecFile f(name, kRec);
  EXPECT_EQ(ReadNumber(f, 7000), 7000u);
  ASSERT_EQ(f.WriteRec(7001, Rec(7001).data()), 0);
  EXPECT_EQ(ReadNumber(f, 7001), 7001u);
  ASSERT_EQ(f.Flush(), 0);
  EXPECT_EQ(testutil::ReadFile(name), Records(1, 7001));
}

TEST_F(RecFileTest, DirtyWindowIsWrittenBeforeItMoves) {
  ASSERT_TRUE(testutil::WriteFile(name, Records(1, 20000)));
  TRecFile f(name, kRec);
  // Record 2 is changed only in the window; reading 19000 forces it out, so it must sit at byte
  // offset kRec on disk.
  ASSERT_EQ(f.WriteRec(2, Rec(99).data()), 0);
  EXPECT_EQ(ReadNumber(f, 19000), 19000u);  // moves the window
  std::string disk = testutil::ReadFile(name);
  EXPECT_EQ(disk.substr(kRec, kRec), Rec(99));
  EXPECT_EQ(ReadNumber(f, 2), 99u);
}

// Only the records that were written go back: records changed on disk by
// someone else after the window was loaded survive a flush.
TEST_F(RecFileTest, FlushWritesOnlyChangedRecords) {
  ASSERT_TRUE(testutil::WriteFile(name, Records(1, 50)));
  TRecFile f(name, kRec);
  ASSERT_EQ(f.WriteRec(10, Rec(1000).data()), 0);
  std::string outside = Records(1, 50);
  // Offset 40 * kRec is record 41, changed behind the object's back; the flush must write only
  // record 10, at 9 * kRec.
  outside.replace(40 * kRec, kRec, Rec(4000));
  ASSERT_TRUE(testutil::WriteFile(name, outside));
  ASSERT_EQ(f.Flush(), 0);
  std::string disk = testutil::ReadFile(name);
  EXPECT_EQ(disk.substr(9 * kRec, kRec), Rec(1000));
  EXPECT_EQ(disk.substr(40 * kRec, kRec), Rec(4000));
}

TEST_F(RecFileTest, RecordsSkippedOverReadAsZero) {
  ASSERT_TRUE(testutil::WriteFile(name, Records(1, 3)));
  {
    TRecFile f(name, kRec);
    // Writing record 6 into a 3-record file leaves records 4 and 5 as zero bytes once the object
    // is destroyed.
    ASSERT_EQ(f.WriteRec(6, Rec(6).data()), 0);
  }
  EXPECT_EQ(testutil::ReadFile(name), Records(1, 3) + std::string(2 * kRec, '\0') + Rec(6));
}

TEST_F(RecFileTest, TruncateCutsOnlyALongerFile) {
  ASSERT_TRUE(testutil::WriteFile(name, Records(1, 10)));
  TRecFile f(name, kRec);
  // Truncate takes a record count and succeeds only for a count from 0 up to one less than the
  // current 10.
  EXPECT_EQ(f.Truncate(-1), -1);
  EXPECT_EQ(f.Truncate(10), -1);
  EXPECT_EQ(f.Truncate(11), -1);
  EXPECT_EQ(f.Truncate(4), 0);
  EXPECT_EQ(testutil::ReadFile(name), Records(1, 4));
  EXPECT_EQ(f.Truncate(0), 0);
  EXPECT_EQ(testutil::ReadFile(name), "");
}

TEST_F(RecFileTest, SecondWriterIsRefusedWhileOpen) {
  // Held by pointer so the first opener can be closed partway through with reset.
  auto first = std::make_unique<TRecFile>(name, kRec);
  ASSERT_EQ(first->Status, 0);
  {
    TRecFile second(name, kRec);
    EXPECT_NE(second.Status, 0);
  }
  first.reset();
  TRecFile third(name, kRec);
  EXPECT_EQ(third.Status, 0);
}

TEST_F(RecFileTest, NonPositiveRecordSizeHoldsNothing) {
  // A negative record size becomes 0 with no capacity, so every read and write fails, while Flush
  // still returns 0.
  TRecFile f(name, -5);
  EXPECT_EQ(f.RecSize, 0);
  EXPECT_EQ(f.Capacity, 0);
  char buf[4];
  EXPECT_EQ(f.ReadRec(1, buf), -1);
  EXPECT_EQ(f.WriteRec(1, buf), -1);
  EXPECT_EQ(f.Flush(), 0);
}

}  // namespace
