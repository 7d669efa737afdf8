// A base's files replaced by a rewritten set, with the power cut before each
// call of the replacement, under every model of the disk (every unsynced
// change dropped, or some of them kept as each model allows, for many seeds): whoever opens the
// base next finds the old files or the new ones, never a mix. The new set lies in a folder of its
// own, as the cleaner's rewrite of a Hudson base does.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/base_replace.h"
#include "support/file_helpers.h"
#include "tests/common/kill_points.h"
#include "tests/common/power_cut_env.h"
#include "tests/common/testutil.h"

namespace {

// The disk is the env's model here, so the folder may lie where a sync costs
// nothing (this program's own setting: the test runs in a program of its own).
[[maybe_unused]] const bool kInMemory = [] {
  if (std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 0);
  return true;
}();

const char* const kNames[] = {"msghdr.bbs", "msgidx.bbs", "msgtxt.bbs", "lastread.bbs"};

class ReplacePowerCut : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : kNames) ASSERT_TRUE(testutil::WriteFile(dir / n, Old(n)));
    std::filesystem::copy(dir.path(), pristine.path(), std::filesystem::copy_options::recursive);
  }
  static std::string Old(const std::string& Name) { return "old " + Name; }
  static std::string New(const std::string& Name) { return "new " + Name + " of another size"; }
  std::string Journal() const { return dir / "msgbase.rpl"; }

  // Writes the new set into dir/new (nothing synced) and replaces the old.
  void Replace() const {
    const std::string folder = dir / "new";
    DosEnv()->CreateDir(folder);
    std::vector<TFileMove> moves;
    for (const char* n : kNames) {
      platform::OpenOptions o;
      o.access = platform::Access::kWrite;
      o.disposition = platform::Disposition::kCreateAlways;
      std::unique_ptr<platform::File> f;
      if (DosEnv()->OpenFile(folder + "/" + n, o, &f) != 0) return;
      const std::string data = New(n);
      f->Write(data.data(), data.size());
      f->Close();
      moves.push_back({folder + "/" + n, dir / n});
    }
    ReplaceFileSet(Journal(), moves);
  }

  // What the next opener finds wrong: empty when it is the whole old set or
  // the whole new one.
  std::string Wrong() const {
    if (!FinishFileSet(Journal())) return " the journal cannot be finished;";
    std::string olds, news, wrong;
    for (const char* n : kNames) {
      const std::string got = testutil::ReadFile(dir / n);
      if (got == Old(n)) {
        olds += std::string(" ") + n;
      } else if (got == New(n)) {
        news += std::string(" ") + n;
      } else {
        wrong += std::string(" ") + n + " holds \"" + got + "\";";
      }
    }
    if (!olds.empty() && !news.empty()) wrong += " old" + olds + ", new" + news + ";";
    return wrong;
  }

  testutil::TempDir dir, pristine;
};

TEST_F(ReplacePowerCut, TheNextOpenerFindsTheOldSetOrTheNewOne) {
  const powercut::TResult whole = powercut::Run({.Root = dir.path()}, [this] { Replace(); });
  ASSERT_EQ(whole.ExitCode, 0);
  ASSERT_EQ(Wrong(), "");
  for (const char* n : kNames) ASSERT_EQ(testutil::ReadFile(dir / n), New(n));
  const int seeds = testutil::Setting("PELLIX_REPLACE_CUT_SEEDS", 8, 2);
  int points = 0, faulty = 0;
  std::string where;
  for (long k = 1; k <= whole.Calls; ++k) {
    for (powercut::TMode mode : powercut::kModels) {
      for (int seed = 0; seed < (mode == powercut::TMode::kDropUnsynced ? 1 : seeds); ++seed) {
        killpoints::Restore(pristine.path(), dir.path());
        const powercut::TCut cut = {
            .Root = dir.path(), .K = k, .Mode = mode, .Seed = static_cast<uint64_t>(seed)};
        powercut::Run(cut, [this] { Replace(); });
        ++points;
        const std::string wrong = Wrong();
        if (wrong.empty()) continue;
        ++faulty;
        if (where.size() < 2000)
          where += "\nK=" + std::to_string(k) + " (" + powercut::ModelName(mode) + ") seed " +
                   std::to_string(seed) + ":" + wrong;
      }
    }
  }
  std::printf("Base files replaced: %ld calls, %d cuts, %d left a mix\n", whole.Calls, points,
              faulty);
  EXPECT_EQ(faulty, 0) << where;
}

}  // namespace
