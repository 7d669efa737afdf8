/*
 * Stores the renumbering as runs of consecutive old numbers. AddRenumber extends the last run when
 * both numbers continue it, and MapNumber binary-searches the runs by old number.
 */
#include "cleaner/renumber_map.h"

#include <algorithm>

void TRenumberMap::AddRenumber(int32_t Old, int32_t New) {
  if (!runs_.empty()) {
    TRun& last = runs_.back();
    if (Old == last.OldNum + last.Length && New == last.NewNum + last.Length) {
      ++last.Length;
      return;
    }
  }
  runs_.push_back({Old, New, 1});
}

int32_t TRenumberMap::MapNumber(int32_t N) const {
  if (N <= 0) return 0;
  auto after = std::upper_bound(runs_.begin(), runs_.end(), N,
                                [](int32_t n, const TRun& r) { return n < r.OldNum; });
  if (after == runs_.begin()) return 0;
  const TRun& r = *(after - 1);
  // Example: with one run {Old 31, New 1, Length 20}, N 35 maps to 5 and N 60, past the run, maps
  // to 20.
  return r.NewNum + std::min(N - r.OldNum, r.Length - 1);
}

bool TRenumberMap::Unchanged() const {
  return std::all_of(runs_.begin(), runs_.end(),
                     [](const TRun& r) { return r.OldNum == r.NewNum; });
}
