// An environment that runs a hook just before a byte range of a base file is
// locked: the moment another program may still change the base.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "tests/common/suffix_file_env.h"

class BeforeLockEnv : public SuffixFileEnv {
 public:
  // Files whose names end with `suffix` get the hook.
  explicit BeforeLockEnv(std::string suffix) : SuffixFileEnv(std::move(suffix)) {}
  std::function<void()> hook;

 protected:
  std::unique_ptr<platform::File> Wrap(std::unique_ptr<platform::File> f) override {
    return std::make_unique<File>(std::move(f), this);
  }

 private:
  class File : public platform::FileWrapper {
   public:
    File(std::unique_ptr<platform::File> f, BeforeLockEnv* env)
        : FileWrapper(std::move(f)), env_(env) {}
    platform::DosError Lock(uint64_t offset, uint64_t length) override {
      if (env_->hook) env_->hook();
      return FileWrapper::Lock(offset, length);
    }

   private:
    BeforeLockEnv* env_;
  };
};
