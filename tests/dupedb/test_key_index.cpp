// The hash table that finds an area's keys without walking its blocks.
#include "dupedb/key_index.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

namespace {

using dupedb::TKeyIndex;

// Adds and removes against a plain count of each key, over key ranges narrow
// enough to fill the table with clusters and copies, and wide enough to grow
// and shrink it; the key 0, which marks a free slot, among them.
TEST(KeyIndex, AgreesWithACountOfEachKey) {
  struct Case {
    uint32_t range;  // keys are 0 .. range-1
    int add_percent;
  };
  for (const Case& c :
       {Case{8, 60}, Case{64, 55}, Case{5000, 70}, Case{5000, 30}, Case{0xffffffff, 50}}) {
    SCOPED_TRACE(c.range);
    std::mt19937 rng(c.range);
    TKeyIndex index;
    std::unordered_map<uint32_t, size_t> counts;
    std::vector<uint32_t> held;
    size_t total = 0;
    for (int step = 0; step < 20000; ++step) {
      uint32_t key = rng() % c.range;
      if (static_cast<int>(rng() % 100) < c.add_percent) {
        index.Add(key);
        ++counts[key];
        ++total;
        held.push_back(key);
      } else {
        // Mostly a key that is held, sometimes one that may not be.
        if (!held.empty() && rng() % 4 != 0) key = held[rng() % held.size()];
        index.Remove(key);
        if (counts[key] > 0) {
          --counts[key];
          --total;
        }
      }
      ASSERT_EQ(index.Size(), total) << "step " << step;
      ASSERT_EQ(index.Count(key), counts[key]) << "step " << step;
      ASSERT_EQ(index.Contains(key), counts[key] > 0) << "step " << step;
    }
    for (const auto& [key, n] : counts) ASSERT_EQ(index.Count(key), n) << key;
  }
}

// Emptied after a million keys, the table gives its memory back.
TEST(KeyIndex, ShrinksWhenTrimmed) {
  TKeyIndex index;
  for (uint32_t k = 1; k <= 1000000; ++k) index.Add(k * 2654435761u);
  const size_t full = index.Capacity();
  EXPECT_GE(full * 3, 1000000u * 4);
  for (uint32_t k = 1; k <= 999000; ++k) index.Remove(k * 2654435761u);
  EXPECT_EQ(index.Size(), 1000u);
  EXPECT_LE(index.Capacity(), full / 64);
  for (uint32_t k = 999001; k <= 1000000; ++k) EXPECT_TRUE(index.Contains(k * 2654435761u));
  EXPECT_FALSE(index.Contains(2654435761u));
}

}  // namespace
