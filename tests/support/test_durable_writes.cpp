// The sync point: every file written since the last one is synced, also a
// file that stays open across sync points and is written again after one;
// many at once are synced with their file system, or one by one where that
// cannot be done.
#include "support/durable_writes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/file_helpers.h"
#include "tests/common/testutil.h"

namespace {

// Counts the syncs of each file.
class SyncCountingEnv : public platform::EnvWrapper {
 public:
  SyncCountingEnv() : EnvWrapper(platform::Env::Default()) { previous_ = SetDosEnv(this); }
  ~SyncCountingEnv() override { SetDosEnv(previous_); }

  platform::DosError OpenFile(std::string_view name, const platform::OpenOptions& options,
                              std::unique_ptr<platform::File>* result) override {
    platform::DosError rc = target()->OpenFile(name, options, result);
    if (rc == platform::kDosOk) *result = std::make_unique<Counted>(this, std::move(*result));
    return rc;
  }
  int Syncs(const std::string& Name) const {
    auto it = syncs_.find(Name);
    return it == syncs_.end() ? 0 : it->second;
  }
  const std::vector<std::string>& Order() const { return order_; }
  // What the next syncs of whole file systems answer, and the folders they named.
  platform::DosError WholeAnswer = platform::kDosOk;
  std::vector<std::vector<std::string>> WholeSyncs;
  platform::DosError SyncFileSystems(const std::vector<std::string>& folders) override {
    WholeSyncs.push_back(folders);
    return WholeAnswer == platform::kDosOk ? target()->SyncFileSystems(folders) : WholeAnswer;
  }

 private:
  class Counted : public platform::FileWrapper {
   public:
    Counted(SyncCountingEnv* Env, std::unique_ptr<platform::File> Target)
        : FileWrapper(std::move(Target)), env_(Env) {}
    platform::DosError Sync() override {
      ++env_->syncs_[Name()];
      env_->order_.push_back(Name());
      return FileWrapper::Sync();
    }

   private:
    SyncCountingEnv* env_;
  };
  std::map<std::string, int> syncs_;
  std::vector<std::string> order_;
  platform::Env* previous_ = nullptr;
};

TEST(DurableWrites, AFileKeptOpenIsSyncedAgainAfterEachWrite) {
  testutil::TempDir dir;
  const std::string path = dir / "base.dat";
  SyncCountingEnv env;
  durable::Forget();
  platform::OpenOptions options;
  options.access = platform::Access::kWrite;
  options.disposition = platform::Disposition::kOpenAlways;
  std::unique_ptr<platform::File> f;
  ASSERT_EQ(DosEnv()->OpenFile(path, options, &f), platform::kDosOk);
  ASSERT_EQ(f->Write("one", 3), platform::kDosOk);
  ASSERT_EQ(durable::SyncWritten(), platform::kDosOk);
  EXPECT_EQ(env.Syncs(path), 1);
  // Nothing written since: nothing to sync.
  ASSERT_EQ(durable::SyncWritten(), platform::kDosOk);
  EXPECT_EQ(env.Syncs(path), 1);
  ASSERT_EQ(f->Write("two", 3), platform::kDosOk);
  ASSERT_EQ(durable::SyncWritten(), platform::kDosOk);
  EXPECT_EQ(env.Syncs(path), 2);
  f->Close();
}

// A base's writer writes its text, then its header, then the index that
// names them: synced in that order, a cut between two syncs never leaves an
// index naming a header or text that is lost.
TEST(DurableWrites, FilesAreSyncedInTheOrderTheyWereFirstWritten) {
  testutil::TempDir dir;
  const std::vector<std::string> names = {dir / "base.jdt", dir / "base.jhr", dir / "base.jdx",
                                          dir / "a.first"};
  SyncCountingEnv env;
  durable::Forget();
  platform::OpenOptions options;
  options.access = platform::Access::kWrite;
  options.disposition = platform::Disposition::kOpenAlways;
  std::vector<std::unique_ptr<platform::File>> files;
  for (const std::string& name : names) {
    files.emplace_back();
    ASSERT_EQ(DosEnv()->OpenFile(name, options, &files.back()), platform::kDosOk);
    ASSERT_EQ(files.back()->Write("x", 1), platform::kDosOk);
  }
  // Written again: its place stays where it was first written.
  ASSERT_EQ(files[1]->Write("y", 1), platform::kDosOk);
  ASSERT_EQ(durable::SyncWritten(), platform::kDosOk);
  EXPECT_EQ(env.Order(), names);
  for (auto& f : files) f->Close();
}

// Many files written in two folders: one sync of their file systems, naming
// both folders, and no file synced by itself; where the file system cannot
// be synced whole, each file is; a sync that fails leaves the files noted.
TEST(DurableWrites, ManyFilesAreSyncedWithTheirFileSystemAtOnce) {
  testutil::TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir / "b"));
  struct Case {
    const char* name;
    platform::DosError answer;
    size_t whole;
    int each;
  };
  const Case cases[] = {{"whole", platform::kDosOk, 1, 0},
                        {"not here", platform::kDosInvalidFunction, 1, 1},
                        {"refused", platform::kDosWriteFault, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyncCountingEnv env;
    env.WholeAnswer = c.answer;
    durable::Forget();
    platform::OpenOptions options;
    options.access = platform::Access::kWrite;
    options.disposition = platform::Disposition::kOpenAlways;
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
      names.push_back(dir / (i % 2 ? "b/" : "") + ("f" + std::to_string(i)));
      std::unique_ptr<platform::File> f;
      ASSERT_EQ(DosEnv()->OpenFile(names.back(), options, &f), platform::kDosOk);
      ASSERT_EQ(f->Write("x", 1), platform::kDosOk);
      ASSERT_EQ(f->Close(), platform::kDosOk);
    }
    const platform::DosError first = durable::SyncWritten();
    EXPECT_EQ(first, c.answer == platform::kDosWriteFault ? c.answer : platform::kDosOk);
    if (first != platform::kDosOk) {
      // Noted still: the next sync point takes them up, here one by one.
      env.WholeAnswer = platform::kDosInvalidFunction;
      ASSERT_EQ(durable::SyncWritten(), platform::kDosOk);
    }
    ASSERT_EQ(env.WholeSyncs.size(), c.whole);
    EXPECT_EQ(env.WholeSyncs[0].size(), 2u);
    for (const std::string& name : names) EXPECT_EQ(env.Syncs(name), c.each) << name;
  }
}

}  // namespace
