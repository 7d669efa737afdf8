/*
 * Keeps records of ItemSize bytes, allocated zero-filled by calloc and freed with free.
 * TRecCollection holds them in insertion order and reads or writes them raw to a TDosStream.
 * TSortedRecCollection orders them by Compare on the key KeyOf gives, read as a short string, a
 * 32-bit integer or one byte according to KeyType.
 */
#include "support/record_collections.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

void* AllocRec(uint16_t size) {
  // At least four bytes, so that a numeric key is never read past a tiny block.
  void* p = std::calloc(size < 4 ? 4 : size, 1);
  // A failed allocation throws rather than returning null.
  if (!p) throw std::bad_alloc();
  return p;
}

int Sign(int c) {
  return (c > 0) - (c < 0);
}

unsigned char UpCase(unsigned char c) {
  return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// Leading short strings, upper-cased, in byte order with the shorter first. The
// length byte is held to the record so that a damaged record cannot lead the
// comparison past its end.
int CompareShortStrings(const unsigned char* a, const unsigned char* b, uint16_t itemSize) {
  // Example: ItemSize 5 gives room 4, so a length byte of 200 is read as 4.
  size_t room = itemSize > 0 ? itemSize - 1u : 0u;
  size_t la = a[0] < room ? a[0] : room;
  size_t lb = b[0] < room ? b[0] : room;
  size_t n = la < lb ? la : lb;
  for (size_t i = 1; i <= n; ++i) {
    // Only ASCII letters are folded, so "abc" equals "ABC"; other bytes compare as they are.
    unsigned char ca = UpCase(a[i]), cb = UpCase(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return Sign(static_cast<int>(la) - static_cast<int>(lb));
}

}  // namespace

// ---- TRecCollection ----

TRecCollection::TRecCollection(int32_t ALimit, int32_t ADelta, uint16_t AItemSize)
    : TCollection(ALimit, ADelta), ItemSize(AItemSize) {}

void TRecCollection::Error(int32_t Code, int32_t) {
  // Keeps the code for the caller to inspect; nothing is thrown and the second argument is
  // dropped.
  ErrorCode = static_cast<uint16_t>(Code);
}

void TRecCollection::FreeItem(void* Item) {
  std::free(Item);
}

void* TRecCollection::GetItem(TDosStream& S) {
  void* item = NewItem();
  int32_t before = S.Status;
  // Cleared for the read so an earlier error does not fail it. On success the earlier status is
  // put back; on failure the stream keeps the read's error and the record is freed.
  S.Status = stOk;
  S.Read(item, ItemSize);
  bool ok = S.Status == stOk;
  if (ok) S.Status = before;
  if (ok) return item;
  std::free(item);
  return nullptr;
}

void TRecCollection::PutItem(TDosStream& S, void* Item) {
  // A null item writes nothing.
  if (Item) S.Write(Item, ItemSize);
}

void TRecCollection::SetLimit(int32_t) {}

void TRecCollection::AddCopy(const void* Rec) {
  void* item = NewItem();
  // Rec must hold at least ItemSize bytes.
  std::memcpy(item, Rec, ItemSize);
  Insert(item);
}

void* TRecCollection::NewItem() const {
  return AllocRec(ItemSize);
}

// ---- TSortedRecCollection ----

TSortedRecCollection::TSortedRecCollection(int32_t ALimit, int32_t ADelta, uint16_t AItemSize,
                                           uint8_t AKeyType)
    : TSortedCollection(ALimit, ADelta), ItemSize(AItemSize), KeyType(AKeyType) {}

void TSortedRecCollection::Error(int32_t Code, int32_t) {
  ErrorCode = static_cast<uint16_t>(Code);
}

void TSortedRecCollection::FreeItem(void* Item) {
  std::free(Item);
}

void TSortedRecCollection::Insert(void* Item) {
  int32_t i;
  bool found = Search(KeyOf(Item), i);
  // A refused duplicate is not freed here; InsertCopy frees its own copy.
  if (found && !Duplicates) return;
  if (found) {
    while (i < Count() && Compare(KeyOf(Item), KeyOf(At(i))) == 0) ++i;
  }
  AtInsert(i, Item);
}

void TSortedRecCollection::SetLimit(int32_t) {}

int TSortedRecCollection::Compare(const void* Key1, const void* Key2) const {
  const auto* a = static_cast<const unsigned char*>(Key1);
  const auto* b = static_cast<const unsigned char*>(Key2);
  switch (KeyType) {
    case rkString:
      return CompareShortStrings(a, b, ItemSize);
    case rkLong: {
      int32_t x, y;
      // memcpy reads the key whatever its alignment.
      std::memcpy(&x, a, sizeof x);
      std::memcpy(&y, b, sizeof y);
      return Sign((x > y) - (x < y));
    }
    default:
      // Any other key type compares the first byte, unsigned.
      return Sign(static_cast<int>(a[0]) - static_cast<int>(b[0]));
  }
}

void* TSortedRecCollection::NewItem() const {
  return AllocRec(ItemSize);
}

bool TSortedRecCollection::InsertCopy(const void* Rec) {
  void* item = NewItem();
  std::memcpy(item, Rec, ItemSize);
  int32_t before = Count();
  Insert(item);
  // The count tells whether Insert took the item.
  if (Count() > before) return true;
  std::free(item);
  return false;
}
