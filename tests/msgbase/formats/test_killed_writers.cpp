// Writers killed with SIGKILL at random moments of a long write: afterwards
// every base opens, its count equals its live messages, every message written
// before the kill is whole, and the next writer carries on where it stopped.
//
// A kill matters to the files only between two writes or inside one, so the
// moment is a write picked at random: the writer puts a random part of its
// bytes in place (none, some or all, as a kill inside the call may leave) and
// is killed there. PELLIX_KILL_MOMENTS and PELLIX_KILL_MESSAGES set the scale
// (100 and 2000 for the full run); the defaults keep the suite quick, smaller
// still under the sanitizers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "msgbase/message.h"
#include "msgbase/open_base.h"
#include "platform/env.h"
#include "support/file_helpers.h"
#include "tests/common/testutil.h"
#include "tests/msgbase/formats/range_writer.h"

namespace {

using rangewriter::Subject;
using rangewriter::Text;
using rangewriter::WriteRange;
using testutil::Setting;

// Counts the writes to every file opened through it; before the write
// numbered kill_at, it writes `torn` of its bytes and kills its process.
class KillingEnv : public platform::EnvWrapper {
 public:
  KillingEnv() : EnvWrapper(platform::Env::Default()) {}
  long writes = 0;
  long kill_at = 0;  // 0: never
  double torn = 0;   // where in the last write the kill comes, 0 to 1

  platform::DosError OpenFile(std::string_view name, const platform::OpenOptions& options,
                              std::unique_ptr<platform::File>* result) override {
    platform::DosError rc = target()->OpenFile(name, options, result);
    if (rc == 0) *result = std::make_unique<File>(std::move(*result), this);
    return rc;
  }

 private:
  class File : public platform::FileWrapper {
   public:
    File(std::unique_ptr<platform::File> f, KillingEnv* env)
        : FileWrapper(std::move(f)), env_(env) {}

    platform::DosError Write(const void* buf, size_t n) override {
      if (++env_->writes == env_->kill_at) {
        FileWrapper::Write(buf, TornLength(n));
        raise(SIGKILL);
      }
      return FileWrapper::Write(buf, n);
    }

   private:
    // A kill stops a write only between the pages it fills: the bytes up to a
    // page boundary inside the write, or none, or all of them.
    size_t TornLength(size_t n) {
      constexpr uint64_t kPage = 4096;
      uint64_t pos = 0;
      if (Tell(&pos) != 0) return 0;
      uint64_t end = pos + static_cast<uint64_t>(static_cast<double>(n) * env_->torn);
      if (end / kPage == pos / kPage) return env_->torn < 0.5 ? 0 : n;
      return static_cast<size_t>(end / kPage * kPage - pos);
    }

    KillingEnv* env_;
  };
};

// Opens the base and checks it; the number of whole messages 1..n it holds.
int CheckBase(char type, const std::string& path) {
  TAbsMsgBase* base = OpenMsgBase(type, path, 0);
  EXPECT_NE(base, nullptr) << "the base does not open";
  if (base == nullptr) return -1;
  int n = 0;
  TMemMsg msg;
  for (base->SeekMsg(1); base->SeekFound(); base->SeekNext()) {
    ++n;
    EXPECT_EQ(base->ReadMsg(&msg), 0) << "message " << n;
    EXPECT_EQ(msg.Subject, Subject(n));
    EXPECT_EQ(msg.Text(), Text(n)) << "message " << n;
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(base->GetMsgCount(), n) << "count and live messages differ";
  CloseMsgBase(base);
  return testing::Test::HasFailure() ? -1 : n;
}

// Runs a writer of messages from..last in a child process that is killed at
// its write number kill_at; counts the kills that met it still writing.
void KillWriterAt(char type, const std::string& path, int from, int last, long kill_at, double torn,
                  int& interrupted, bool batched = false) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    KillingEnv env;
    env.kill_at = kill_at;
    env.torn = torn;
    SetDosEnv(&env);
    _exit(WriteRange(type, path, from, last, batched) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
    ++interrupted;
  } else {
    // A writer that got to its end must have succeeded.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

// The writes of one message, on average, in a scratch base of this type.
long WritesPerMessage(char type, const std::string& path) {
  constexpr int kMessages = 20;
  KillingEnv counter;
  platform::Env* saved = SetDosEnv(&counter);
  WriteRange(type, path, 1, 1);
  long before = counter.writes;
  WriteRange(type, path, 2, kMessages + 1);
  SetDosEnv(saved);
  return std::max(1L, (counter.writes - before) / kMessages);
}

class KilledWriter : public testing::TestWithParam<char> {};

TEST_P(KilledWriter, LeavesABaseTheNextWriterContinues) {
  const char type = GetParam();
  const int moments = Setting("PELLIX_KILL_MOMENTS", 50, 20);
  const int total = Setting("PELLIX_KILL_MESSAGES", 1000, 400);
  testutil::TempDir dir;
  std::string path = dir / "area";
  const long per_message = WritesPerMessage(type, dir / "scratch");
  TAbsMsgBase* created = OpenOrCreateMsgBase(type, path, 0);
  ASSERT_NE(created, nullptr);
  ASSERT_TRUE(CloseMsgBase(created));
  std::mt19937 random(20261214);
  int done = 0;
  int kills = 0, interrupted = 0;
  for (; kills < moments && done < total; ++kills) {
    // The kills spread over the whole write: each writer is killed within
    // about twice its share of the messages left.
    int share = std::max(1, (total - done) / (moments - kills));
    std::uniform_int_distribution<long> write(1, 2 * share * per_message);
    std::uniform_real_distribution<double> torn(0, 1);
    KillWriterAt(type, path, done + 1, total, write(random), torn(random), interrupted);
    int now = CheckBase(type, path);
    ASSERT_GE(now, done) << "after kill " << kills + 1;
    done = now;
  }
  ASSERT_TRUE(WriteRange(type, path, done + 1, total));
  EXPECT_EQ(CheckBase(type, path), total);
  EXPECT_GT(interrupted, 0);
  RecordProperty("kills", kills);
  RecordProperty("interrupted", interrupted);
  std::printf("%d kills, %d of them while writing, %d messages, %ld writes each\n", kills,
              interrupted, total, per_message);
}

// The writes from nothing to a base of a few messages, each in turn the moment
// of a kill with none or all of its bytes in place: whatever the killed writer
// left, the next one opens the base, keeps what is whole and writes the rest.
class KilledCreator : public testing::TestWithParam<char> {};

TEST_P(KilledCreator, EveryWriteFromTheFirstOn) {
  constexpr int kMessages = 3;
  const char type = GetParam();
  long writes = 0;
  {
    testutil::TempDir dir;
    KillingEnv counter;
    platform::Env* saved = SetDosEnv(&counter);
    ASSERT_TRUE(WriteRange(type, dir / "area", 1, kMessages));
    SetDosEnv(saved);
    writes = counter.writes;
  }
  for (long at = 1; at <= writes; ++at) {
    for (double torn : {0.0, 1.0}) {
      SCOPED_TRACE("killed at write " + std::to_string(at) + " of " + std::to_string(writes) +
                   (torn == 0 ? ", nothing written" : ", all written"));
      testutil::TempDir dir;
      const std::string path = dir / "area";
      int interrupted = 0;
      KillWriterAt(type, path, 1, kMessages, at, torn, interrupted);
      ASSERT_EQ(interrupted, 1);
      const int whole = CheckBase(type, path);
      ASSERT_GE(whole, 0);
      ASSERT_TRUE(WriteRange(type, path, whole + 1, kMessages));
      ASSERT_EQ(CheckBase(type, path), kMessages);
    }
  }
}

// A writer that gathers its messages in batches, killed at each of its writes
// with none, part or all of its bytes in place: the base keeps the batches
// written before, and the next writer stores the rest.
class KilledBatchWriter : public testing::TestWithParam<char> {};

TEST_P(KilledBatchWriter, EveryWriteOfItsBatches) {
  const int messages = 2 * static_cast<int>(kBatchMaxMsgs) + 10;
  const char type = GetParam();
  testutil::TempDir scratch;
  KillingEnv counter;
  platform::Env* saved = SetDosEnv(&counter);
  ASSERT_TRUE(WriteRange(type, scratch / "area", 1, 1));
  const long first = counter.writes;
  ASSERT_TRUE(WriteRange(type, scratch / "area", 2, messages, true));
  SetDosEnv(saved);
  for (long at = first + 1; at <= counter.writes; ++at) {
    for (double torn : {0.0, 0.6, 1.0}) {
      SCOPED_TRACE("killed at write " + std::to_string(at) + " of " +
                   std::to_string(counter.writes) + ", torn at " + std::to_string(torn));
      testutil::TempDir dir;
      const std::string path = dir / "area";
      ASSERT_TRUE(WriteRange(type, path, 1, 1));
      int interrupted = 0;
      // The first writer's writes are counted too: the killer counts afresh.
      KillWriterAt(type, path, 2, messages, at - first, torn, interrupted, true);
      ASSERT_EQ(interrupted, 1);
      const int whole = CheckBase(type, path);
      ASSERT_GE(whole, 1);
      ASSERT_TRUE(WriteRange(type, path, whole + 1, messages, true));
      ASSERT_EQ(CheckBase(type, path), messages);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, KilledBatchWriter, testing::Values('J', 'S'),
                         [](const testing::TestParamInfo<char>& p) {
                           return p.param == 'J' ? std::string("Jam") : std::string("Squish");
                         });

INSTANTIATE_TEST_SUITE_P(Formats, KilledCreator, testing::Values('J', 'S', 'N'),
                         [](const testing::TestParamInfo<char>& p) {
                           return p.param == 'J'   ? std::string("Jam")
                                  : p.param == 'S' ? std::string("Squish")
                                                   : std::string("MsgFolder");
                         });

INSTANTIATE_TEST_SUITE_P(Formats, KilledWriter, testing::Values('J', 'S'),
                         [](const testing::TestParamInfo<char>& p) {
                           return p.param == 'J' ? std::string("Jam") : std::string("Squish");
                         });

}  // namespace
