// The sync point: every file written since the last one is synced, also a
// file that stays open across sync points and is written again after one.
#include "support/durable_writes.h"

#include <gtest/gtest.h>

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

}  // namespace
