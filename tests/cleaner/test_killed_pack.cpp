// A pack killed with SIGKILL at random moments: afterwards the base always
// opens and holds either all its old messages or exactly the packed result,
// never a mix of the two.
//
// A moment is one file write or one rename of the pack, picked at random; a
// write is torn at a random point, a rename happens or not. The scale is
// PELLIX_PACK_KILL_MOMENTS (30 by default, fewer under the sanitizers).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "cleaner/base_packer.h"
#include "cleaner/reply_linker.h"
#include "support/file_helpers.h"
#include "support/journal.h"
#include "tests/cleaner/pack_fixture.h"
#include "tests/common/testutil.h"
#include "tests/config/cfgtest.h"

namespace {

constexpr int kTotal = 150;
constexpr int kFirst = 71;

// Counts the writes and renames made through it; at number kill_at it tears
// the write (or makes the rename or not) and kills its process.
class KillingEnv : public platform::EnvWrapper {
 public:
  KillingEnv() : EnvWrapper(platform::Env::Default()) {}
  long ops = 0;
  long kill_at = 0;  // 0: never
  double torn = 0;
  std::string kill_before;  // a rename onto a name ending so is not made

  platform::DosError OpenFile(std::string_view name, const platform::OpenOptions& options,
                              std::unique_ptr<platform::File>* result) override {
    platform::DosError rc = target()->OpenFile(name, options, result);
    if (rc == 0) *result = std::make_unique<File>(std::move(*result), this);
    return rc;
  }
  platform::DosError RenameFile(std::string_view from, std::string_view to, bool replace) override {
    if (!kill_before.empty() && to.ends_with(kill_before)) raise(SIGKILL);
    if (++ops == kill_at) {
      if (torn >= 0.5) target()->RenameFile(from, to, replace);
      raise(SIGKILL);
    }
    return target()->RenameFile(from, to, replace);
  }

 private:
  class File : public platform::FileWrapper {
   public:
    File(std::unique_ptr<platform::File> f, KillingEnv* env)
        : FileWrapper(std::move(f)), env_(env) {}
    platform::DosError Write(const void* buf, size_t n) override {
      if (++env_->ops == env_->kill_at) {
        FileWrapper::Write(buf, static_cast<size_t>(static_cast<double>(n) * env_->torn));
        raise(SIGKILL);
      }
      return FileWrapper::Write(buf, n);
    }

   private:
    KillingEnv* env_;
  };
};

bool Pack(char type, const std::string& path) {
  TReplyLinker linker;
  TRenumberMap map;
  TPackCounts counts;
  return PackJamSquishBase(type, path, kFirst, 0, false, &linker, map, counts);
}

std::vector<std::string> Subjects(char type, const std::string& path) {
  std::vector<std::string> out;
  for (const auto& s : packfix::ReadBase(type, path)) {
    EXPECT_EQ(s.Body, packfix::Body(packfix::SubjectNumber(s.Subject))) << s.Subject;
    out.push_back(s.Subject);
  }
  return out;
}

std::vector<std::string> Range(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back("Message " + std::to_string(i));
  return out;
}

class KilledPack : public testing::TestWithParam<char> {};

TEST_P(KilledPack, LeavesTheOldBaseOrThePackedOne) {
  const char type = GetParam();
  const int moments = testutil::Setting("PELLIX_PACK_KILL_MOMENTS", 30, 10);
  testutil::TempDir dir;
  const std::string original = dir.path() + "/original/";
  std::filesystem::create_directories(original);
  packfix::WriteBase(type, original + "echo", 0, kTotal, [](int i) { return i > 1 ? i - 1 : 0; });
  // The operations of one whole pack.
  long total = 0;
  {
    const std::string work = dir.path() + "/count/";
    std::filesystem::copy(original, work);
    KillingEnv counter;
    platform::Env* saved = SetDosEnv(&counter);
    bool packed = Pack(type, work + "echo");
    SetDosEnv(saved);
    ASSERT_TRUE(packed);
    total = counter.ops;
  }
  const auto old_base = Range(1, kTotal), packed_base = Range(kFirst, kTotal);
  std::mt19937 random(20261215);
  int olds = 0, news = 0;
  for (int k = 0; k < moments; ++k) {
    const std::string work = dir.path() + "/run" + std::to_string(k) + "/";
    std::filesystem::copy(original, work);
    // Half the moments fall into the last dozen operations, where the new
    // files are synced, the journal written and the files put in place.
    std::uniform_int_distribution<long> any(1, total), late(std::max(1L, total - 12), total);
    const long at = k % 2 ? any(random) : late(random);
    const double torn = std::uniform_real_distribution<double>(0, 1)(random);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      KillingEnv env;
      env.kill_at = at;
      env.torn = torn;
      SetDosEnv(&env);
      _exit(Pack(type, work + "echo") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "moment " << at << " of " << total;
    auto now = Subjects(type, work + "echo");
    ASSERT_TRUE(now == old_base || now == packed_base)
        << "a mix of " << now.size() << " messages after a kill at " << at << " of " << total;
    (now == old_base ? olds : news)++;
    // The next pack of an old base left by a kill works and gives the packed result.
    if (now == old_base) {
      ASSERT_TRUE(Pack(type, work + "echo")) << "after a kill at " << at;
      ASSERT_EQ(Subjects(type, work + "echo"), packed_base);
    }
    std::filesystem::remove_all(work);
  }
  std::printf("%d kills in %ld operations: %d left the old base, %d the packed one\n", moments,
              total, olds, news);
}

// A pack killed between the moves of the new files, its plan left beside a
// half-moved base; then the node folder moved, another node opening the same
// base, or the plan damaged. A plan that reads is finished wherever it lies
// and whoever opens the base; one that does not leaves the base refused with
// a report and its files as they are, never opened as a mix.
TEST_P(KilledPack, AHalfMovedBaseIsFinishedOrRefused) {
  const char type = GetParam();
  // JAM: .jdt and .jdx moved, .jhr not; Squish: .sqd moved, .sqi not.
  const std::string plan_ext = ".rpl", last_move = type == 'J' ? ".jhr" : ".sqi";
  enum Then { kMoveFolder, kOtherNode, kDamage, kCut };
  for (Then then : {kMoveFolder, kOtherNode, kDamage, kCut}) {
    SCOPED_TRACE(then);
    testutil::TempDir dir;
    const std::string folder = dir.path() + "/node/areas/";
    std::filesystem::create_directories(folder);
    packfix::WriteBase(type, folder + "echo", 0, kTotal, [](int i) { return i > 1 ? i - 1 : 0; });
    SetJournalNode("2:240/1");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      KillingEnv env;
      env.kill_before = "echo" + last_move;
      SetDosEnv(&env);
      _exit(Pack(type, folder + "echo") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(std::filesystem::exists(folder + "echo" + plan_ext));
    ASSERT_TRUE(std::filesystem::exists(folder + "plx_tmp" + last_move));
    std::string path = folder + "echo";
    const std::string plan = folder + "echo" + plan_ext;
    std::string text = testutil::ReadFile(plan);
    switch (then) {
      case kMoveFolder:
        std::filesystem::rename(dir.path() + "/node", dir.path() + "/moved");
        path = dir.path() + "/moved/areas/echo";
        break;
      case kOtherNode:
        SetJournalNode("2:240/9");
        break;
      case kDamage:
        text[text.size() / 2] ^= 0x20;
        ASSERT_TRUE(testutil::WriteFile(plan, text));
        break;
      case kCut:
        ASSERT_TRUE(testutil::WriteFile(plan, text.substr(0, text.size() - 3)));
        break;
    }
    cfgtest::ReportSink sink;
    if (then == kDamage || then == kCut) {
      const std::string left = testutil::ReadFile(folder + "echo" + last_move);
      TAbsMsgBase* base = OpenMsgBase(type, path, 0);
      EXPECT_EQ(base, nullptr);
      CloseMsgBase(base);
      EXPECT_TRUE(sink.HasContaining(plan)) << "the refusal names the plan";
      EXPECT_TRUE(std::filesystem::exists(plan));
      EXPECT_EQ(testutil::ReadFile(folder + "echo" + last_move), left);
      // A pack of the folder does not take the new files for leftovers.
      EXPECT_FALSE(Pack(type, path));
      EXPECT_TRUE(std::filesystem::exists(folder + "plx_tmp" + last_move));
    } else {
      EXPECT_EQ(Subjects(type, path), Range(kFirst, kTotal));
      EXPECT_FALSE(std::filesystem::exists(path + plan_ext));
    }
    SetJournalNode("");
  }
}

// A *.MSG folder pack killed after its first rename (message 4 became 1),
// then its plan as left, in another folder, damaged, or in the unchecked
// form of an earlier version: a plan that checks is finished; one that does
// not erases nothing.
TEST(KilledFolderPack, OnlyAPlanThatChecksErases) {
  enum Then { kAsLeft, kMoved, kDigit, kCut, kUnchecked, kUncheckedDigit, kUncheckedUnbegun };
  struct Case {
    Then then;
    std::vector<std::string> left;  // the subjects afterwards, in number order
  } cases[] = {
      {kAsLeft, Range(4, 10)},
      {kMoved, Range(4, 10)},
      {kDigit, Range(4, 10)},
      {kCut, Range(4, 10)},
      {kUnchecked, Range(4, 10)},
      {kUncheckedDigit, Range(4, 10)},
      {kUncheckedUnbegun, Range(1, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.then);
    testutil::TempDir dir;
    std::string folder = dir.path() + "/node/echo/";
    std::filesystem::create_directories(folder);
    packfix::WriteBase('N', folder, 10);
    const std::string unchecked =
        "E 1\nE 2\nE 3\nR 4 1\nR 5 2\nR 6 3\nR 7 4\nR 8 5\nR 9 6\nR 10 7\n";
    if (c.then == kUncheckedUnbegun) {
      ASSERT_TRUE(
          testutil::WriteFile(folder + "plxpack.pln", "E 1\nE 2\nE 9\n" + unchecked.substr(12)));
    } else {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        KillingEnv env;
        env.kill_before = "/2.msg";
        SetDosEnv(&env);
        TRenumberMap map;
        TPackCounts counts;
        _exit(PackMsgFolderBase(folder, 4, map, counts) ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(status));
    }
    const std::string plan = folder + "plxpack.pln";
    ASSERT_TRUE(std::filesystem::exists(plan));
    std::string text = testutil::ReadFile(plan);
    if (c.then == kMoved) {
      std::filesystem::rename(dir.path() + "/node", dir.path() + "/moved");
      folder = dir.path() + "/moved/echo/";
    }
    // The journal's last record is "R 10 7": its 7 becomes 2.
    if (c.then == kDigit) text[text.size() - 1] = '2';
    if (c.then == kCut) text.pop_back();
    if (c.then == kUnchecked) text = unchecked;
    if (c.then == kUncheckedDigit) text = "E 1\nE 2\nE 5\n" + unchecked.substr(12);
    if (c.then != kMoved && c.then != kUncheckedUnbegun)
      ASSERT_TRUE(testutil::WriteFile(plan, text));
    cfgtest::ReportSink sink;
    const bool checks = c.then != kDigit && c.then != kCut;
    EXPECT_EQ(FinishFolderPack(folder), checks);
    std::vector<std::string> subjects;
    std::vector<int> nums;
    for (const auto& m : packfix::ReadBase('N', folder)) {
      subjects.push_back(m.Subject);
      nums.push_back(m.Num);
    }
    EXPECT_EQ(subjects, c.left);
    // Finished: numbered from 1 without gaps; refused: as the kill left them.
    if (c.then == kUncheckedUnbegun)
      EXPECT_EQ(nums, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    else if (checks)
      EXPECT_EQ(nums, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    else
      EXPECT_EQ(nums, (std::vector<int>{1, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(std::filesystem::exists(folder + "plxpack.pln"), !checks);
    if (!checks) EXPECT_TRUE(sink.HasContaining(plan));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, KilledPack, testing::Values('J', 'S'),
                         [](const testing::TestParamInfo<char>& p) {
                           return std::string(1, p.param);
                         });

}  // namespace
