// Collections of fixed-size records that the collection copies and releases itself.
//
// Every item is a block of ItemSize bytes from std::malloc (NewItem or AddCopy make
// one); FreeItem gives it back with std::free, and FreeAll releases them all.
#pragma once

#include <cstdint>

#include "support/collections.h"

// Records in the order of insertion.
class TRecCollection : public TCollection {
 public:
  TRecCollection(int32_t ALimit, int32_t ADelta, uint16_t AItemSize);

  // Remembers Code in ErrorCode.
  void Error(int32_t Code, int32_t Info) override;
  void FreeItem(void* Item) override;
  // A new item of ItemSize bytes read from S; null when the read fails.
  void* GetItem(TDosStream& S) override;
  // Writes the item's ItemSize bytes to S.
  void PutItem(TDosStream& S, void* Item) override;
  // Leaves Limit as it is.
  void SetLimit(int32_t ALimit) override;
  // Appends a copy of the ItemSize bytes at Rec.
  virtual void AddCopy(const void* Rec);

  // A zeroed block of ItemSize bytes from the allocator that FreeItem releases to.
  void* NewItem() const;

  uint16_t ItemSize;
  uint16_t ErrorCode = 0;
};

// Key kinds of TSortedRecCollection: what the record begins with.
inline constexpr uint8_t rkString = 0;  // a short string, compared without regard to case
inline constexpr uint8_t rkLong = 1;    // a signed 32-bit integer
inline constexpr uint8_t rkByte = 2;    // any other value: the first byte, unsigned

// Records kept in the order of a key at their start. With Duplicates set, records
// with equal keys stay in the order of insertion.
class TSortedRecCollection : public TSortedCollection {
 public:
  TSortedRecCollection(int32_t ALimit, int32_t ADelta, uint16_t AItemSize, uint8_t AKeyType);

  void Error(int32_t Code, int32_t Info) override;
  void FreeItem(void* Item) override;
  // Inserts at the key position; with Duplicates after the records of an equal
  // key. A refused record (equal key, no Duplicates) stays the caller's.
  void Insert(void* Item) override;
  void SetLimit(int32_t ALimit) override;
  // Compares the keys at the start of two records by KeyType.
  int Compare(const void* Key1, const void* Key2) const override;

  // A zeroed block of ItemSize bytes from the allocator that FreeItem releases to.
  void* NewItem() const;
  // Inserts a copy of the ItemSize bytes at Rec; false (nothing kept) when the
  // key is held already and Duplicates is clear.
  bool InsertCopy(const void* Rec);

  uint16_t ItemSize;
  uint16_t ErrorCode = 0;
  uint8_t KeyType;
};
