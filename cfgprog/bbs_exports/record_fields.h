// Fields of the bulletin-board records, read from and written into a record
// buffer at their byte offsets, numbers little-endian. A field that does not
// lie inside the buffer reads as empty or zero and is not written.
//
// Text fields are written the way the BBS programs write them: only the text
// and its length byte or closing zero; the rest of the field keeps what it
// held, so a record read from the file keeps its bytes after the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "utils/strings.h"

namespace bbsrec {

uint16_t Get16(const std::string& Rec, size_t Off);
uint32_t Get32(const std::string& Rec, size_t Off);
void Put16(std::string& Rec, size_t Off, uint16_t V);
void Put32(std::string& Rec, size_t Off, uint32_t V);
// A number field of Width bytes (2 or 4).
void PutNumber(std::string& Rec, size_t Off, size_t Width, uint32_t V);
uint32_t GetNumber(const std::string& Rec, size_t Off, size_t Width);

// A zero-terminated field of Width bytes: at most Width - 1 characters and a
// zero byte.
void PutAz(std::string& Rec, size_t Off, size_t Width, std::string_view Text);
// The text up to the first zero, at most Width bytes.
std::string GetAz(const std::string& Rec, size_t Off, size_t Width);

// A length-prefixed field: a length byte and room for Cap characters.
void PutShort(std::string& Rec, size_t Off, size_t Cap, std::string_view Text);
// Its text; a length byte above Cap (a damaged field) is taken as Cap.
std::string GetShort(const std::string& Rec, size_t Off, size_t Cap);

// A level field still 0 gets 32000; a level the sysop set stays.
inline void PutLevelDefault(std::string& Rec, size_t Off) {
  if (Get16(Rec, Off) == 0) Put16(Rec, Off, 32000);
}

// An address of 8 bytes: zone, net, node, point.
TNetAddr GetAddr(const std::string& Rec, size_t Off);

// Whether two paths name the same folder: compared without regard to case,
// and without trailing separators.
bool SamePath(std::string_view A, std::string_view B);

}  // namespace bbsrec
