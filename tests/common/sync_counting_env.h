// An environment that counts the syncs of each file and of whole file
// systems, for tests of how often the programs make their writes durable.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "support/file_helpers.h"

namespace testutil {

// Counts the syncs asked of the platform while it lives: of each file, of
// folders and of whole file systems.
class SyncCountingEnv : public platform::EnvWrapper {
 public:
  SyncCountingEnv() : EnvWrapper(nullptr) { set_target(SetDosEnv(this)); }
  ~SyncCountingEnv() override { SetDosEnv(target()); }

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
  // Every sync of any kind.
  size_t Total() const { return order_.size() + DirSyncs + WholeSyncs.size(); }
  size_t DirSyncs = 0;
  platform::DosError SyncDir(std::string_view name) override {
    ++DirSyncs;
    return target()->SyncDir(name);
  }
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
};

}  // namespace testutil
