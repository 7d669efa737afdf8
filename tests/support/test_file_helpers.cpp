/*
 * Checks the DOS-style file layer: retried opens, block reads, block writes and locks; erasing and
 * cleaning folders; block access by file name; name, path and backup helpers; error texts;
 * command-line switches and environment variables; packed file dates; free space; and Delay.
 * TestEnv wraps the default platform Env, and PLDosTest installs it with SetDosEnv, so the
 * helpers' platform calls go through it. It counts opens and removals, fails a set number of
 * opens, reads or writes with access denied, and can answer every lock with one code. It can
 * replace the command line, the environment and free space, and it records pauses instead of
 * sleeping. The fixture also collects MsgOut lines. Tests outside the fixture use the default Env
 * directly.
 */
#include "support/file_helpers.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/testutil.h"

namespace {

using platform::DosError;
using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// Counts and breaks platform calls; pauses are recorded, not slept.
class TestEnv : public platform::EnvWrapper {
 public:
  // Calls that are not overridden go straight to the default Env, and so to the real file system.
  TestEnv() : EnvWrapper(platform::Env::Default()) {}

  int open_calls = 0;
  int deny_opens = 0;   // the next opens answer 5 (access denied)
  int deny_reads = 0;   // the next reads of opened files answer 5
  int deny_writes = 0;  // the next writes of opened files answer 5
  int remove_calls = 0;
  // Each requested pause in microseconds, in call order; nothing actually sleeps, so retry tests
  // run at once.
  std::vector<int64_t> sleeps;
  // Runs after each pause is recorded, so a test can change state in the middle of a retry loop,
  // such as releasing a lock or a held file.
  std::function<void()> on_sleep;
  // Each of these three, when set, replaces the real answer; left empty, the real one is used.
  std::optional<std::vector<std::string>> args;
  std::optional<std::vector<std::string>> environment;
  std::optional<uint64_t> free_space;
  std::optional<DosError> lock_answer;  // every Lock answers this

  DosError OpenFile(std::string_view name, const platform::OpenOptions& options,
                    std::unique_ptr<platform::File>* result) override {
    // Denied opens are counted too, so open_calls is the total number of tries.
    ++open_calls;
    if (deny_opens > 0) {
      --deny_opens;
      return platform::kDosAccessDenied;
    }
    DosError rc = EnvWrapper::OpenFile(name, options, result);
    // Only a successful open (0) is wrapped, so the read, write and lock faults apply to every
    // file opened through this Env.
    if (rc == 0) *result = std::make_unique<Faulty>(std::move(*result), this);
    return rc;
  }
  DosError RemoveFile(std::string_view name) override {
    ++remove_calls;
    return EnvWrapper::RemoveFile(name);
  }
  void SleepForMicroseconds(int64_t micros) override {
    sleeps.push_back(micros);
    if (on_sleep) on_sleep();
  }
  std::vector<std::string> CommandLineArgs() override {
    return args ? *args : EnvWrapper::CommandLineArgs();
  }
  std::vector<std::string> Environment() override {
    return environment ? *environment : EnvWrapper::Environment();
  }
  DosError GetFreeSpace(std::string_view path, uint64_t* bytes) override {
    DosError rc = EnvWrapper::GetFreeSpace(path, bytes);
    // The override is applied only when the real query succeeded, so a missing folder still fails.
    if (rc == 0 && free_space) *bytes = *free_space;
    return rc;
  }

 private:
  // Wraps each opened file; the fault counters live on the TestEnv, so a test sets them on env and
  // they apply to every open file.
  class Faulty : public platform::FileWrapper {
   public:
    Faulty(std::unique_ptr<platform::File> f, TestEnv* env)
        : FileWrapper(std::move(f)), env_(env) {}
    DosError Read(void* buf, size_t n, size_t* done) override {
      if (env_->deny_reads > 0) {
        --env_->deny_reads;
        *done = 0;
        return platform::kDosAccessDenied;
      }
      return FileWrapper::Read(buf, n, done);
    }
    DosError Write(const void* buf, size_t n) override {
      if (env_->deny_writes > 0) {
        --env_->deny_writes;
        return platform::kDosAccessDenied;
      }
      return FileWrapper::Write(buf, n);
    }
    DosError Lock(uint64_t offset, uint64_t length) override {
      // When set, the answer replaces the real lock entirely, so the range is never really locked.
      if (env_->lock_answer) return *env_->lock_answer;
      return FileWrapper::Lock(offset, length);
    }

   private:
    TestEnv* env_;
  };
};

struct Line {
  int16_t level;
  std::string text;
  uint16_t detail;
  // The defaulted comparison lets whole vectors of lines be compared with EXPECT_EQ.
  bool operator==(const Line&) const = default;
};

class PLDosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps the Env that was installed before, so TearDown can restore it.
    previous_ = SetDosEnv(&env);
    MsgOut = [this](int16_t level, std::string_view text, uint16_t detail) {
      lines.push_back({level, std::string(text), detail});
    };
    // Each test starts outside debug mode; tests that expect debug log lines set it themselves.
    DebugMode = false;
  }
  void TearDown() override {
    // When the earlier Env was the default one, nullptr is passed instead of its pointer.
    SetDosEnv(previous_ == platform::Env::Default() ? nullptr : previous_);
    // Without this no-op, later output would write into the lines vector of a fixture that no
    // longer exists.
    MsgOut = [](int16_t, std::string_view, uint16_t) {};
    DebugMode = false;
  }

  TestEnv env;
  TempDir dir;
  std::vector<Line> lines;

 private:
  platform::Env* previous_ = nullptr;
};

// ---- retries ----

TEST_F(PLDosTest, DosResetRetriesAccessDeniedAtOnceUpToFiveTimes) {
  ASSERT_TRUE(WriteFile(dir / "msghdr.bbs", "x"));
  struct Case {
    int denied;
    bool opened;
    int tries;
  } cases[] = {{0, true, 1}, {4, true, 5}, {5, false, 5}, {9, false, 5}};
  for (const Case& c : cases) {
    env.deny_opens = c.denied;
    env.open_calls = 0;
    TDosFile f;
    // The file exists as msghdr.bbs, so the upper-case name is matched without regard to case.
    ASSERT_TRUE(DosAssign(f, dir / "MSGHDR.BBS"));
    // FileMode is a global that DosReset reads, so it must be set before each open.
    FileMode = fmReadWriteShared;
    EXPECT_EQ(DosReset(f, 1), c.opened) << c.denied;
    EXPECT_EQ(LastDosError, c.opened ? 0 : platform::kDosAccessDenied) << c.denied;
    EXPECT_EQ(env.open_calls, c.tries) << c.denied;
    // These retries happen with no pause between them.
    EXPECT_TRUE(env.sleeps.empty());  // no pause between these tries
    EXPECT_EQ(f.IsOpen(), c.opened);
  }
}

TEST_F(PLDosTest, DosResetDoesNotRetryOtherErrors) {
  TDosFile f;
  DosAssign(f, dir / "missing.bbs");
  FileMode = fmReadShared;
  // File not found is not retried: a single open, and that error stays in LastDosError.
  EXPECT_FALSE(DosReset(f, 1));
  EXPECT_EQ(LastDosError, platform::kDosFileNotFound);
  EXPECT_EQ(env.open_calls, 1);
}

TEST_F(PLDosTest, BlockReadAndWriteRetryAccessDenied) {
  ASSERT_TRUE(WriteFile(dir / "msgtxt.bbs", std::string(1000, 'a')));
  TDosFile f;
  DosAssign(f, dir / "msgtxt.bbs");
  FileMode = fmReadWriteShared;
  // The record size is 256, so the 1000-byte file holds 3 whole records and 232 spare bytes.
  ASSERT_TRUE(DosReset(f, 256));

  char buf[1024];
  int32_t done = -1;
  env.deny_reads = 4;
  // Four denials are retried away; asking for 4 records gets 3, the whole ones in 1000 bytes, and
  // that still returns 0.
  EXPECT_EQ(DosBlockRead(f, buf, 4, done), 0);
  EXPECT_EQ(done, 3);  // three whole records; a short read is no error
  env.deny_reads = 5;
  ASSERT_EQ(f.Seek(0), 0);
  // Five denials exhaust the retries; the error comes back and done is 0.
  EXPECT_EQ(DosBlockRead(f, buf, 1, done), platform::kDosAccessDenied);
  EXPECT_EQ(done, 0);

  std::string rec(256, 'b');
  // Seek counts records, so the write below lands at byte 256.
  ASSERT_EQ(f.Seek(1), 0);
  env.deny_writes = 4;
  EXPECT_EQ(DosBlockWrite(f, rec.data(), 1), 0);
  EXPECT_EQ(LastDosError, 0);
  env.deny_writes = 5;
  EXPECT_EQ(DosBlockWrite(f, rec.data(), 1), platform::kDosAccessDenied);
  EXPECT_EQ(LastDosError, platform::kDosAccessDenied);
  int64_t recs = 0;
  // FileSize also counts whole records: 1000 / 256 = 3.
  EXPECT_EQ(f.FileSize(recs), 0);
  EXPECT_EQ(recs, 3);
  DosClose(f);
  EXPECT_FALSE(f.IsOpen());
  std::string data = ReadFile(dir / "msgtxt.bbs");
  // Only the second record was replaced, the retried write landing once: 256 'a', 256 'b', then
  // the remaining 488 'a'.
  EXPECT_EQ(data, std::string(256, 'a') + rec + std::string(1000 - 512, 'a'));
}

TEST_F(PLDosTest, BlockRoutinesOnAClosedFile) {
  TDosFile f;
  DosAssign(f, dir / "x");
  char buf[4];
  int32_t done = 7;
  EXPECT_EQ(DosBlockRead(f, buf, 1, done), platform::kDosInvalidHandle);
  // done is reset even though nothing could be read.
  EXPECT_EQ(done, 0);
  EXPECT_EQ(DosBlockWrite(f, buf, 1), platform::kDosInvalidHandle);
  EXPECT_EQ(LockBytes(f, 0, 1), platform::kDosInvalidHandle);
  // Unlock on a closed file gives 1 here, not the invalid-handle code the other calls give.
  EXPECT_EQ(UnlockBytes(f, 0, 1), 1);
  int32_t date = 0;
  GetFileDate(f, date);
  // Without an open handle the date reads as -1.
  EXPECT_EQ(date, -1);
}

// ---- locks ----

TEST_F(PLDosTest, LockBytesRetryWaitsOutAShortHold) {
  // Byte 406 is the last of the 407 bytes, so the locked range lies inside the file.
  ASSERT_TRUE(WriteFile(dir / "msginfo.bbs", std::string(406, '\0') + "x"));
  TDosFile holder, writer;
  FileMode = fmReadWriteShared;
  DosAssign(holder, dir / "msginfo.bbs");
  ASSERT_TRUE(DosReset(holder, 1));
  // A second, separate handle on the same file, opened by its upper-case name.
  DosAssign(writer, dir / "MSGINFO.BBS");
  ASSERT_TRUE(DosReset(writer, 1));
  ASSERT_EQ(LockBytes(holder, 406, 1), 0);

  // Held throughout: five refused tries, a 100 ms pause after each.
  EXPECT_EQ(LockBytesRetry(writer, 406, 1), platform::kDosLockViolation);
  // Each try is refused: five pauses of 100000 microseconds, that is 100 ms.
  EXPECT_EQ(env.sleeps, std::vector<int64_t>(5, 100000));

  // Released during the second pause: the third try gets it.
  env.sleeps.clear();
  env.on_sleep = [&] {
    // The holder lets go once the second pause is recorded, so the third try succeeds and no third
    // pause is made.
    if (env.sleeps.size() == 2) UnlockBytes(holder, 406, 1);
  };
  EXPECT_EQ(LockBytesRetry(writer, 406, 1), 0);
  EXPECT_EQ(env.sleeps.size(), 2u);
  // The writer now holds the byte, so the holder is refused until the writer unlocks it.
  EXPECT_EQ(LockBytes(holder, 406, 1), platform::kDosLockViolation);
  EXPECT_EQ(UnlockBytes(writer, 406, 1), 0);
  EXPECT_EQ(LockBytes(holder, 406, 1), 0);
}

TEST_F(PLDosTest, LockBytesRetryTakesUnsupportedLockingAsSuccess) {
  ASSERT_TRUE(WriteFile(dir / "a.jhr", "JAM"));
  TDosFile f;
  DosAssign(f, dir / "a.jhr");
  FileMode = fmReadWriteShared;
  ASSERT_TRUE(DosReset(f, 1));
  struct Case {
    DosError answer;
    uint16_t result;
    size_t pauses;
  } cases[] = {{platform::kDosInvalidFunction, 0, 0}, {platform::kDosAccessDenied, 5, 0}};
  for (const Case& c : cases) {
    env.lock_answer = c.answer;
    env.sleeps.clear();
    EXPECT_EQ(LockBytes(f, 0, 1), c.answer);
    EXPECT_EQ(LockBytesRetry(f, 0, 1), c.result);
    EXPECT_EQ(env.sleeps.size(), c.pauses);
  }
}

TEST_F(PLDosTest, DenyWriteModeKeepsOtherWritersOut) {
  ASSERT_TRUE(WriteFile(dir / "area.sqi", ""));
  TDosFile index, other;
  FileMode = fmReadWriteDenyWrite;
  DosAssign(index, dir / "area.sqi");
  ASSERT_TRUE(DosReset(index, 1));
  FileMode = fmReadWriteShared;
  DosAssign(other, dir / "AREA.SQI");
  EXPECT_FALSE(DosReset(other, 1));
  // A deny-write holder makes a read-write opener fail with a sharing violation, while a read-only
  // opener below is let in.
  EXPECT_EQ(LastDosError, platform::kDosSharingViolation);
  FileMode = fmReadShared;
  EXPECT_TRUE(DosReset(other, 1));
}

// ---- erasing ----

TEST_F(PLDosTest, EraseFileOfAMissingFileIsQuiet) {
  DebugMode = true;
  EXPECT_TRUE(EraseFile(dir / "nothing.pkt"));
  EXPECT_TRUE(lines.empty());
  // A missing file counts as erased: no removal is tried and nothing is logged, even in debug
  // mode.
  EXPECT_EQ(env.remove_calls, 0);
}

TEST_F(PLDosTest, EraseFileLogsInDebugModeOnly) {
  ASSERT_TRUE(WriteFile(dir / "a.pkt", "x"));
  ASSERT_TRUE(WriteFile(dir / "b.pkt", "x"));
  // The file was created as a.pkt, so the upper-case name is matched without regard to case.
  EXPECT_TRUE(EraseFile(dir / "A.PKT"));
  EXPECT_TRUE(lines.empty());
  DebugMode = true;
  EXPECT_TRUE(EraseFile(dir / "b.pkt"));
  // Debug mode adds one line at level 0 with detail 4, naming the file as given.
  EXPECT_EQ(lines, (std::vector<Line>{{0, "Erase File: " + (dir / "b.pkt"), 4}}));
  EXPECT_FALSE(std::filesystem::exists(dir / "a.pkt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "b.pkt"));
}

TEST_F(PLDosTest, EraseFileOfAFileHeldWithoutSharing) {
  ASSERT_TRUE(WriteFile(dir / "held.pkt", "x"));
  // Another open file description holding the file exclusively, as another
  // of our processes would.
  std::unique_ptr<platform::File> held;
  platform::OpenOptions o;
  o.share = platform::Share::kExclusive;
  // Opened through the default Env, not TestEnv, so this hold is neither counted nor faulted.
  ASSERT_EQ(platform::Env::Default()->OpenFile(dir / "held.pkt", o, &held), 0);

  EXPECT_FALSE(EraseFile(dir / "held.pkt"));
  // One first try plus five retries, with a 100 ms pause before each retry; the failure is logged
  // at level -1 with the system's reason.
  EXPECT_EQ(env.remove_calls, 6);
  EXPECT_EQ(env.sleeps, std::vector<int64_t>(5, 100000));
  EXPECT_EQ(
      lines,
      (std::vector<Line>{{-1, "Error-Erase: " + (dir / "held.pkt") + " >Sharing violation", 0}}));
  EXPECT_TRUE(std::filesystem::exists(dir / "held.pkt"));

  // Let go after the first retry: erased on the second.
  env.remove_calls = 0;
  // The hook releases the file at the first pause, so the second removal succeeds and nothing is
  // logged.
  env.on_sleep = [&] { held.reset(); };
  lines.clear();
  EXPECT_TRUE(EraseFile(dir / "held.pkt"));
  EXPECT_EQ(env.remove_calls, 2);
  EXPECT_TRUE(lines.empty());
}

TEST_F(PLDosTest, CleanDirErasesPlainFilesOnly) {
  ASSERT_TRUE(std::filesystem::create_directory(dir / "sub"));
  ASSERT_TRUE(WriteFile(dir / "a.pkt", "x"));
  ASSERT_TRUE(WriteFile(dir / "NOEXT", "x"));
  ASSERT_TRUE(WriteFile(dir / "ro.txt", "x"));
  // A read-only file is still erased, as the result below shows.
  ASSERT_EQ(chmod((dir / "ro.txt").c_str(), 0444), 0);
  ASSERT_TRUE(WriteFile(dir / ".hidden", "x"));
  ASSERT_TRUE(WriteFile(dir / "sub/keep.pkt", "x"));
  ASSERT_TRUE(WriteFile(dir.path() + "sibling.pkt", "x"));  // beside the folder, not in it
  DebugMode = true;
  CleanDir(dir.path());  // without its "/": still only the folder's own files
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    left.push_back(e.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  // Plain files are erased, including extensionless and read-only ones; the dot file, the
  // subfolder and its contents stay.
  EXPECT_EQ(left, (std::vector<std::string>{".hidden", "sub"}));
  EXPECT_TRUE(std::filesystem::exists(dir / "sub/keep.pkt"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "sibling.pkt"));
  std::filesystem::remove(dir.path() + "sibling.pkt");
  // Debug mode logs a single line at level 0 with detail 2 for the whole folder, not one per file.
  EXPECT_EQ(lines, (std::vector<Line>{{0, "Clean Directory: " + dir.path(), 2}}));
}

// ---- named-file blocks ----

TEST_F(PLDosTest, ReadAndWriteBlocksByName) {
  char buf[8] = {};
  // A missing name fails before any open is tried, so open_calls stays 0.
  EXPECT_EQ(ReadBlock(dir / "msginfo.bbs", buf, 4), platform::kDosFileNotFound);
  EXPECT_EQ(env.open_calls, 0);

  EXPECT_EQ(WriteBlockAt(dir / "msginfo.bbs", "WXYZ", 4, 6), 0);
  // Writing at offset 6 of a new file fills the first 6 bytes with zeros.
  EXPECT_EQ(ReadFile(dir / "msginfo.bbs"), std::string(6, '\0') + "WXYZ");
  // WriteBlock writes at offset 0 of the existing lower-case file rather than creating an
  // upper-case one.
  EXPECT_EQ(WriteBlock(dir / "MSGINFO.BBS", "ab", 2), 0);  // found in any case
  EXPECT_EQ(ReadFile(dir / "msginfo.bbs"), std::string("ab") + std::string(4, '\0') + "WXYZ");
  EXPECT_FALSE(std::filesystem::exists(dir / "MSGINFO.BBS"));
  EXPECT_EQ(WriteBlockAt(dir / "msginfo.bbs", "", 0, 20), 0);  // nothing to write
  // A zero-length write at offset 20 does not extend the 10-byte file.
  EXPECT_EQ(ReadFile(dir / "msginfo.bbs").size(), 10u);

  EXPECT_EQ(ReadBlockAt(dir / "MsgInfo.Bbs", buf, 4, 6), 0);
  EXPECT_EQ(std::string(buf, 4), "WXYZ");
  EXPECT_EQ(ReadBlockAt(dir / "msginfo.bbs", buf, 8, 8), 0);  // short read is fine
  // Of 8 bytes asked at offset 8, only "YZ" remain; the short read still returns 0.
  EXPECT_EQ(std::string(buf, 2), "YZ");
  EXPECT_EQ(WriteBlockAt(dir / "no/such/dir/x", "a", 1, 0), platform::kDosPathNotFound);
}

TEST_F(PLDosTest, ExtendFileGrowsWithZerosButNeverShrinks) {
  ASSERT_TRUE(WriteFile(dir / "lastread.bbs", "abc"));
  struct Case {
    int32_t size;
    size_t expected;
  } cases[] = {{20000, 20000}, {20001, 20001}, {5, 20001}, {0, 20001}};
  for (const Case& c : cases) {
    // Sizes 20000 and 20001 grow the file; 5 and 0 leave it at 20001. The bytes added are zero,
    // and the first three are kept.
    EXPECT_EQ(ExtendFile(dir / "LASTREAD.BBS", c.size), 0);
    std::string data = ReadFile(dir / "lastread.bbs");
    ASSERT_EQ(data.size(), c.expected) << c.size;
    EXPECT_EQ(data.substr(0, 3), "abc");
    EXPECT_EQ(data.find_first_not_of('\0', 3), std::string::npos);
  }
  // A missing file is created, filled with 100 zeros.
  EXPECT_EQ(ExtendFile(dir / "new.bbs", 100), 0);
  EXPECT_EQ(ReadFile(dir / "new.bbs"), std::string(100, '\0'));
}

// ---- names, backups and renames ----

TEST_F(PLDosTest, ExistenceSizeAndDateOfNames) {
  ASSERT_TRUE(std::filesystem::create_directory(dir / "Echo"));
  ASSERT_TRUE(WriteFile(dir / "Echo/2.msg", std::string(190, 'x')));
  ASSERT_TRUE(WriteFile(dir / "Echo/1.msg", std::string(200, 'x')));
  EXPECT_TRUE(FileExists(dir / "ECHO/1.MSG"));
  // FileExists is false for a folder, and DirExists below is false for a file.
  EXPECT_FALSE(FileExists(dir / "echo"));
  EXPECT_TRUE(DirExists(dir / "ECHO"));
  EXPECT_FALSE(DirExists(dir / "echo/1.msg"));
  EXPECT_FALSE(FileExists(dir / "echo/3.msg"));

  // A wildcard gives the size of its first match, the 200-byte 1.msg; a folder gives 0; no match
  // gives -1.
  EXPECT_EQ(SizeOfFile(dir / "ECHO/*.MSG"), 200);  // the first match
  EXPECT_EQ(SizeOfFile(dir / "echo/2.MSG"), 190);
  EXPECT_EQ(SizeOfFile(dir / "ECHO"), 0);  // directories count
  EXPECT_EQ(SizeOfFile(dir / "echo/*.pkt"), -1);

  platform::LocalTime t{2023, 7, 14, 12, 34, 57, 0, 0};
  int64_t secs = 0;
  ASSERT_TRUE(platform::Env::Default()->FromLocalTime(t, &secs));
  ASSERT_EQ(platform::Env::Default()->SetModTime(dir / "echo/1.msg", secs), 0);
  // DOS packing: years since 1980 from bit 25, month from bit 21, day from 16, hour from 11,
  // minute from 5, and seconds halved, so 57 becomes 28.
  int32_t expected = ((2023 - 1980) << 25) | (7 << 21) | (14 << 16) | (12 << 11) | (34 << 5) | 28;
  EXPECT_EQ(DateOfFile(dir / "ECHO/1.MSG"), expected);
  // A missing file's date is 0.
  EXPECT_EQ(DateOfFile(dir / "echo/9.msg"), 0);
  TDosFile f;
  DosAssign(f, dir / "Echo/1.MSG");
  FileMode = fmReadShared;
  ASSERT_TRUE(DosReset(f, 1));
  int32_t date = 0;
  GetFileDate(f, date);
  // The same packed date is read through an open handle.
  EXPECT_EQ(date, expected);
}

TEST_F(PLDosTest, MakeDirTreeCreatesEveryMissingLevel) {
  // A trailing slash makes every level a folder.
  EXPECT_TRUE(MakeDirTree(dir / "a/b/c/"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
  // Without a trailing slash the last part is a file name and is not created; the existing a/b is
  // matched by A/B, so no A folder appears.
  EXPECT_TRUE(MakeDirTree(dir / "A/B/d/x.pkt"));  // existing levels in any case
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/d"));
  EXPECT_FALSE(std::filesystem::exists(dir / "a/b/d/x.pkt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "A"));
  EXPECT_TRUE(MakeDirTree(dir / "a/"));
  ASSERT_TRUE(WriteFile(dir / "file", "x"));
  // Fails when a level of the path is a plain file.
  EXPECT_FALSE(MakeDirTree(dir / "file/sub/"));
}

TEST_F(PLDosTest, BackupFileReplacesTheOldBackup) {
  ASSERT_TRUE(WriteFile(dir / "plxlink.ini", "new"));
  ASSERT_TRUE(WriteFile(dir / "plxlink.bak", "old"));
  // The file is moved onto the .bak name, replacing the old backup, so no .ini is left.
  EXPECT_EQ(BackupFile(dir / "plxlink.ini"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "plxlink.ini"));
  EXPECT_EQ(ReadFile(dir / "plxlink.bak"), "new");
  // With nothing to back up the result is still 0, and the backup is kept.
  EXPECT_EQ(BackupFile(dir / "plxlink.ini"), 0);  // nothing to back up
  EXPECT_EQ(ReadFile(dir / "plxlink.bak"), "new");
}

TEST_F(PLDosTest, RenameNewNeverReplacesRenameOverDoes) {
  ASSERT_TRUE(WriteFile(dir / "a.pkt", "a"));
  ASSERT_TRUE(WriteFile(dir / "b.pkt", "b"));
  // The target exists under another case, so RenameNew refuses and leaves both files alone.
  EXPECT_FALSE(RenameNew(dir / "a.pkt", dir / "B.PKT"));
  EXPECT_EQ(ReadFile(dir / "a.pkt"), "a");
  EXPECT_EQ(ReadFile(dir / "b.pkt"), "b");
  EXPECT_FALSE(RenameNew(dir / "none.pkt", dir / "c.pkt"));
  EXPECT_TRUE(RenameNew(dir / "A.PKT", dir / "c.pkt"));
  EXPECT_EQ(ReadFile(dir / "c.pkt"), "a");

  EXPECT_TRUE(RenameOver(dir / "c.pkt", dir / "b.pkt"));
  EXPECT_EQ(ReadFile(dir / "b.pkt"), "a");
  EXPECT_FALSE(std::filesystem::exists(dir / "c.pkt"));
  // A missing source fails and leaves the target unchanged.
  EXPECT_FALSE(RenameOver(dir / "c.pkt", dir / "b.pkt"));
  EXPECT_EQ(ReadFile(dir / "b.pkt"), "a");
}

TEST_F(PLDosTest, SearchFileAlongADirectoryList) {
  ASSERT_TRUE(std::filesystem::create_directories(dir / "one"));
  ASSERT_TRUE(std::filesystem::create_directories(dir / "two"));
  ASSERT_TRUE(WriteFile(dir / "two/pellix-search.cfg", "x"));
  std::string found;
  // Folders are separated by ';', empty entries are skipped, and entries may end in '/' or not.
  SearchFile("pellix-search.cfg", ";" + (dir / "one") + ";;" + (dir / "two/") + ";" + dir.path(),
             found);
  EXPECT_EQ(found, dir / "two/pellix-search.cfg");
  // A name that already has a folder is returned exactly as given, its case included.
  SearchFile(dir / "TWO/pellix-search.cfg", "", found);
  EXPECT_EQ(found, dir / "TWO/pellix-search.cfg");
  SearchFile("none.cfg", dir / "one", found);
  // When nothing matches, found is emptied.
  EXPECT_EQ(found, "");
}

// ---- path parts ----

TEST(PLDosPathTest, SplitPath) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {
      {"/mail/in/x.pkt", "/mail/in", "x.pkt", ".pkt"},
      {"/mail/in/", "/mail/in", "", ""},
      {"/x.pkt", "/", "x.pkt", ".pkt"},
      {"a.tar.gz", "", "a.tar.gz", ".gz"},
      {"in.dir/packet", "in.dir", "packet", ""},
  };
  for (const Case& c : cases) {
    std::string d, n, e;
    SplitPath(c.path, d, n, e);
    // The folder loses its trailing '/' except for the root; the extension keeps its dot and comes
    // from the last dot of the name only, never from a dot in the folder.
    EXPECT_EQ(std::tie(d, n, e), std::make_tuple(c.dir, c.name, c.ext)) << c.path;
  }
  std::string d, n, e;
  SplitPath("/long/directory/filename.text", d, n, e, 5, 8, 3);
  // The limits cut each part to 5, 8 and 3 characters, the dot counting toward the extension:
  // ".text" becomes ".te".
  EXPECT_EQ(std::tie(d, n, e), std::make_tuple("/long", "filename", ".te"));
}

TEST(PLDosPathTest, AddBackslash) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", "./"},           {"  ", "./"},         {"/", "/"},
               {"/mail ", "/mail/"}, {"/mail/", "/mail/"}, {"out\t\r", "out/"}};
  // Trailing blanks, tabs and CRs are trimmed, one '/' is added if missing, and an empty or blank
  // path becomes "./".
  for (const Case& c : cases) EXPECT_EQ(AddBackslash(c.in), c.out) << '"' << c.in << '"';
}

TEST(PLDosPathTest, DosErrorText) {
  EXPECT_EQ(DosErrorText(0), "DOS error 0");
  EXPECT_EQ(DosErrorText(99), "DOS error 99");
  EXPECT_EQ(DosErrorText(81), "DOS error 81");
  // Known codes are padded with spaces to 43 characters: "File not found" is 14 long, plus 29
  // spaces.
  EXPECT_EQ(DosErrorText(2), "File not found" + std::string(43 - 14, ' '));
  EXPECT_EQ(DosErrorText(33), "Lock violation" + std::string(43 - 14, ' '));
  EXPECT_EQ(DosErrorText(90), "Comp not loaded" + std::string(43 - 15, ' '));
  // Even the longest known texts still reach at least 43 characters.
  for (uint16_t code : {4, 16, 19, 72}) EXPECT_GE(DosErrorText(code).size(), 43u) << code;
}

// A report of a failed file operation names the system's reason: that of
// the failure itself where it gave the code, else the usual one for it.
TEST(PLDosPathTest, FailureTextNamesTheSystemsReason) {
  platform::Env* env = platform::Env::Default();
  std::unique_ptr<platform::File> full;
  platform::OpenOptions o;
  o.access = platform::Access::kWrite;
  ASSERT_EQ(env->OpenFile("/dev/full", o, &full), 0);
  platform::DosError rc = full->Write("x", 1);
  ASSERT_EQ(rc, platform::kDosDiskFull);
  // For the code the failure itself gave, the text adds that failure's reason, here writing to
  // /dev/full.
  EXPECT_EQ(FailureText(rc), "Handle disk full (No space left on device)");

  // Another code than the last failure's: the usual reason for that code.
  EXPECT_EQ(FailureText(platform::kDosFileNotFound), "File not found (No such file or directory)");
  EXPECT_EQ(FailureText(platform::kDosAccessDenied), "Access denied (Permission denied)");
  // No errno gives 99: the DOS text alone.
  EXPECT_EQ(FailureText(99), "DOS error 99");

  // A read-only file system gives 5 too, with its own reason.
  EXPECT_EQ(platform::DosErrorFromErrno(EROFS), platform::kDosAccessDenied);
  EXPECT_EQ(FailureText(platform::kDosAccessDenied), "Access denied (Read-only file system)");
}

// A path that cannot be reached says which way it fails: a folder on it
// missing, or a file where a folder should be.
TEST(PLDosPathTest, FailureTextOfAPathThatCannotBeReached) {
  testutil::TempDir dir;
  ASSERT_TRUE(testutil::WriteFile(dir / "file", "x"));
  const struct {
    std::string path;
    const char* text;
  } cases[] = {
      {dir / "missing/folder/name.pkt", "the folder does not exist"},
      {dir / "file/name.pkt", "a part of the path is a file, not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::unique_ptr<platform::File> f;
    platform::OpenOptions o;
    o.access = platform::Access::kWrite;
    o.disposition = platform::Disposition::kOpenAlways;
    const platform::DosError rc = platform::Env::Default()->OpenFile(c.path, o, &f);
    ASSERT_EQ(rc, platform::kDosPathNotFound);
    // Both failures give kDosPathNotFound, yet the texts tell a missing folder from a file
    // standing in a folder's place.
    EXPECT_EQ(FailureText(rc), c.text);
  }
}

TEST_F(PLDosTest, ExpandPath) {
  std::string cwd;
  ASSERT_EQ(platform::Env::Default()->GetCurrentDir(&cwd), 0);
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"/mail/./in/../out/", "/mail/out"},
      {"/..", "/"},
      {"x.pkt", cwd + "/x.pkt"},
      {"", cwd},
  };
  for (const Case& c : cases) {
    std::string full;
    ExpandPath(c.in, full);
    EXPECT_EQ(full, c.out) << c.in;
  }
  std::string full;
  ExpandPath("/" + std::string(300, 'a'), full);
  // The expanded path is cut to 255 characters.
  EXPECT_EQ(full.size(), 255u);
}

// ---- environment and command line ----

TEST_F(PLDosTest, ParamSwitch) {
  struct Case {
    std::vector<std::string> args;
    const char* name;
    bool found;
    const char* value;
  } cases[] = {
      {{"-Debug"}, "Debug", true, ""},
      {{"/debug"}, "DEBUG", true, ""},
      {{"-DEBUG:yes"}, "debug", true, "yes"},
      {{"-NoZip:"}, "NoZip", true, ""},
      {{"-NoZip", "/NOZIP:x"}, "NoZip", true, "x"},
      {{"/NOZIP:x", "-nozip"}, "NoZip", true, "x"},  // a bare repeat keeps the value
      {{"-cfg:a", "-CFG: Mixed Case \t"}, "Cfg", true, "Mixed Case"},
      {{"-NoZipper"}, "NoZip", false, ""},
      {{"NoZip", "/"}, "NoZip", false, ""},
      {{"TOSS", "SCAN"}, "Debug", false, ""},
  };
  for (const Case& c : cases) {
    env.args = c.args;
    // "stale" shows that value is emptied when the switch is missing or carries no value.
    std::string value = "stale";
    EXPECT_EQ(ParamSwitch(c.name, value), c.found) << c.name << " " << c.args[0];
    EXPECT_EQ(value, c.value) << c.name << " " << c.args[0];
  }
  env.args = std::vector<std::string>{"-Path:/a/long/value"};
  std::string value;
  // The third argument limits the value to 4 characters.
  EXPECT_TRUE(ParamSwitch("Path", value, 4));
  EXPECT_EQ(value, "/a/l");
}

TEST_F(PLDosTest, GetEnvVar) {
  env.environment = std::vector<std::string>{"PATH=/usr/bin", "Pellix=/fido/cfg", "RA=/ra=x",
                                             "PELLIX=/second", "EMPTY="};
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {{"PELLIX", "/fido/cfg"},
               {"pellix", "/fido/cfg"},
               {"RA", "/ra"},
               {"EMPTY", ""},
               {"MAX", ""},
               {"PAT", ""}};
  for (const Case& c : cases) {
    std::string value = "stale";
    GetEnvVar(c.name, value);
    EXPECT_EQ(value, c.value) << c.name;
  }
}

// ---- dates and space ----

TEST(PLDosDateTest, PackAndUnpackFileDates) {
  struct Case {
    TDateTime16 dt;
    int32_t packed;
  } cases[] = {
      {{1980, 1, 1, 0, 0, 0}, (1 << 21) | (1 << 16)},
      {{2023, 7, 14, 12, 34, 56},
       (43 << 25) | (7 << 21) | (14 << 16) | (12 << 11) | (34 << 5) | 28},
      {{2043, 12, 31, 23, 59, 58},
       (63 << 25) | (12 << 21) | (31 << 16) | (23 << 11) | (59 << 5) | 29},
      // From 2044 on the top bit is set; such dates still unpack.
      {{2044, 1, 1, 0, 0, 0}, static_cast<int32_t>((64u << 25) | (1 << 21) | (1 << 16))},
      {{2107, 12, 31, 23, 59, 58},
       static_cast<int32_t>((127u << 25) | (12 << 21) | (31 << 16) | (23 << 11) | (59 << 5) | 29)},
  };
  for (const Case& c : cases) {
    int32_t packed = 0;
    PackFileDate(c.dt, packed);
    EXPECT_EQ(packed, c.packed) << c.dt.Year;
    TDateTime16 back;
    UnpackFileDate(c.packed, back);
    EXPECT_EQ(back, c.dt) << c.dt.Year;
  }
  int32_t packed = 1;
  // Years before 1980 or after 2107 cannot be packed and give 0.
  PackFileDate({1979, 12, 31, 23, 59, 59}, packed);
  EXPECT_EQ(packed, 0);
  packed = 1;
  PackFileDate({2108, 1, 1, 0, 0, 0}, packed);
  EXPECT_EQ(packed, 0);
  PackFileDate({2000, 1, 1, 0, 0, 59}, packed);  // seconds are kept in steps of two
  TDateTime16 back;
  UnpackFileDate(packed, back);
  // 59 seconds is stored halved as 29 and comes back as 58.
  EXPECT_EQ(back.Second, 58);

  const TDateTime16 none{1899, 12, 30, 0, 0, 0};
  // 0 and 0x80000000 hold month 0, and -1 holds month 15, so none is a valid date; each unpacks to
  // 1899-12-30 at midnight.
  for (int32_t bad : {0, -1, static_cast<int32_t>(0x80000000u)}) {
    UnpackFileDate(bad, back);
    EXPECT_EQ(back, none) << bad;
  }
}

TEST_F(PLDosTest, DiskFreeOfIsCappedAndMissingIsMinusOne) {
  EXPECT_GT(DiskFreeOf(dir.path()), 0);
  env.free_space = 5ull << 30;
  // A missing folder gives -1 even with the override, because the real query fails first.
  EXPECT_EQ(DiskFreeOf(dir / "no/such/"), -1);
  // 5 GiB is capped at 2147483647, the largest int32.
  EXPECT_EQ(DiskFreeOf(dir.path()), 2147483647);
  // A file not yet created is measured on its folder's file system.
  EXPECT_EQ(DiskFreeOf(dir / "newfile.pkt"), 2147483647);
  env.free_space = 12345;
  EXPECT_EQ(DiskFreeOf(dir.path()), 12345);
  EXPECT_EQ(DiskFreeOf(""), 12345);  // the current directory's file system
}

TEST(PLDosMiscTest, DelayPauses) {
  int64_t before = platform::Env::Default()->NowMicros();
  // Delay takes milliseconds and, outside the fixture, really sleeps: 30 lasts at least 30000
  // microseconds by the default clock.
  Delay(30);
  EXPECT_GE(platform::Env::Default()->NowMicros() - before, 30000);
}

}  // namespace
