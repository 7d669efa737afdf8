// The keys of one area's blocks in a hash table beside them, so that asking for a
// key costs the same whether the area holds ten keys or a million.
//
// A multiset: the blocks may hold a key more than once (a file another program
// wrote, keys merged from a concurrent save), and dropping one copy with its block
// must leave the other findable. Open addressing with linear probing over 32-bit
// slots, 0 marking a free slot (the key 0 is counted on its own); deletion shifts
// the rest of the cluster back, so no tombstones pile up. The slot is chosen by a
// mix of the key with a per-process seed: the keys are CRCs of text a remote
// chooses, and CRCs are easy to steer into one cluster.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <random>
#include <vector>

namespace dupedb {

inline uint64_t IndexSeed() {
  static const uint64_t seed = [] {
    std::random_device rd;
    return (static_cast<uint64_t>(rd()) << 32) ^ rd();
  }();
  return seed;
}

class TKeyIndex {
 public:
  TKeyIndex() : seed_(IndexSeed()) {}

  size_t Size() const { return used_ + zeros_; }
  size_t Capacity() const { return slots_.size(); }

  bool Contains(uint32_t key) const {
    if (key == 0) return zeros_ > 0;
    if (slots_.empty()) return false;
    for (size_t i = Home(key);; i = (i + 1) & Mask()) {
      if (slots_[i] == key) return true;
      if (slots_[i] == 0) return false;
    }
  }

  // Copies of `key` held.
  size_t Count(uint32_t key) const {
    if (key == 0) return zeros_;
    size_t n = 0;
    if (slots_.empty()) return 0;
    for (size_t i = Home(key); slots_[i] != 0; i = (i + 1) & Mask()) n += slots_[i] == key;
    return n;
  }

  // Adds one copy. May throw std::bad_alloc; the index is unchanged then.
  void Add(uint32_t key) {
    if (key == 0) {
      ++zeros_;
      return;
    }
    if ((used_ + 1) * 4 > slots_.size() * 3) Resize(std::max<size_t>(16, slots_.size() * 2));
    Place(key);
    ++used_;
  }

  // Drops one copy; a key not held is no fault.
  void Remove(uint32_t key) {
    if (key == 0) {
      if (zeros_ > 0) --zeros_;
      return;
    }
    if (slots_.empty()) return;
    size_t i = Home(key);
    while (slots_[i] != key) {
      if (slots_[i] == 0) return;
      i = (i + 1) & Mask();
    }
    // Move back every later key of the cluster that may sit in the freed slot,
    // so that a search never stops at the hole before reaching it.
    for (size_t j = (i + 1) & Mask();; j = (j + 1) & Mask()) {
      if (slots_[j] == 0) break;
      size_t home = Home(slots_[j]);
      // slots_[j] may move to i when its home is not in the half-open run (i, j].
      bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (stays) continue;
      slots_[i] = slots_[j];
      i = j;
    }
    slots_[i] = 0;
    --used_;
    // A table trimmed far below its size gives the memory back.
    if (slots_.size() > 64 && used_ * 8 < slots_.size()) {
      try {
        Resize(slots_.size() / 4);
      } catch (const std::bad_alloc&) {
        // The larger table keeps working.
      }
    }
  }

  // Room for `n` keys without growing. May throw std::bad_alloc.
  void Reserve(size_t n) {
    size_t want = 16;
    while (want * 3 < n * 4) want *= 2;
    if (want > slots_.size()) Resize(want);
  }

  void Clear() {
    std::vector<uint32_t>().swap(slots_);
    used_ = 0;
    zeros_ = 0;
  }

 private:
  size_t Mask() const { return slots_.size() - 1; }

  size_t Home(uint32_t key) const {
    uint64_t h = (key ^ seed_) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<size_t>(h) & Mask();
  }

  void Place(uint32_t key) {
    size_t i = Home(key);
    while (slots_[i] != 0) i = (i + 1) & Mask();
    slots_[i] = key;
  }

  // `size` is a power of two with room for every key held.
  void Resize(size_t size) {
    std::vector<uint32_t> old(size, 0);
    old.swap(slots_);
    for (uint32_t key : old)
      if (key != 0) Place(key);
  }

  std::vector<uint32_t> slots_;
  size_t used_ = 0;   // keys other than 0 in slots_
  size_t zeros_ = 0;  // copies of the key 0
  uint64_t seed_;
};

}  // namespace dupedb
