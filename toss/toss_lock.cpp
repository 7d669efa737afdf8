/*
 * Takes the toss lock by locking the file's first byte, polling every 100 ms until it is free or
 * the wait runs out; a counter shared by the process tracks live held locks for HeldHere.
 */
#include "toss/toss_lock.h"

#include "support/file_helpers.h"

namespace {
constexpr int32_t kPollMs = 100;
int held_here = 0;
}  // namespace

bool TTossLock::HeldHere() {
  return held_here > 0;
}

TTossLock::~TTossLock() {
  // Each failed Take resets file_, so only a taken lock lowers the count.
  if (file_) --held_here;
}

bool TTossLock::Take(std::string_view Path, int32_t WaitMs) {
  platform::OpenOptions options;
  options.access = platform::Access::kReadWrite;
  options.disposition = platform::Disposition::kOpenAlways;
  options.durable = false;  // only its lock counts, which a power cut drops anyway
  if (DosEnv()->OpenFile(Path, options, &file_) != platform::kDosOk) {
    file_.reset();
    return false;
  }
  for (int32_t waited = 0;; waited += kPollMs) {
    platform::DosError rc = file_->Lock(0, 1);
    if (rc == platform::kDosOk) {
      ++held_here;
      return true;
    }
    // Any error other than a lock held elsewhere ends the wait at once. With WaitMs 60000 the lock
    // is tried at waited 0, 100, … 60000: 601 times.
    if (rc != platform::kDosLockViolation || waited >= WaitMs) break;
    DosEnv()->SleepForMicroseconds(int64_t{kPollMs} * 1000);
  }
  file_.reset();
  return false;
}
