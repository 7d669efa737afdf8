// A journal file keeps whole records only: an append that a full disk tears
// at any byte leaves the file as it was before it, the next append follows
// the last whole record, and a torn tail a stopped run left is cut off by
// the first append.
#include "support/journal_file.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/common/disk_full_env.h"
#include "tests/common/testutil.h"

namespace {

const std::string kFirst = "first record\n";
const std::string kSecond = "the second, torn one\n";
const std::string kThird = "third\n";

TEST(JournalFile, AnAppendTornAtAnyByteIsCutBack) {
  for (size_t at = 0; at < kSecond.size(); ++at) {
    SCOPED_TRACE(at);
    testutil::TempDir dir;
    const std::string path = dir / "test.jnl";
    DiskFullEnv disk(static_cast<int64_t>(kFirst.size() + at));
    TJournalFile journal(path);
    ASSERT_EQ(journal.Append(kFirst), platform::kDosOk);
    EXPECT_NE(journal.Append(kSecond), platform::kDosOk);
    EXPECT_EQ(disk.TornFile(), path);
    EXPECT_EQ(testutil::ReadFile(path), kFirst);
    disk.Free();
    ASSERT_EQ(journal.Append(kThird), platform::kDosOk);
    EXPECT_EQ(testutil::ReadFile(path), kFirst + kThird);
  }
}

TEST(JournalFile, TheFirstAppendCutsWhatFollowsTheWholeRecords) {
  struct Case {
    const char* name;
    std::string before;
    uint64_t whole;  // where the reader found the whole records end
    bool told;
  } cases[] = {
      {"a torn tail", kFirst + "third, tor", kFirst.size(), true},
      {"no tail", kFirst, kFirst.size(), true},
      {"nothing whole", "torn", 0, true},
      {"no reader: appended at the end", kFirst, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    const std::string path = dir / "test.jnl";
    ASSERT_TRUE(testutil::WriteFile(path, c.before));
    TJournalFile journal(path);
    if (c.told) journal.SetWholeEnd(c.whole);
    ASSERT_EQ(journal.Append(kThird), platform::kDosOk);
    EXPECT_EQ(testutil::ReadFile(path), (c.told ? c.before.substr(0, c.whole) : c.before) + kThird);
  }
}

}  // namespace
