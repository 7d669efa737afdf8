// A disk with a given room left: writes go through until the room is used
// up, the write that crosses it is torn (its first bytes land, then it fails
// with ENOSPC's DOS error), and from then on every write and every new file
// fails, as on a full filesystem. An archiver the program starts meanwhile
// gets as little room (a file-size limit). Installed as DosEnv() while it
// lives; Free() gives the room back. It keeps every write it let through, so
// that a run with room enough tells where a later run's disk is to fill up.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "support/file_helpers.h"

class DiskFullEnv : public platform::EnvWrapper {
 public:
  explicit DiskFullEnv(int64_t Room, platform::Env* Target = platform::Env::Default())
      : EnvWrapper(Target), room_(Room) {
    previous_ = SetDosEnv(this);
  }
  ~DiskFullEnv() override { SetDosEnv(previous_); }

  void Free() { room_ = INT64_MAX; }
  // The disk fills up now: no room is left.
  void Fill() { room_ = 0; }
  // The room comes back right after the write the disk filled up in, as when
  // another program frees some: only that write fails.
  void FreeAfterTear() { free_after_tear_ = true; }
  bool Filled() const { return filled_; }
  int64_t Written() const { return written_; }

  // A write: its file, the bytes all writes gave before it, and its size.
  struct TWrite {
    std::string Name;
    int64_t At = 0;
    int64_t Size = 0;
  };
  // The writes that went through whole, and the one the disk filled up in.
  const std::vector<TWrite>& Writes() const { return writes_; }
  const std::string& TornFile() const { return torn_file_; }

  platform::DosError OpenFile(std::string_view name, const platform::OpenOptions& options,
                              std::unique_ptr<platform::File>* result) override {
    platform::DirEntry e;
    if (room_ <= 0 && options.disposition != platform::Disposition::kOpenExisting &&
        target()->Stat(name, &e) != platform::kDosOk) {
      filled_ = true;
      return Full();
    }
    platform::DosError rc = target()->OpenFile(name, options, result);
    if (rc == platform::kDosOk) *result = std::make_unique<FullFile>(this, std::move(*result));
    return rc;
  }

  platform::DosError SpawnProcess(const std::vector<std::string>& argv, std::string_view dir,
                                  int64_t* pid) override {
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit room = before;
    if (room_ < INT64_MAX) room.rlim_cur = static_cast<rlim_t>(std::max<int64_t>(room_, 1));
    setrlimit(RLIMIT_FSIZE, &room);
    // The archiver meets a failing write instead of being ended for it.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    platform::DosError rc = target()->SpawnProcess(argv, dir, pid);
    sigaction(SIGXFSZ, &old, nullptr);
    setrlimit(RLIMIT_FSIZE, &before);
    return rc;
  }

 private:
  static platform::DosError Full() { return platform::DosErrorFromErrno(ENOSPC); }

  class FullFile : public platform::FileWrapper {
   public:
    FullFile(DiskFullEnv* Env, std::unique_ptr<platform::File> F)
        : FileWrapper(std::move(F)), env_(Env) {}
    platform::DosError Write(const void* buf, size_t n) override {
      int64_t room = env_->room_;
      if (static_cast<int64_t>(n) <= room) {
        if (room < INT64_MAX) env_->room_ -= static_cast<int64_t>(n);
        env_->writes_.push_back({Name(), env_->written_, static_cast<int64_t>(n)});
        env_->written_ += static_cast<int64_t>(n);
        return FileWrapper::Write(buf, n);
      }
      if (!env_->filled_) env_->torn_file_ = Name();
      env_->filled_ = true;
      if (room > 0) FileWrapper::Write(buf, static_cast<size_t>(room));
      env_->room_ = env_->free_after_tear_ ? INT64_MAX : 0;
      return Full();
    }

   private:
    DiskFullEnv* env_;
  };

  int64_t room_;
  bool filled_ = false;
  bool free_after_tear_ = false;
  int64_t written_ = 0;
  std::vector<TWrite> writes_;
  std::string torn_file_;
  platform::Env* previous_;
};
