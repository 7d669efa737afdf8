// Small helpers shared by the readers and writers of the link, area, group
// and uplink files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/message.h"
#include "platform/coding.h"
#include "support/collections.h"
#include "utils/strings.h"

class TIniData;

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

// Copies the old file of Ini to its .bak name and writes Ini's file anew (a
// new file renamed over the name), even when it holds no section, so an
// emptied list is kept as an empty file. The name never stands empty: a
// reader finds the old file or the new one. False when the new file cannot
// be written (reported once); the old file is then unchanged.
bool WriteListIni(TIniData& Ini);
