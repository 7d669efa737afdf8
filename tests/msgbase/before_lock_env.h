// An environment that runs a hook just before a byte range of a base file is
// locked: the moment another program may still change the base.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/env.h"

class BeforeLockEnv : public platform::EnvWrapper {
 public:
  // Files whose names end with `suffix` get the hook.
  explicit BeforeLockEnv(std::string suffix)
      : EnvWrapper(platform::Env::Default()), suffix_(std::move(suffix)) {}
  std::function<void()> hook;

  platform::DosError OpenFile(std::string_view name, const platform::OpenOptions& options,
                              std::unique_ptr<platform::File>* result) override {
    platform::DosError rc = target()->OpenFile(name, options, result);
    if (rc == 0 && name.ends_with(suffix_))
      *result = std::make_unique<File>(std::move(*result), this);
    return rc;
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

  std::string suffix_;
};
