// The old-to-new number map of a packed base and the readers' positions it gives.
#include <gtest/gtest.h>

#include "cleaner/renumber_map.h"

namespace {

// Messages 21..120 kept as 1..100, except 50 (purged) and 60..64 (purged):
// a reader's position follows its message, or falls back to the kept one below.
TEST(RenumberMap, ReadersKeepTheirPlace) {
  TRenumberMap map;
  int32_t next = 0;
  for (int32_t old = 21; old <= 120; ++old)
    if (old != 50 && (old < 60 || old > 64)) map.AddRenumber(old, ++next);
  struct Case {
    int32_t stored, mapped;
  } cases[] = {
      {0, 0},     // no position stays none
      {10, 0},    // below every kept message: none kept at or below it
      {21, 1},    // the first kept
      {49, 29},   //
      {50, 29},   // purged: the kept one below it
      {51, 30},   //
      {62, 38},   // inside a purged run
      {65, 39},   //
      {120, 94},  // the last
      {500, 94},  // beyond the base: the last kept
      {-3, 0},    // damaged
  };
  for (const Case& c : cases) EXPECT_EQ(map.MapNumber(c.stored), c.mapped) << c.stored;
  EXPECT_EQ(map.Count(), 3);  // three runs, however many messages
  EXPECT_FALSE(map.Unchanged());
}

TEST(RenumberMap, ManyGapsAreAllKept) {
  TRenumberMap map;
  for (int32_t i = 1; i <= 5000; ++i) map.AddRenumber(2 * i, i);
  EXPECT_EQ(map.Count(), 5000);
  EXPECT_EQ(map.MapNumber(2), 1);
  EXPECT_EQ(map.MapNumber(3), 1);
  EXPECT_EQ(map.MapNumber(8000), 4000);
  EXPECT_EQ(map.MapNumber(10001), 5000);
}

TEST(RenumberMap, UnchangedOnlyWhenEveryNumberStays) {
  TRenumberMap map;
  map.AddRenumber(1, 1);
  map.AddRenumber(2, 2);
  EXPECT_TRUE(map.Unchanged());
  map.AddRenumber(4, 3);
  EXPECT_FALSE(map.Unchanged());
}

}  // namespace
