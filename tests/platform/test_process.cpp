// Child processes: start without a shell, bounded wait, the end of a child
// that runs too long, and the operating-system version line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/env.h"
#include "tests/common/testutil.h"

namespace platform {
namespace {

constexpr int64_t kSecond = 1000000;

ProcessResult Spawn(const std::vector<std::string>& argv, int64_t limit = 20 * kSecond,
                    int64_t grace = 2 * kSecond, const std::function<void()>& pump = {}) {
  return RunProcess(Env::Default(), argv, "", limit, grace, pump);
}

TEST(ProcessTest, ExitCodeComesBack) {
  ProcessResult ok = Spawn({"true"});
  EXPECT_EQ(ok.start_error, kDosOk);
  EXPECT_FALSE(ok.timed_out);
  EXPECT_EQ(ok.exit_code, 0);
  ProcessResult failed = Spawn({"sh", "-c", "exit 7"});
  EXPECT_EQ(failed.exit_code, 7);
}

TEST(ProcessTest, MissingProgramIsAStartError) {
  ProcessResult r = Spawn({"no-such-program-pellix"});
  EXPECT_EQ(r.start_error, kDosFileNotFound);
  EXPECT_EQ(Spawn({"/no/such/dir/prog"}).start_error, kDosFileNotFound);
  EXPECT_NE(Spawn({}).start_error, kDosOk);
}

// Every word reaches the child as one argument, whatever it holds; a shell
// would have made the files the name speaks of in the current directory.
TEST(ProcessTest, WordsAreNeverParsedByAShell) {
  testutil::TempDir dir;
  std::string odd = "a b;touch pwned1 $(touch pwned2) `touch pwned3`";
  ProcessResult r =
      RunProcess(Env::Default(), {"touch", odd}, dir.path(), 20 * kSecond, kSecond, {});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/" + odd));
  for (const char* name : {"pwned1", "pwned2", "pwned3", "a", "b"})
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/" + name)) << name;
}

TEST(ProcessTest, MissingWorkingDirectoryIsAStartError) {
  ProcessResult r = RunProcess(Env::Default(), {"true"}, "/no/such/dir", kSecond, kSecond, {});
  EXPECT_EQ(r.start_error, kDosPathNotFound);
}

TEST(ProcessTest, PumpRunsWhileWaiting) {
  int pumped = 0;
  ProcessResult r = Spawn({"sleep", "0.3"}, 20 * kSecond, kSecond, [&] { ++pumped; });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_GT(pumped, 3);
}

TEST(ProcessTest, ChildRunningTooLongIsTerminated) {
  int64_t start = Env::Default()->NowMicros();
  ProcessResult r = Spawn({"sleep", "30"}, kSecond / 5, 5 * kSecond);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, 128 + 15);  // SIGTERM was enough
  EXPECT_LT(Env::Default()->NowMicros() - start, 5 * kSecond);
}

TEST(ProcessTest, ChildIgnoringTermIsKilledAfterGrace) {
  testutil::TempDir dir;
  std::string ready = dir.path() + "/ready";
  int64_t start = Env::Default()->NowMicros();
  // The trap must be set before the wait ends, or SIGTERM alone would do.
  ProcessResult r =
      Spawn({"sh", "-c", "trap '' TERM; touch '" + ready + "'; while :; do sleep 1; done"}, kSecond,
            kSecond / 2);
  EXPECT_TRUE(std::filesystem::exists(ready));
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, 128 + 9);
  EXPECT_LT(Env::Default()->NowMicros() - start, 10 * kSecond);
}

TEST(ProcessTest, PollOfAStrangerIsAnError) {
  bool ended = true;
  int code = 0;
  EXPECT_EQ(Env::Default()->PollProcess(1, &ended, &code), kDosInvalidHandle);
  EXPECT_FALSE(ended);
  EXPECT_EQ(Env::Default()->PollProcess(0, &ended, &code), kDosInvalidHandle);
}

TEST(OsVersionTest, LineNamesTheSystem) {
  OsVersion v;
  ASSERT_EQ(Env::Default()->GetOsVersion(&v), kDosOk);
  EXPECT_EQ(v.name, "Linux");
  EXPECT_GT(v.major, 0);
  OsVersion fixed{"Linux", 6, 1, 18, std::string(200, 'x')};
  EXPECT_EQ(OsVersionLine(fixed),
            "Operating System : Linux Version 6.1 Build 18 " + std::string(128, 'x'));
}

}  // namespace
}  // namespace platform
