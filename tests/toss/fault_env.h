// An operating system whose file services fail where a test says: writes to,
// creates in, erasures in or opens of the paths that hold a given part.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "support/file_helpers.h"

namespace tossnode {

// Fails, for paths that hold a given part: writes after a number of them
// went through, creating files, or erasing them.
class FaultEnv : public platform::EnvWrapper {
 public:
  FaultEnv() : EnvWrapper(platform::Env::Default()) { previous_ = SetDosEnv(this); }
  ~FaultEnv() override { SetDosEnv(previous_); }

  std::vector<std::string> write_paths;
  int writes_before = 0;
  platform::DosError write_error = 0;
  std::string create_path;
  platform::DosError create_error = 0;
  std::string erase_path;
  platform::DosError erase_error = 0;
  std::string open_path;  // every open of it fails
  platform::DosError open_error = 0;
  std::vector<std::string> args;  // the command line
  int64_t free_bytes = -1;        // the free space of every disk; -1: the real one
  int real_free_queries = 0;      // how many first queries of free space see the real one
  int failed = 0;                 // faults injected

  void Clear() { write_error = create_error = erase_error = open_error = 0; }

  std::vector<std::string> CommandLineArgs() override { return args; }
  platform::DosError GetFreeSpace(std::string_view path, uint64_t* bytes) override {
    if (free_bytes < 0 || real_free_queries-- > 0) return target()->GetFreeSpace(path, bytes);
    *bytes = static_cast<uint64_t>(free_bytes);
    return 0;
  }
  platform::DosError OpenFile(std::string_view name, const platform::OpenOptions& options,
                              std::unique_ptr<platform::File>* result) override {
    if (open_error && Holds(name, open_path)) {
      ++failed;
      return open_error;
    }
    if (create_error && Holds(name, create_path) &&
        options.disposition != platform::Disposition::kOpenExisting) {
      platform::DirEntry e;
      if (target()->Stat(name, &e) != 0) {
        ++failed;
        return create_error;
      }
    }
    platform::DosError rc = target()->OpenFile(name, options, result);
    if (rc == 0) *result = std::make_unique<FaultFile>(this, std::move(*result));
    return rc;
  }
  platform::DosError RemoveFile(std::string_view name) override {
    if (erase_error && Holds(name, erase_path)) {
      ++failed;
      return erase_error;
    }
    return target()->RemoveFile(name);
  }

 private:
  class FaultFile : public platform::FileWrapper {
   public:
    FaultFile(FaultEnv* Env, std::unique_ptr<platform::File> F)
        : FileWrapper(std::move(F)), env_(Env) {}
    platform::DosError Write(const void* buf, size_t n) override {
      if (env_->write_error && HoldsAny(Name(), env_->write_paths) && env_->writes_before-- <= 0) {
        ++env_->failed;
        return env_->write_error;
      }
      return FileWrapper::Write(buf, n);
    }

   private:
    FaultEnv* env_;
  };

  static bool Holds(std::string_view Name, const std::string& Part) {
    return !Part.empty() && Name.find(Part) != std::string_view::npos;
  }
  static bool HoldsAny(std::string_view Name, const std::vector<std::string>& Parts) {
    for (const std::string& p : Parts)
      if (Holds(Name, p)) return true;
    return false;
  }

  platform::Env* previous_;
};

}  // namespace tossnode
