// Small helpers shared by the readers and writers of the link, area, group
// and uplink files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/list_merge.h"
#include "msgbase/message.h"
#include "platform/coding.h"
#include "platform/env.h"
#include "support/collections.h"
#include "support/ini_file.h"
#include "utils/strings.h"

// An address text with the missing parts 0 (a part that is not a number
// stays 0).
TNetAddr AddrOf(std::string_view S);
// A one-letter value of an ini file: empty for a blank or NUL letter.
std::string LetterValue(char C);
// A type letter as the lists keep it: upper case, whatever case the sysop wrote.
char UpLetter(char C);

// A flag bit and the ini key that names it.
struct TFlagKey {
  uint32_t Bit;
  const char* Key;
};

// -1, 0 or 1 as A sorts before, with or after B, byte by byte.
int CompareBytes(std::string_view A, std::string_view B);

// Inserts Item at its sorted place, after every item whose key is not above
// its own (equal keys keep the order of insertion); nothing when this very
// object is listed already. True when it was inserted.
bool InsertOnce(TSortedCollection& List, void* Item);
// The same for an item that cannot be listed yet (one just made by a loader),
// without the search for it: a list loads in time linear in its length.
void InsertNew(TSortedCollection& List, void* Item);
// Orders List by NewMode: equal keys allowed, the items inserted again in
// their present order through its Insert; the list's Modified mark is kept.
void ReSortList(TSortedCollection& List, uint8_t& SortMode, uint8_t& Modified, uint8_t NewMode);

// True when any item of List (all of type T) has its Modified mark set.
template <class T>
bool AnyItemModified(const TCollection& List) {
  for (void* item : List.Items) {
    if (static_cast<const T*>(item)->Modified) return true;
  }
  return false;
}

// Copies the file Name, when there is one, to its .bak name (a failure is
// reported); the file itself stays in place.
void BackupCopy(std::string_view Name);

// ---- writing the list files ----
//
// Every program that writes a list file or its compiled form takes the list
// lock of the configuration folder first and holds it while it reads the file
// again and writes it; the lock goes with the process however that ends.

// How long a writer waits for another one.
inline constexpr int32_t ListLockWaitMs = 60000;
inline constexpr char ListLockName[] = "plxlist.lck";

class TListLock {
 public:
  // Takes the lock of the folder of ListFile, waiting at most WaitMs; a lock
  // that cannot be had is reported.
  explicit TListLock(std::string_view ListFile, int32_t WaitMs = ListLockWaitMs);
  bool Held() const { return File != nullptr; }

 private:
  std::unique_ptr<platform::File> File;
};

// Writes the list Mine into FileName under the list lock: the file is read
// again and the changes from State.Base to Mine are carried into it (see
// list_merge.h). The file is copied to its .bak name first when it was not
// written by this system (edited by hand): the .bak keeps the sysop's last
// version however many writes follow. False when the lock or the new file
// could not be had (reported); the old file is then unchanged. On success
// State holds Mine, and its Stamp the new file's unless other programs'
// changes were merged in.
bool WriteListMerged(std::string_view FileName, TListFileState& State, const TListImage& Mine,
                     const TListKeys& Keys);

// The image of List's records (all of type T, each with WriteIniSection) as
// the ini file holds them; their Modified marks stay as they are.
template <class T>
TListImage ImageOfRecords(const TCollection& List) {
  std::unique_ptr<TIniData> ini = TIniData::InitEmpty("");
  for (void* item : List.Items) {
    auto* rec = static_cast<T*>(item);
    uint8_t changed = rec->Modified;  // rendering is not writing
    rec->WriteIniSection(*ini);
    rec->Modified = changed;
  }
  ini->Modified = false;  // rendered only, never saved
  return ImageOf(*ini);
}

// WriteListMerged of List's records; on success nothing of it is marked as
// changed any more (ListModified is the list's own mark).
template <class T>
bool WriteRecordsMerged(TCollection& List, uint8_t& ListModified, std::string_view FileName,
                        TListFileState& State, const TListKeys& Keys) {
  if (!WriteListMerged(FileName, State, ImageOfRecords<T>(List), Keys)) return false;
  for (void* item : List.Items) static_cast<T*>(item)->Modified = 0;
  ListModified = 0;
  return true;
}

// Runs Write (which writes the compiled form of the list FileName) under the
// list lock, when the list file is still the one State was read from; a
// compiled file made from an older list would hide another program's change.
// Write is given the list file's stamp, for the compiled file to keep.
// False when nothing was written.
bool WriteCompiledOf(std::string_view FileName, const TListFileState& State,
                     const std::function<bool(const TFileStamp& Source)>& Write);

// ---- the source stamp of a compiled list ----
//
// A compiled list file (plxlink.plx, plxarea.plx) ends, after its trailer,
// with the stamp of the list file it was made from: the 8 characters
// "PLXSOURC", the list file's modification time in nanoseconds and its size
// (64-bit little-endian each). The compiled file is current only while its
// list file has that very stamp: a list file put back from an older copy
// (cp -p, an editor's backup, rsync -a, tar x) differs as much as an edit.
inline constexpr size_t SourceStampSize = 24;
std::string EncodeSourceStamp(const TFileStamp& Stamp);
// The stamp at the end of the compiled file Name; false for a file without
// one (made before stamps were kept) or one that cannot be read.
bool ReadSourceStamp(std::string_view Name, TFileStamp& Stamp);

// Copies the old file of Ini to its .bak name and writes Ini's file anew (a
// new file renamed over the name), even when it holds no section, so an
// emptied list is kept as an empty file. The name never stands empty: a
// reader finds the old file or the new one. False when the new file cannot
// be written (reported once); the old file is then unchanged.
bool WriteListIni(TIniData& Ini);
