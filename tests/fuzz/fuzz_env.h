// The file system as the configuration fuzz targets see it: their scratch folder
// only, which is also the current directory. A name that came from the input
// (an INCLUDE line, a path in a record) reaches no other file, and the retries
// of the file helpers do not sleep.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>

#include "support/file_helpers.h"
#include "platform/env.h"

namespace fuzzing {

class ConfinedEnv : public platform::EnvWrapper {
 public:
  // Installs itself as the file helpers' Env for the life of the process.
  explicit ConfinedEnv(std::string Root)
      : EnvWrapper(platform::Env::Default()), root_(std::move(Root)) {
    if (!root_.ends_with('/')) root_ += '/';
    if (chdir(root_.c_str()) != 0) abort();
    previous_ = SetDosEnv(this);
  }
  ~ConfinedEnv() override { SetDosEnv(previous_); }

  platform::DosError ResolveName(std::string_view name, std::string* actual) override {
    return Inside(name) ? target()->ResolveName(name, actual) : platform::kDosFileNotFound;
  }
  platform::DosError FindFiles(std::string_view pattern,
                               std::vector<platform::DirEntry>* result) override {
    result->clear();
    return Inside(pattern) ? target()->FindFiles(pattern, result) : platform::kDosFileNotFound;
  }
  platform::DosError Stat(std::string_view name, platform::DirEntry* entry) override {
    return Inside(name) ? target()->Stat(name, entry) : platform::kDosFileNotFound;
  }
  platform::DosError OpenFile(std::string_view name, const platform::OpenOptions& options,
                              std::unique_ptr<platform::File>* file) override {
    return Inside(name) ? target()->OpenFile(name, options, file) : platform::kDosFileNotFound;
  }
  platform::DosError RemoveFile(std::string_view name) override {
    return Inside(name) ? target()->RemoveFile(name) : platform::kDosAccessDenied;
  }
  platform::DosError RenameFile(std::string_view from, std::string_view to, bool replace) override {
    if (!Inside(from) || !Inside(to)) return platform::kDosAccessDenied;
    return target()->RenameFile(from, to, replace);
  }
  platform::DosError CreateDir(std::string_view name) override {
    return Inside(name) ? target()->CreateDir(name) : platform::kDosAccessDenied;
  }
  platform::DosError RemoveDir(std::string_view name) override {
    return Inside(name) ? target()->RemoveDir(name) : platform::kDosAccessDenied;
  }
  platform::DosError SetModTime(std::string_view name, int64_t unix_seconds) override {
    return Inside(name) ? target()->SetModTime(name, unix_seconds) : platform::kDosAccessDenied;
  }
  void SleepForMicroseconds(int64_t) override {}

 private:
  bool Inside(std::string_view name) const {
    if (name.starts_with("..") || name.find("/..") != std::string_view::npos) return false;
    return name.starts_with(root_) || !name.starts_with('/');
  }

  std::string root_;
  platform::Env* previous_ = nullptr;
};

}  // namespace fuzzing
