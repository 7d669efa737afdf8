// The toss lock: two runs on one node never toss at the same time. The lock
// is a byte-range lock on a file of the configuration folder, held by the
// open file, so it goes with the process however that ends (a kill too).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/env.h"

// How long a toss waits for another one to end before it gives up.
inline constexpr int32_t TossLockWaitMs = 60000;
inline constexpr char TossLockName[] = "plxtoss.lck";

class TTossLock {
 public:
  // Takes the lock of the file Path (made when missing), waiting at most
  // WaitMs for another holder; false (the caller reports) when it stays
  // held or the file cannot be opened.
  bool Take(std::string_view Path, int32_t WaitMs);
  ~TTossLock();

  // Whether this process holds a toss lock now: then every other run of the
  // node has ended, and whatever such a run marked as in work is left over.
  static bool HeldHere();

 private:
  std::unique_ptr<platform::File> file_;
};
