// A journal keeps whole records of its own node only: an append that a full
// disk tears at any byte leaves the file as it was before it, a damaged tail
// is copied aside and cut off, and a file that is not this node's journal of
// the kind asked for is renamed aside unread, with a report.
#include "support/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/file_helpers.h"
#include "tests/common/disk_full_env.h"
#include "tests/common/testutil.h"

namespace {

constexpr char kKind[] = "test";

struct NodeScope {
  explicit NodeScope(std::string_view Node) : saved(JournalNode()) { SetJournalNode(Node); }
  ~NodeScope() { SetJournalNode(saved); }
  std::string saved;
};

std::vector<TJournalRecord> ReadAll(const std::string& Path, TJournal::TRead* How = nullptr) {
  TJournal journal(Path, kKind, 1);
  std::vector<TJournalRecord> records;
  TJournal::TRead how = journal.Read(records);
  if (How) *How = how;
  return records;
}

std::string Payloads(const std::vector<TJournalRecord>& Records) {
  std::string out;
  for (const TJournalRecord& r : Records) out += std::string(1, r.Type) + r.Payload + ";";
  return out;
}

// What goes through MsgOut while it lives.
class MsgOutCapture {
 public:
  MsgOutCapture() : saved_(MsgOut) {
    MsgOut = [this](int16_t, std::string_view text, uint16_t) { lines.emplace_back(text); };
  }
  ~MsgOutCapture() { MsgOut = saved_; }
  std::vector<std::string> lines;

 private:
  TMsgOutProc saved_;
};

bool Reported(const MsgOutCapture& Out, std::string_view Text) {
  for (const std::string& line : Out.lines)
    if (line.find(Text) != std::string::npos) return true;
  return false;
}

bool Exists(const std::string& Path) {
  return std::filesystem::exists(Path);
}

TEST(Journal, AnAppendTornAtAnyByteIsCutBack) {
  NodeScope node("2:240/1");
  const std::string second(40, 's');
  for (size_t at = 0; at < second.size() + 9; ++at) {
    SCOPED_TRACE(at);
    testutil::TempDir dir;
    const std::string path = dir / "test.jnl";
    {
      TJournal journal(path, kKind, 1);
      ASSERT_EQ(journal.Append('a', "first"), platform::kDosOk);
    }
    const std::string before = testutil::ReadFile(path);
    {
      DiskFullEnv disk(static_cast<int64_t>(at));
      TJournal journal(path, kKind, 1);
      EXPECT_NE(journal.Append('b', second), platform::kDosOk);
      EXPECT_EQ(testutil::ReadFile(path), before);
      disk.Free();
      ASSERT_EQ(journal.Append('c', "third"), platform::kDosOk);
    }
    EXPECT_EQ(Payloads(ReadAll(path)), "afirst;cthird;");
  }
}

TEST(Journal, RecordsReadBackWholeAndRewriteKeepsOnlyTheGivenOnes) {
  NodeScope node("2:240/1");
  testutil::TempDir dir;
  const std::string path = dir / "test.jnl";
  TJournal journal(path, kKind, 1);
  const std::string big(70000, 'x');  // longer than a 16-bit length
  ASSERT_EQ(journal.Append('a', ""), platform::kDosOk);
  ASSERT_EQ(journal.AppendEncoded(EncodeJournalRecord('b', big) + EncodeJournalRecord('c', "z")),
            platform::kDosOk);
  ASSERT_EQ(journal.Sync(), platform::kDosOk);
  EXPECT_EQ(Payloads(ReadAll(path)), "a;b" + big + ";cz;");
  ASSERT_EQ(journal.Rewrite({{'k', "kept"}}), platform::kDosOk);
  EXPECT_EQ(Payloads(ReadAll(path)), "kkept;");
  ASSERT_EQ(journal.Rewrite({}), platform::kDosOk);
  EXPECT_FALSE(Exists(path));
}

// The work folder written otherwise in the configuration is still the node's.
TEST(Journal, TheSameFolderSpelledOtherwiseIsThisNodes) {
  NodeScope node("2:240/1");
  testutil::TempDir dir;
  std::filesystem::create_directories(dir / "sub");
  {
    TJournal journal(dir / "sub/../test.jnl", kKind, 1);
    ASSERT_EQ(journal.Append('a', "one"), platform::kDosOk);
  }
  TJournal::TRead how = TJournal::TRead::kNone;
  EXPECT_EQ(Payloads(ReadAll(dir.path() + "//./test.jnl", &how)), "aone;");
  EXPECT_EQ(how, TJournal::TRead::kRead);
}

// The faults a journal must not be obeyed in: each file is renamed aside
// unread, never over one set aside before, and reported.
TEST(Journal, AFileNotOfThisNodeAndKindIsSetAsideUnread) {
  struct Case {
    const char* name;
    const char* node;     // the writer's main address
    const char* kind;     // the writer's kind
    bool other_folder;    // written in another folder and copied in
    const char* garbage;  // instead of a journal: these bytes
    size_t keep;          // or the journal cut to its first bytes
    const char* report;
    uint8_t version = 1;  // the writer's form of the journal
  } cases[] = {
      {"this node's journal of an earlier release", "2:240/1", kKind, false, nullptr, 0,
       "plxlng[3704]", 0},
      {"another node's journal of an earlier release", "2:240/99", kKind, false, nullptr, 0,
       "plxlng[3700]", 0},
      {"another node's journal", "2:240/99", kKind, false, nullptr, 0, "plxlng[3700]"},
      {"a node copied to another folder", "2:240/1", kKind, true, nullptr, 0, "plxlng[3700]"},
      {"another kind", "2:240/1", "toss", false, nullptr, 0, "plxlng[3700]"},
      {"garbage", "", "", false, "\x7f\x45LF garbage that reads as nothing", 0, "plxlng[3701]"},
      {"an older form", "", "", false, "0badf00d W 3 12345 60 out/00010002.pkt\n", 0,
       "plxlng[3701]"},
      {"emptied", "", "", false, "", 0, "plxlng[3701]"},
      {"cut inside its first record", "2:240/1", kKind, false, nullptr, 20, "plxlng[3701]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    const std::string path = dir / "test.jnl";
    if (c.garbage) {
      ASSERT_TRUE(testutil::WriteFile(path, c.garbage));
    } else {
      NodeScope writer(c.node);
      testutil::TempDir other;
      const std::string written = c.other_folder ? other / "test.jnl" : path;
      {
        TJournal journal(written, c.kind, c.version);
        ASSERT_EQ(journal.Append('a', "do this"), platform::kDosOk);
      }
      std::string bytes = testutil::ReadFile(written);
      if (c.keep) bytes.resize(c.keep);
      ASSERT_TRUE(testutil::WriteFile(path, bytes));
    }
    const std::string before = testutil::ReadFile(path);
    ASSERT_TRUE(testutil::WriteFile(path + ".bad.1", "set aside earlier"));
    NodeScope node("2:240/1");
    MsgOutCapture out;
    TJournal::TRead how = TJournal::TRead::kRead;
    EXPECT_TRUE(ReadAll(path, &how).empty());
    EXPECT_EQ(how, TJournal::TRead::kSetAside);
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(testutil::ReadFile(path + ".bad.1"), "set aside earlier");
    EXPECT_EQ(testutil::ReadFile(path + ".bad.2"), before);
    EXPECT_TRUE(Reported(out, c.report));
  }
}

// Whole records up to the first that does not check are used; what follows
// is copied aside, reported, and cut off by the next append.
TEST(Journal, ADamagedRecordEndsTheReadingAndTheRestIsSetAside) {
  NodeScope node("2:240/1");
  struct Case {
    const char* name;
    bool flip;  // a byte of the second record changed, or the file cut there
  } cases[] = {{"a record that does not check in the middle", true},
               {"a record cut short at the end", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    const std::string path = dir / "test.jnl";
    {
      TJournal journal(path, kKind, 1);
      ASSERT_EQ(journal.Append('a', "one"), platform::kDosOk);
    }
    const size_t first_end = testutil::ReadFile(path).size();
    {
      TJournal journal(path, kKind, 1);
      ASSERT_EQ(journal.Append('b', "two"), platform::kDosOk);
      ASSERT_EQ(journal.Append('c', "three"), platform::kDosOk);
    }
    std::string bytes = testutil::ReadFile(path);
    if (c.flip)
      bytes[first_end + 10] ^= 0x20;
    else
      bytes.resize(first_end + 5);
    ASSERT_TRUE(testutil::WriteFile(path, bytes));

    MsgOutCapture out;
    TJournal journal(path, kKind, 1);
    std::vector<TJournalRecord> records;
    ASSERT_EQ(journal.Read(records), TJournal::TRead::kRead);
    EXPECT_EQ(Payloads(records), "aone;");
    EXPECT_TRUE(Reported(out, "plxlng[3702]"));
    EXPECT_EQ(testutil::ReadFile(path + ".bad.1"), bytes.substr(first_end));
    ASSERT_EQ(journal.Append('d', "four"), platform::kDosOk);
    journal.Close();
    EXPECT_EQ(Payloads(ReadAll(path)), "aone;dfour;");
  }
}

// A journal whose reader must look everything up once it is set aside is
// replaced by one that says so, its whole records kept: the next reading
// still finds it untrusted, until the reader rewrites or erases it.
TEST(Journal, ASetAsideJournalIsReplacedByOneThatSaysToLookUp) {
  NodeScope node("2:240/1");
  struct Case {
    const char* name;
    bool foreign;  // another node's; else its tail damaged
    const char* kept;
  } cases[] = {{"another node's journal", true, ""}, {"a damaged tail", false, "aone;"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    const std::string path = dir / "test.jnl";
    {
      NodeScope writer(c.foreign ? "2:240/99" : "2:240/1");
      TJournal journal(path, kKind, 1);
      ASSERT_EQ(journal.Append('a', "one"), platform::kDosOk);
    }
    std::string bytes = testutil::ReadFile(path);
    if (!c.foreign) bytes += "torn";
    ASSERT_TRUE(testutil::WriteFile(path, bytes));
    MsgOutCapture out;
    for (int reading = 1; reading <= 2; ++reading) {
      SCOPED_TRACE(reading);
      TJournal journal(path, kKind, 1);
      journal.LookUpWhenSetAside();
      std::vector<TJournalRecord> records;
      const TJournal::TRead how = journal.Read(records);
      EXPECT_EQ(how, reading == 1 && c.foreign ? TJournal::TRead::kSetAside
                                               : TJournal::TRead::kRead);
      EXPECT_TRUE(how == TJournal::TRead::kSetAside || journal.Untrusted());
      EXPECT_EQ(Payloads(records), reading == 1 && c.foreign ? "" : c.kept);
      EXPECT_TRUE(Exists(path));
    }
    EXPECT_EQ(testutil::ReadFile(path + ".bad.1"), c.foreign ? bytes : "torn");
    EXPECT_FALSE(Exists(path + ".bad.2"));
    {
      // An append keeps the look-up; a rewrite ends it.
      TJournal journal(path, kKind, 1);
      ASSERT_EQ(journal.Append('d', "four"), platform::kDosOk);
      journal.Close();
      std::vector<TJournalRecord> records;
      ASSERT_EQ(journal.Read(records), TJournal::TRead::kRead);
      EXPECT_TRUE(journal.Untrusted());
      ASSERT_EQ(journal.Rewrite({{'e', "five"}}), platform::kDosOk);
      ASSERT_EQ(journal.Read(records), TJournal::TRead::kRead);
      EXPECT_FALSE(journal.Untrusted());
      EXPECT_EQ(Payloads(records), "efive;");
    }
  }
}

}  // namespace
