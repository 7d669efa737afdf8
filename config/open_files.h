// The open-file count that the budget MAXFILESOPEN is held against, and the
// share of it that one open thing takes.
#pragma once

#include <cstdint>

// Open files: 1 for the open log, 5 for each open area base.
extern uint16_t OpenFileCount;

// The share of OpenFileCount that one open thing (a base, a packet, the log)
// takes: held while it is open, given back when it closes or goes away, so
// the count is kept by the objects that open and close the files alone.
class TOpenFiles {
 public:
  TOpenFiles() = default;
  TOpenFiles(const TOpenFiles&) = delete;
  TOpenFiles& operator=(const TOpenFiles&) = delete;
  ~TOpenFiles() { Release(); }
  // Holds N (what was held before is given back first).
  void Hold(uint16_t N) {
    Release();
    held_ = N;
    OpenFileCount = static_cast<uint16_t>(OpenFileCount + N);
  }
  void Release() {
    OpenFileCount = static_cast<uint16_t>(OpenFileCount - held_);
    held_ = 0;
  }

 private:
  uint16_t held_ = 0;
};
