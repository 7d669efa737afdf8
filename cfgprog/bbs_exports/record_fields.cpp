/*
 * Reads and writes the numeric and text fields of a fixed-size record held in a std::string, at
 * byte offsets the caller gives. Every accessor first checks with Inside that the whole field
 * fits, so a short record reads zeros or empty text, and a write to it is dropped rather than
 * growing the string.
 */
#include "cfgprog/bbs_exports/record_fields.h"

#include "platform/coding.h"

namespace bbsrec {

namespace {

// True when N bytes from Off fit in Rec. The subtraction runs only after Off <= size, so it cannot
// wrap. For Off 222 and N 4 on a 224-byte record, 2 < 4 gives false.
bool Inside(const std::string& Rec, size_t Off, size_t N) {
  return Off <= Rec.size() && Rec.size() - Off >= N;
}

std::string_view WithoutTrailingSeparators(std::string_view P) {
  while (!P.empty() && (P.back() == '\\' || P.back() == '/')) P.remove_suffix(1);
  return P;
}

}  // namespace

uint16_t Get16(const std::string& Rec, size_t Off) {
  return Inside(Rec, Off, 2) ? coding::DecodeFixed16(Rec.data() + Off) : 0;
}

uint32_t Get32(const std::string& Rec, size_t Off) {
  return Inside(Rec, Off, 4) ? coding::DecodeFixed32(Rec.data() + Off) : 0;
}

void Put16(std::string& Rec, size_t Off, uint16_t V) {
  if (Inside(Rec, Off, 2)) coding::EncodeFixed16(Rec.data() + Off, V);
}

void Put32(std::string& Rec, size_t Off, uint32_t V) {
  if (Inside(Rec, Off, 4)) coding::EncodeFixed32(Rec.data() + Off, V);
}

// Any Width other than 4 is written as 16 bits, keeping only the low half of V: 70000 is stored as
// 4464.
void PutNumber(std::string& Rec, size_t Off, size_t Width, uint32_t V) {
  if (Width == 4)
    Put32(Rec, Off, V);
  else
    Put16(Rec, Off, static_cast<uint16_t>(V));
}

uint32_t GetNumber(const std::string& Rec, size_t Off, size_t Width) {
  return Width == 4 ? Get32(Rec, Off) : Get16(Rec, Off);
}

void PutAz(std::string& Rec, size_t Off, size_t Width, std::string_view Text) {
  if (Width == 0 || !Inside(Rec, Off, Width)) return;
  // Width 41 leaves room for 40 characters, so byte Off + 40 at most holds the closing zero.
  std::string_view t = Text.substr(0, Width - 1);
  Rec.replace(Off, t.size(), t);
  Rec[Off + t.size()] = '\0';
}

std::string GetAz(const std::string& Rec, size_t Off, size_t Width) {
  if (!Inside(Rec, Off, Width)) return {};
  // strnlen stops at Width, so a field with no zero byte yields all Width bytes.
  return std::string(Rec.data() + Off, strnlen(Rec.data() + Off, Width));
}

void PutShort(std::string& Rec, size_t Off, size_t Cap, std::string_view Text) {
  if (!Inside(Rec, Off, 1 + Cap)) return;
  // The length byte counts at most 255, so even a larger Cap takes no more than 255 characters.
  std::string_view t = Text.substr(0, Cap < 255 ? Cap : 255);
  Rec[Off] = static_cast<char>(t.size());
  Rec.replace(Off + 1, t.size(), t);
}

std::string GetShort(const std::string& Rec, size_t Off, size_t Cap) {
  if (!Inside(Rec, Off, 1 + Cap)) return {};
  size_t n = static_cast<unsigned char>(Rec[Off]);
  return Rec.substr(Off + 1, n < Cap ? n : Cap);
}

TNetAddr GetAddr(const std::string& Rec, size_t Off) {
  return {Get16(Rec, Off), Get16(Rec, Off + 2), Get16(Rec, Off + 4), Get16(Rec, Off + 6)};
}

bool SamePath(std::string_view A, std::string_view B) {
  return StUpcase(WithoutTrailingSeparators(A)) == StUpcase(WithoutTrailingSeparators(B));
}

}  // namespace bbsrec
