// An environment that hands every file whose name ends with a suffix to a
// wrapper of the test's own, so a test can watch or break that file's I/O.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/env.h"

class SuffixFileEnv : public platform::EnvWrapper {
 public:
  explicit SuffixFileEnv(std::string suffix)
      : EnvWrapper(platform::Env::Default()), suffix_(std::move(suffix)) {}

  platform::DosError OpenFile(std::string_view name, const platform::OpenOptions& options,
                              std::unique_ptr<platform::File>* result) override {
    platform::DosError rc = target()->OpenFile(name, options, result);
    if (rc == 0 && name.ends_with(suffix_)) *result = Wrap(std::move(*result));
    return rc;
  }

 protected:
  // The file the caller gets in place of File.
  virtual std::unique_ptr<platform::File> Wrap(std::unique_ptr<platform::File> File) = 0;

 private:
  std::string suffix_;
};
