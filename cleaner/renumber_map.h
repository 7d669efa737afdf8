// How the numbers of a packed base's messages changed: the old numbers of the
// kept messages in ascending order, each run of consecutive old numbers with
// the new number of its first message.
#pragma once

#include <cstdint>
#include <vector>

class TRenumberMap {
 public:
  void Clear() { runs_.clear(); }
  // Message Old is now number New; calls come in ascending order of Old.
  void AddRenumber(int32_t Old, int32_t New);
  // A reader's position N in the new numbering: the new number of N when it
  // was kept, else of the nearest kept message below it; 0 when none is kept
  // at or below N (and for 0).
  int32_t MapNumber(int32_t N) const;
  // Whether every kept message keeps its number.
  bool Unchanged() const;
  int32_t Count() const { return static_cast<int32_t>(runs_.size()); }

 private:
  struct TRun {
    int32_t OldNum;
    int32_t NewNum;
    int32_t Length;
  };
  std::vector<TRun> runs_;
};
