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
#include <functional>
#include <random>

#include "cleaner/base_packer.h"
#include "cleaner/reply_linker.h"
#include "platform/coding.h"
#include "support/file_helpers.h"
#include "support/journal.h"
#include "tests/cleaner/pack_fixture.h"
#include "tests/common/kill_points.h"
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
  std::string kill_before;      // a rename onto a name ending so is not made
  std::string kill_at_removal;  // nor the removal of a file ending so

  platform::DosError RemoveFile(std::string_view name) override {
    if (!kill_at_removal.empty() && name.ends_with(kill_at_removal)) raise(SIGKILL);
    return target()->RemoveFile(name);
  }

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

// Runs Action in a child process whose files go through a KillingEnv that
// Arm sets; true when the child was killed.
bool RunKilled(const std::function<void(KillingEnv&)>& Arm, const std::function<bool()>& Action) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    KillingEnv env;
    Arm(env);
    SetDosEnv(&env);
    _exit(Action() ? 0 : 1);
  }
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFSIGNALED(status);
}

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

// The lengths of a plan at which one of its records ends (its naming record
// first): a record is a check, a length, a type and the payload.
std::vector<size_t> RecordEnds(const std::string& Plan) {
  std::vector<size_t> ends;
  for (size_t at = 0; at + 9 <= Plan.size();) {
    at += 9 + coding::DecodeFixed32(Plan.data() + at + 4);
    ends.push_back(at);
  }
  return ends;
}

// A base "echo" of kTotal messages made in Folder, and its pack killed
// between the moves of the new files: JAM with .jdt and .jdx moved, .jhr
// not; Squish with .sqd moved, .sqi not.
void KillBeforeLastMove(char Type, const std::string& Folder) {
  std::filesystem::create_directories(Folder);
  packfix::WriteBase(Type, Folder + "echo", 0, kTotal, [](int i) { return i > 1 ? i - 1 : 0; });
  SetJournalNode("2:240/1");
  ASSERT_TRUE(RunKilled(
      [&](KillingEnv& env) {
        env.kill_before = std::string("echo") + (Type == 'J' ? ".jhr" : ".sqi");
      },
      [&] { return Pack(Type, Folder + "echo"); }));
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
    ASSERT_TRUE(RunKilled(
        [&](KillingEnv& env) {
          env.kill_at = at;
          env.torn = torn;
        },
        [&] { return Pack(type, work + "echo"); }))
        << "moment " << at << " of " << total;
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
    KillBeforeLastMove(type, folder);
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

// Packs the *.MSG folder Folder (10 messages) from number 4 on in a child
// killed where Env says.
void KillFolderPack(const std::string& Folder, const std::string& BeforeRename,
                    const std::string& AtRemoval = "") {
  ASSERT_TRUE(RunKilled(
      [&](KillingEnv& env) {
        env.kill_before = BeforeRename;
        env.kill_at_removal = AtRemoval;
      },
      [&] {
        TRenumberMap map;
        TPackCounts counts;
        return PackMsgFolderBase(Folder, 4, map, counts);
      }));
}

// A pack killed between the moves of the new files, its plan then cut after
// each of its records: the base is refused with a report naming the plan,
// its files as the kill left them; the whole plan put back finishes it with
// every kept message.
TEST_P(KilledPack, APlanCutAfterARecordIsRefused) {
  const char type = GetParam();
  const std::string last_move = type == 'J' ? ".jhr" : ".sqi";
  testutil::TempDir dir, pristine;
  const std::string folder = dir.path() + "/areas/";
  KillBeforeLastMove(type, folder);
  const std::string plan = folder + "echo.rpl";
  const std::string whole = testutil::ReadFile(plan);
  std::filesystem::copy(folder, pristine.path(), std::filesystem::copy_options::recursive);
  const std::vector<size_t> ends = RecordEnds(whole);
  ASSERT_EQ(ends.back(), whole.size());
  ASSERT_GE(ends.size(), 4u);  // the naming record, a move or more, the closing record
  for (size_t i = 0; i + 1 < ends.size(); ++i) {
    SCOPED_TRACE(i);
    killpoints::Restore(pristine.path(), folder);
    const std::string left = testutil::ReadFile(folder + "echo" + last_move);
    ASSERT_TRUE(testutil::WriteFile(plan, whole.substr(0, ends[i])));
    cfgtest::ReportSink sink;
    TAbsMsgBase* base = OpenMsgBase(type, folder + "echo", 0);
    EXPECT_EQ(base, nullptr);
    CloseMsgBase(base);
    EXPECT_TRUE(sink.HasContaining(plan));
    EXPECT_EQ(testutil::ReadFile(plan), whole.substr(0, ends[i]));
    EXPECT_EQ(testutil::ReadFile(folder + "echo" + last_move), left);
    EXPECT_TRUE(std::filesystem::exists(folder + "plx_tmp" + last_move));
  }
  killpoints::Restore(pristine.path(), folder);
  EXPECT_EQ(Subjects(type, folder + "echo"), Range(kFirst, kTotal));
  EXPECT_FALSE(std::filesystem::exists(plan));
  SetJournalNode("");
}

// A *.MSG folder pack killed after its first rename (message 4 became 1),
// then its plan as left, in another folder, damaged, or in the unchecked
// form of an earlier version: a plan that checks is finished; one that does
// not erases nothing. Killed after its last rename (message 7 went to number
// 4, which the first rename had emptied), the plan is finished without
// erasing a message again.
TEST(KilledFolderPack, OnlyAPlanThatChecksErases) {
  enum Then {
    kAsLeft,
    kMoved,
    kDigit,
    kCut,
    kUnchecked,
    kUncheckedDigit,
    kUncheckedUnbegun,
    kAllRenamed
  };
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
      {kAllRenamed, Range(4, 10)},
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
    } else if (c.then == kAllRenamed) {
      KillFolderPack(folder, "", "plxpack.pln");
    } else {
      KillFolderPack(folder, "/2.msg");
    }
    const std::string plan = folder + "plxpack.pln";
    ASSERT_TRUE(std::filesystem::exists(plan));
    std::string text = testutil::ReadFile(plan);
    if (c.then == kMoved) {
      std::filesystem::rename(dir.path() + "/node", dir.path() + "/moved");
      folder = dir.path() + "/moved/echo/";
    }
    // The journal's last rename is "R 10 7": its 7 becomes 2.
    if (c.then == kDigit) text[text.rfind("10 7") + 3] = '2';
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
    else if (c.then == kAllRenamed)
      EXPECT_EQ(nums, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    else if (checks)
      EXPECT_EQ(nums, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    else
      EXPECT_EQ(nums, (std::vector<int>{1, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(std::filesystem::exists(folder + "plxpack.pln"), !checks);
    if (!checks) EXPECT_TRUE(sink.HasContaining(plan));
  }
}

// The plan of a folder pack killed after its first rename, cut after each
// of its records, and the whole plan of the earlier form that did not say
// its length: each is refused with a report, the plan kept and the folder
// left as the kill left it, nothing erased.
TEST(KilledFolderPack, APlanCutAfterARecordIsRefused) {
  testutil::TempDir dir, pristine;
  const std::string folder = dir.path() + "/echo/";
  std::filesystem::create_directories(folder);
  packfix::WriteBase('N', folder, 10);
  KillFolderPack(folder, "/2.msg");
  const std::string plan = folder + "plxpack.pln";
  const std::string whole = testutil::ReadFile(plan);
  std::filesystem::copy(folder, pristine.path(), std::filesystem::copy_options::recursive);
  const std::vector<size_t> ends = RecordEnds(whole);
  ASSERT_EQ(ends.back(), whole.size());
  // The naming record, 3 erasures, 7 renames, the closing record.
  ASSERT_EQ(ends.size(), 12u);
  std::vector<std::string> plans;
  for (size_t i = 0; i + 1 < ends.size(); ++i) plans.push_back(whole.substr(0, ends[i]));
  {
    std::vector<TJournalRecord> records;
    TJournal::TOrigin origin;
    TJournal read(plan, "folderpack", 2);
    ASSERT_EQ(read.ReadPlan(records, origin), TJournal::TRead::kRead);
    ASSERT_TRUE(origin.Closed);
    TJournal earlier(pristine.path() + "/earlier.pln", "folderpack", 1);
    ASSERT_EQ(earlier.Rewrite(records), 0);
    plans.push_back(testutil::ReadFile(pristine.path() + "/earlier.pln"));
    std::filesystem::remove(pristine.path() + "/earlier.pln");
  }
  for (size_t i = 0; i < plans.size(); ++i) {
    SCOPED_TRACE(i);
    killpoints::Restore(pristine.path(), folder);
    ASSERT_TRUE(testutil::WriteFile(plan, plans[i]));
    cfgtest::ReportSink sink;
    EXPECT_FALSE(FinishFolderPack(folder));
    std::vector<int> nums;
    std::vector<std::string> subjects;
    for (const auto& m : packfix::ReadBase('N', folder)) {
      nums.push_back(m.Num);
      subjects.push_back(m.Subject);
    }
    EXPECT_EQ(nums, (std::vector<int>{1, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(subjects, Range(4, 10));
    EXPECT_EQ(testutil::ReadFile(plan), plans[i]);
    EXPECT_TRUE(sink.HasContaining(plan));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, KilledPack, testing::Values('J', 'S'),
                         [](const testing::TestParamInfo<char>& p) {
                           return std::string(1, p.param);
                         });

}  // namespace
