/*
 * Implements the untyped pointer list, its sorted and string kinds, and the file streams.
 * TCollection stores raw pointers. Free and FreeAll release items through the virtual FreeItem,
 * which TStringCollection replaces to delete strings. Sorted insertion goes through Search, which
 * calls the virtual KeyOf and Compare, so descendants set the order without touching the list
 * code. TDosStream turns a mode word into platform open options and records each failure in Status
 * instead of returning it.
 */
#include "support/collections.h"

#include "support/file_helpers.h"

// ---- TCollection ----

TCollection::TCollection(int32_t ALimit, int32_t ADelta) : Limit(ALimit), Delta(ADelta) {}

TCollection::~TCollection() = default;

// Doing nothing here means an out-of-range AtInsert simply drops the item and leaves it with the
// caller.
void TCollection::Error(int32_t, int32_t) {}

void TCollection::FreeItem(void* Item) {
  delete static_cast<TObject*>(Item);
}

void* TCollection::GetItem(TDosStream&) {
  return nullptr;
}

int32_t TCollection::IndexOf(const void* Item) const {
  // Matches by pointer identity and returns the first match.
  for (size_t i = 0; i < Items.size(); ++i) {
    if (Items[i] == Item) return static_cast<int32_t>(i);
  }
  return -1;
}

void TCollection::Insert(void* Item) {
  Items.push_back(Item);
}

void TCollection::PutItem(TDosStream&, void*) {}

void TCollection::SetLimit(int32_t ALimit) {
  Limit = ALimit;
}

void* TCollection::At(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return Items[static_cast<size_t>(Index)];
}

void TCollection::AtDelete(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  Items.erase(Items.begin() + Index);
}

void TCollection::AtInsert(int32_t Index, void* Item) {
  if (Index < 0 || Index > Count()) {
    Error(coIndexError, Index);
    return;
  }
  Items.insert(Items.begin() + Index, Item);
}

void TCollection::Delete(void* Item) {
  // IndexOf gives -1 for an absent item, and AtDelete ignores that, so deleting an item that is
  // not in the list changes nothing.
  AtDelete(IndexOf(Item));
}

void TCollection::DeleteAll() {
  Items.clear();
}

void TCollection::Free(void* Item) {
  Delete(Item);
  // FreeItem runs even when Delete found no entry, so an item that is not in the list is still
  // released.
  FreeItem(Item);
}

void TCollection::FreeAll() {
  // FreeItem may look at the list (a descendant's bookkeeping), so the entries
  // stay until every item is released.
  for (size_t i = 0; i < Items.size(); ++i) FreeItem(Items[i]);
  Items.clear();
}

// ---- TSortedCollection ----

TSortedCollection::TSortedCollection(int32_t ALimit, int32_t ADelta)
    : TCollection(ALimit, ADelta) {}

const void* TSortedCollection::KeyOf(const void* Item) const {
  return Item;
}

// Example with keys [b,b,b] and key b. Without Duplicates, mid=1 compares equal, hi becomes 0 and
// lo becomes 1, so the loop ends with Index 1. With Duplicates, lo stays 0, mid=0 also compares
// equal, and hi becomes -1, so Index is 0. With keys [a,b,c] and key "bb", lo moves to 2 and hi
// drops to 1, so Index is 2.
bool TSortedCollection::Search(const void* Key, int32_t& Index) const {
  bool found = false;
  int32_t lo = 0;
  int32_t hi = Count() - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int c = Compare(KeyOf(Items[static_cast<size_t>(mid)]), Key);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Setting lo to mid while hi is already mid-1 ends the loop with Index on the match that
        // was found.
        if (!Duplicates) lo = mid;
      }
    }
  }
  Index = lo;
  return found;
}

void TSortedCollection::Insert(void* Item) {
  int32_t i;
  // An item refused here is neither inserted nor freed.
  if (!Search(KeyOf(Item), i) || Duplicates) AtInsert(i, Item);
}

// ---- TStringCollection ----

TStringCollection::TStringCollection(int32_t ALimit, int32_t ADelta)
    : TSortedCollection(ALimit, ADelta) {}

TStringCollection::~TStringCollection() = default;

void TStringCollection::FreeItem(void* Item) {
  delete static_cast<std::string*>(Item);
}

void* TStringCollection::GetItem(TDosStream&) {
  return nullptr;
}

void TStringCollection::PutItem(TDosStream&, void*) {}

int TStringCollection::Compare(const void* Key1, const void* Key2) const {
  // std::string compares its bytes as unsigned char, the shorter text first.
  int c = static_cast<const std::string*>(Key1)->compare(*static_cast<const std::string*>(Key2));
  // The result is reduced to -1, 0 or 1, as the Compare contract requires.
  return (c > 0) - (c < 0);
}

bool TStringCollection::InsertStr(std::string_view S) {
  std::string key(S);
  int32_t i;
  // The key must be a std::string because Compare casts both keys to std::string*. It is moved
  // into the heap copy only after the search.
  if (Search(&key, i)) return false;
  AtInsert(i, new std::string(std::move(key)));
  return true;
}

// ---- TDosStream ----

namespace {

// Every mode shares deny-none and open-existing except stCreate. A mode value that is not listed
// falls to read-write, the same as stOpen.
platform::OpenOptions StreamOptions(uint16_t mode) {
  platform::OpenOptions o;
  o.share = platform::Share::kDenyNone;
  o.disposition = platform::Disposition::kOpenExisting;
  switch (mode) {
    case stCreate:
      o.access = platform::Access::kReadWrite;
      o.disposition = platform::Disposition::kCreateAlways;
      o.mode = 0600;
      break;
    case stOpenWrite:
      o.access = platform::Access::kWrite;
      break;
    case stOpenRead:
      o.access = platform::Access::kRead;
      break;
    default:
      o.access = platform::Access::kReadWrite;
      break;
  }
  return o;
}

}  // namespace

// WriteOnly is recorded so that Read refuses to read from a write-only file.
TDosStream::TDosStream(std::string_view FileName, uint16_t Mode) : WriteOnly(Mode == stOpenWrite) {
  if (DosEnv()->OpenFile(FileName, StreamOptions(Mode), &File) != platform::kDosOk) {
    // The handle is reset so that IsOpen reports false after a failed open.
    File.reset();
    Status = stInitError;
  }
}

TDosStream::~TDosStream() = default;

void TDosStream::Reset() {
  Status = stOk;
}

int32_t TDosStream::GetPos() {
  uint64_t pos;
  if (!File || File->Tell(&pos) != platform::kDosOk) return -1;
  return static_cast<int32_t>(pos);
}

int32_t TDosStream::GetSize() {
  uint64_t size;
  if (!File || File->Size(&size) != platform::kDosOk) return -1;
  return static_cast<int32_t>(size);
}

void TDosStream::Read(void* Buf, uint32_t Count) {
  if (Count == 0) return;
  auto* p = static_cast<char*>(Buf);
  size_t got = 0;
  // Partial reads are repeated until Count bytes arrive. A read returning zero bytes, such as at
  // end of file, stops the loop, and any shortfall sets stReadError. A missing file or a
  // write-only stream reads nothing.
  while (File && !WriteOnly && got < Count) {
    size_t done = 0;
    if (File->Read(p + got, Count - got, &done) != platform::kDosOk || done == 0) break;
    got += done;
  }
  if (got < Count) Status = stReadError;
}

void TDosStream::Seek(int32_t Pos) {
  if (File && Pos >= 0) File->Seek(static_cast<uint64_t>(Pos));
}

void TDosStream::Write(const void* Buf, uint32_t Count) {
  if (Count == 0) return;
  // With no file open, the write fails and sets stWriteError rather than being skipped quietly.
  if (!File || File->Write(Buf, Count) != platform::kDosOk) Status = stWriteError;
}

// ---- TBufStream ----

TBufStream::TBufStream(std::string_view FileName, uint16_t Mode, uint16_t)
    : TDosStream(FileName, Mode) {}

void TBufStream::Flush() {}
