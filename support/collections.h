// List types and file streams of the message-base library.
//
// TCollection is a growable list of untyped item pointers. Whoever inserts an item
// keeps it unless FreeAll, Free or an explicit FreeItem releases it; the destructor
// releases only the list. Descendants say how their items are released by replacing
// FreeItem, and the sorted kinds keep their order through KeyOf and Compare.
//
// TDosStream and TBufStream read and write a file and report failures in Status
// instead of raising them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

class TDosStream;

// Base of objects that a plain TCollection owns: FreeItem deletes them through
// this virtual destructor.
class TObject {
 public:
  virtual ~TObject() = default;
};

// Code passed to Error when an index is out of range.
inline constexpr int32_t coIndexError = -1;

class TCollection : public TObject {
 public:
  TCollection(int32_t ALimit, int32_t ADelta);
  // Releases the list, not the items.
  ~TCollection() override;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  // Told about misuse such as an index out of range; does nothing here.
  virtual void Error(int32_t Code, int32_t Info);
  // Releases one item; the base form deletes a TObject and ignores a null item.
  // Descendants holding other kinds of item replace it.
  virtual void FreeItem(void* Item);
  // Reads an item from a stream; no item kind is known here, so null.
  virtual void* GetItem(TDosStream& S);
  // Index of the item pointer, -1 when it is not in the list.
  virtual int32_t IndexOf(const void* Item) const;
  // Appends the item.
  virtual void Insert(void* Item);
  // Writes an item to a stream; nothing here.
  virtual void PutItem(TDosStream& S, void* Item);
  virtual void SetLimit(int32_t ALimit);

  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  // The item at Index, null when Index is out of range.
  void* At(int32_t Index) const;
  // Removes the entry at Index (the item is not freed); nothing when out of range.
  void AtDelete(int32_t Index);
  // Inserts at Index (0 to Count), moving the later items up.
  void AtInsert(int32_t Index, void* Item);
  void Delete(void* Item);
  void DeleteAll();
  // Delete, then FreeItem.
  void Free(void* Item);
  // FreeItem for every item in index order, then an empty list.
  void FreeAll();

  std::vector<void*> Items;
  int32_t Limit;  // recorded only: the list grows as needed
  int32_t Delta;
};

class TSortedCollection : public TCollection {
 public:
  TSortedCollection(int32_t ALimit, int32_t ADelta);

  // Inserts at the item's key position. An item whose key is already held is not
  // inserted unless Duplicates is set (it then goes in front of the equal ones);
  // a refused item stays the caller's.
  void Insert(void* Item) override;
  // The key of an item: the item itself here.
  virtual const void* KeyOf(const void* Item) const;
  // -1, 0 or 1.
  virtual int Compare(const void* Key1, const void* Key2) const = 0;
  // Binary search. True when an equal key exists; Index is then that of the first
  // equal key (with Duplicates) or of the one found, otherwise where Key belongs.
  virtual bool Search(const void* Key, int32_t& Index) const;

  bool Duplicates = false;
};

// A sorted list of heap strings (std::string*), ordered by their bytes as
// unsigned values, case counting ("B" before "a"); no duplicates.
class TStringCollection : public TSortedCollection {
 public:
  TStringCollection(int32_t ALimit, int32_t ADelta);
  ~TStringCollection() override;

  void FreeItem(void* Item) override;
  void* GetItem(TDosStream& S) override;
  void PutItem(TDosStream& S, void* Item) override;
  int Compare(const void* Key1, const void* Key2) const override;

  // Inserts a heap copy of S unless an equal text is held; true when inserted.
  bool InsertStr(std::string_view S);
  // The text at Index, null when out of range.
  const std::string* StrAt(int32_t Index) const { return static_cast<std::string*>(At(Index)); }
};

// Stream open modes.
inline constexpr uint16_t stCreate = 0x3C20;     // created or emptied, read and write
inline constexpr uint16_t stOpenWrite = 0x3D21;  // existing file, write only
inline constexpr uint16_t stOpen = 0x3D22;       // existing file, read and write
inline constexpr uint16_t stOpenRead = 0x3D40;   // existing file, read only

// Stream status values.
inline constexpr int32_t stOk = 0;
inline constexpr int32_t stInitError = -2;
inline constexpr int32_t stReadError = -3;
inline constexpr int32_t stWriteError = -4;

// A file read and written through a status word. A failure sets Status, which keeps
// that value through later successful calls until Reset.
class TDosStream {
 public:
  // Opens FileName with Mode; any other mode value than the four above opens as
  // stOpen. A failed open leaves Status at stInitError and no file. Files that
  // stCreate makes are readable by their owner only (some hold passwords).
  TDosStream(std::string_view FileName, uint16_t Mode);
  // Closes the file.
  virtual ~TDosStream();
  TDosStream(const TDosStream&) = delete;
  TDosStream& operator=(const TDosStream&) = delete;

  // Clears a pending error: Status := stOk.
  virtual void Reset();
  // Position and size in bytes, -1 without a file.
  virtual int32_t GetPos();
  virtual int32_t GetSize();
  // Reads exactly Count bytes; an error or fewer bytes set stReadError.
  virtual void Read(void* Buf, uint32_t Count);
  // Moves to Pos from the start; nothing without a file.
  virtual void Seek(int32_t Pos);
  // Writes Count bytes; an error or a short write set stWriteError.
  virtual void Write(const void* Buf, uint32_t Count);

  // Whether the file is open (the open succeeded).
  bool IsOpen() const { return File != nullptr; }

  int32_t Status = stOk;
  int32_t ErrorInfo = 0;  // not maintained

 protected:
  std::unique_ptr<platform::File> File;  // null when the open failed
  bool WriteOnly = false;                // opened with stOpenWrite
};

// The buffered kind: the same stream, no buffer of its own.
class TBufStream : public TDosStream {
 public:
  // Size is accepted for the callers' sake and not used.
  TBufStream(std::string_view FileName, uint16_t Mode, uint16_t Size);

  // Nothing is held back, so nothing to flush.
  virtual void Flush();
};
