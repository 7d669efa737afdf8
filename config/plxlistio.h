// Small helpers shared by the readers and writers of the link, area, group
// and uplink files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/plmemmsg.h"
#include "msgbase/plobj.h"
#include "platform/coding.h"
#include "utils/PLString.h"

class TIniData;


// At most Max bytes of S.
std::string CutText(std::string_view S, size_t Max);
// A configured path with "\" turned into "/".
std::string SlashPath(std::string_view S);
// An address text with the missing parts 0 (a part that is not a number
// stays 0).
TNetAddr AddrOf(std::string_view S);
// A one-letter value of an ini file: empty for a blank or NUL letter.
std::string LetterValue(char C);

// Where Item belongs in the sorted List: after every item whose key is not
// above Item's, so equal keys keep the order of insertion.
int32_t SortedInsertPos(const TSortedCollection& List, const void* Item);
// Inserts the items of List again in their present order, through its Insert.
void ReinsertAll(TSortedCollection& List);

// Writes Ini's file (a new file renamed over the old one) even when it holds
// no section, so an emptied list is kept as an empty file. False when the
// file cannot be written (reported once).
bool WriteIniAnew(TIniData& Ini);
