// An environment that counts the syncs of each file and folder, for tests of how often the programs make their writes durable.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "support/file_helpers.h"

namespace testutil {

// Counts the syncs asked of the platform while it lives: of each file and
// of folders.
class SyncCountingEnv : public platform::EnvWrapper {
 public:
  SyncCountingEnv() : EnvWrapper(nullptr) { set_target(SetDosEnv(this)); }
  ~SyncCountingEnv() override { SetDosEnv(target()); }

  platform::DosError OpenFile(std::string_view name, const platform::OpenOptions& options,
                              std::unique_ptr<platform::File>* result) override {
    platform::DosError rc = target()->OpenFile(name, options, result);
    if (rc == platform::kDosOk) {
      ++opens_[(*result)->Name()];
      *result = std::make_unique<Counted>(this, std::move(*result));
    }
    return rc;
  }
  // How often the file was opened.
  int Opens(const std::string& Name) const {
    auto it = opens_.find(Name);
    return it == opens_.end() ? 0 : it->second;
  }
  int Syncs(const std::string& Name) const {
    auto it = syncs_.find(Name);
    return it == syncs_.end() ? 0 : it->second;
  }
  const std::vector<std::string>& Order() const { return order_; }
  // Every sync of any kind.
  size_t Total() const { return order_.size() + DirSyncs; }
  size_t DirSyncs = 0;
  platform::DosError SyncDir(std::string_view name) override {
    ++DirSyncs;
    if (!in_round_) ++Waits;
    return target()->SyncDir(name);
  }
  // The times the program waited for the disk: a sync by itself, or a round
  // of syncs made together.
  size_t Waits = 0;
  platform::DosError SyncTogether(const std::vector<std::string>& files,
                                  const std::vector<std::string>& folders) override {
    ++Waits;
    in_round_ = true;
    const platform::DosError rc = EnvWrapper::SyncTogether(files, folders);
    in_round_ = false;
    return rc;
  }
  // What the syncs of files answer (they are not made when it is not 0).
  platform::DosError SyncAnswer = platform::kDosOk;

 private:
  class Counted : public platform::FileWrapper {
   public:
    Counted(SyncCountingEnv* Env, std::unique_ptr<platform::File> Target)
        : FileWrapper(std::move(Target)), env_(Env) {}
    platform::DosError Sync() override {
      if (env_->SyncAnswer != platform::kDosOk) return env_->SyncAnswer;
      ++env_->syncs_[Name()];
      env_->order_.push_back(Name());
      if (!env_->in_round_) ++env_->Waits;
      return FileWrapper::Sync();
    }

   private:
    SyncCountingEnv* env_;
  };
  std::map<std::string, int> syncs_;
  std::vector<std::string> order_;
  std::map<std::string, int> opens_;
  bool in_round_ = false;
};

}  // namespace testutil
