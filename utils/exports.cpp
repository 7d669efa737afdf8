// The C exports of libpllib32.so: thin wrappers that turn short strings into
// string views and back, and the table of ordinals.
#include "utils/exports.h"

#include <algorithm>
#include <cstring>

namespace {

// A short string starts with its length byte. The view covers the next s[0] bytes of the caller's
// buffer without copying, so it is only valid during the call.
std::string_view In(const unsigned char* s) {
  return {reinterpret_cast<const char*>(s + 1), s[0]};
}

// Writes `text` as a short string into a buffer whose highest index is `high`.
void Out(std::string_view text, unsigned char* buf, size_t high = MaxShortString) {
  // The result is cut to the smallest of three: the text, a short string's maximum and the
  // caller's highest index. n + 1 bytes are written, the length byte first, with no terminator;
  // the header asks for 256-byte result buffers.
  size_t n = std::min({text.size(), MaxShortString, high});
  buf[0] = static_cast<unsigned char>(n);
  std::memcpy(buf + 1, text.data(), n);
}

// Booleans cross the C interface as a byte 0 or 1, not as bool.
uint8_t B(bool v) {
  return v ? 1 : 0;
}

}  // namespace

namespace pllib32_c {
extern "C" {

// Each wrapper below converts its short-string arguments with In and passes pointed-to records and
// out-parameters by reference to the C++ routine of the same name in the global namespace. String
// results are written with Out into the caller's buffer.
void HexB(uint8_t B, unsigned char* Result) {
  Out(::HexB(B), Result);
}
void HexW(uint16_t W, unsigned char* Result) {
  Out(::HexW(W), Result);
}
void HexL(uint32_t L, unsigned char* Result) {
  Out(::HexL(L), Result);
}
uint8_t Str2Byte(const unsigned char* S, uint8_t* V) {
  // *V is bound as a reference, so the C++ routine writes the caller's byte directly; its bool
  // result comes back as 0 or 1.
  return B(::Str2Byte(In(S), *V));
}
uint8_t Str2Int(const unsigned char* S, int32_t* I) {
  return B(::Str2Int(In(S), *I));
}
uint8_t Str2Word(const unsigned char* S, uint16_t* W) {
  return B(::Str2Word(In(S), *W));
}
uint8_t Str2Long(const unsigned char* S, int32_t* L) {
  return B(::Str2Long(In(S), *L));
}
uint32_t str2DWord(const unsigned char* S) {
  return ::str2DWord(In(S));
}
uint8_t Str2Real(const unsigned char* S, long double* R) {
  return B(::Str2Real(In(S), *R));
}
uint8_t HexStr2Long(const unsigned char* S, int32_t* L) {
  return B(::HexStr2Long(In(S), *L));
}
void Long2Str(int32_t L, unsigned char* Result) {
  Out(::Long2Str(L), Result);
}
void Real2Str(long double R, uint8_t Width, uint8_t Places, unsigned char* Result) {
  Out(::Real2Str(R, Width, Places), Result);
}
void Form(const unsigned char* Mask, long double R, unsigned char* Result) {
  Out(::Form(In(Mask), R), Result);
}
void ByteFlag2Str(uint8_t V, unsigned char* Result) {
  Out(::ByteFlag2Str(V), Result);
}
uint8_t Str2ByteFlag(const unsigned char* S) {
  return ::Str2ByteFlag(In(S));
}
// A is a field of Len bytes, not a short string, so it goes to the C++ routine as a plain char
// pointer with its length.
void AZ2Str(const void* A, uint8_t Len, unsigned char* Result) {
  Out(::AZ2Str(static_cast<const char*>(A), Len), Result);
}
// The reverse direction: S is written into the caller's field A of Len bytes, and there is no
// result buffer.
void Str2Az(const unsigned char* S, uint8_t Len, void* A) {
  ::Str2Az(In(S), Len, static_cast<char*>(A));
}
void StUpcase(const unsigned char* S, unsigned char* Result) {
  Out(::StUpcase(In(S)), Result);
}
void StLocase(const unsigned char* S, unsigned char* Result) {
  Out(::StLocase(In(S)), Result);
}
void CharStr(char C, uint8_t Len, unsigned char* Result) {
  Out(::CharStr(C, Len), Result);
}
void PadCh(const unsigned char* S, char C, uint8_t Len, unsigned char* Result) {
  Out(::PadCh(In(S), C, Len), Result);
}
void Pad(const unsigned char* S, uint8_t Len, unsigned char* Result) {
  Out(::Pad(In(S), Len), Result);
}
void LeftPadCh(const unsigned char* S, char C, uint8_t Len, unsigned char* Result) {
  Out(::LeftPadCh(In(S), C, Len), Result);
}
void LeftPad(const unsigned char* S, uint8_t Len, unsigned char* Result) {
  Out(::LeftPad(In(S), Len), Result);
}
void TrimTrail(const unsigned char* S, unsigned char* Result) {
  Out(::TrimTrail(In(S)), Result);
}
void Trim(const unsigned char* S, unsigned char* Result) {
  Out(::Trim(In(S)), Result);
}
void Center(const unsigned char* S, uint8_t Width, unsigned char* Result) {
  Out(::Center(In(S), Width), Result);
}
uint8_t WordCount(const unsigned char* S, const TCharSet* Delims) {
  return ::WordCount(In(S), *Delims);
}
void ExtractWord(uint8_t N, const unsigned char* S, const TCharSet* Delims, unsigned char* Result) {
  Out(::ExtractWord(N, In(S), *Delims), Result);
}
void WordWrap(const unsigned char* S, unsigned char* Line, int32_t LineHigh, unsigned char* Rest,
              int32_t RestHigh, uint8_t Margin, uint8_t PadLine) {
  // The C++ routine fills two strings of any length; only after that are they cut to each caller's
  // buffer.
  std::string line, rest;
  ::WordWrap(In(S), line, rest, Margin, PadLine != 0);
  // A negative highest index is taken as 0, so only a zero length byte is written to that buffer.
  Out(line, Line, static_cast<size_t>(std::max(LineHigh, 0)));
  Out(rest, Rest, static_cast<size_t>(std::max(RestHigh, 0)));
}
void ForceExtension(const unsigned char* Name, const unsigned char* Ext, unsigned char* Result) {
  Out(::ForceExtension(In(Name), In(Ext)), Result);
}
void JustFilename(const unsigned char* Path, unsigned char* Result) {
  Out(::JustFilename(In(Path)), Result);
}
void JustExtension(const unsigned char* Name, unsigned char* Result) {
  Out(::JustExtension(In(Name)), Result);
}
void JustPathname(const unsigned char* Path, unsigned char* Result) {
  Out(::JustPathname(In(Path)), Result);
}
void CleanPathName(const unsigned char* Path, unsigned char* Result) {
  Out(::CleanPathName(In(Path)), Result);
}
void FullPathName(const unsigned char* Name, unsigned char* Result) {
  Out(::FullPathName(In(Name)), Result);
}
// In never yields more than 255 bytes, so the 255-byte cut inside ::StrCRC never shortens the text
// here.
uint32_t StrCRC(const unsigned char* S) {
  return ::StrCRC(In(S));
}
uint8_t AddrStrToAddr(const unsigned char* S, TNetAddr* A) {
  return B(::AddrStrToAddr(In(S), *A));
}
void AddrToAddrStr(const TNetAddr* A, unsigned char* Result) {
  Out(::AddrToAddrStr(*A), Result);
}
uint8_t SameAddr(const TNetAddr* A, const TNetAddr* Other) {
  return B(::SameAddr(*A, *Other));
}
uint8_t ParseAddr(const unsigned char* S, const TNetAddr* Default, TNetAddr* A) {
  return B(::ParseAddr(In(S), *Default, *A));
}
// Len is 16 bits in the C interface, so one call covers at most 65535 bytes. A longer buffer is
// done in pieces, with each call taking the previous result as Crc.
uint32_t jcrc32(const uint8_t* Buf, uint16_t Len, uint32_t Crc) {
  return ::jcrc32(static_cast<const void*>(Buf), size_t{Len}, Crc);
}
int32_t plgetdllversion(void) {
  return 103;
}
// Reads the clock as the C++ routine does and copies the record into *DT in its 12-byte on-disk
// layout.
void GetActDateTime16(TDateTime16* DT) {
  ::GetActDateTime16(*DT);
}
void DateToDMY(TDayNumber Date, uint16_t* Day, uint16_t* Month, uint16_t* Year) {
  ::DateToDMY(Date, *Day, *Month, *Year);
}
uint32_t DTToUnixDate(const TDateTime16* DT) {
  return ::DTToUnixDate(*DT);
}
void UnixToDt(uint32_t Secs, TDateTime16* DT) {
  ::UnixToDt(Secs, *DT);
}
void DateToString(TDayNumber Date, unsigned char* Result) {
  Out(::DateToString(Date), Result);
}
TDayNumber DateStringToDate(const unsigned char* S) {
  return ::DateStringToDate(In(S));
}
void FormattedDate(const TDateTime16* DT, const unsigned char* Picture, unsigned char* Result) {
  // The picture arrives as a short string; the C++ routine already limits the result to 20
  // characters, well inside the buffer.
  Out(::FormattedDate(*DT, In(Picture)), Result);
}

// Returns untyped pointers, so a caller must cast each one to the exact signature declared in
// exports.h for that ordinal. UpdCrc32, GetActWeekDay, Today, SecOfDay and DMYtoDate have C
// linkage in both namespaces and so name one function each. Their slots hold the routines of
// crc32.cpp and dates.cpp directly, with no wrapper.
void* pllib32_ordinal(unsigned ordinal) {
  // Indexed by ordinal; the gaps are ordinals that are not assigned.
  static void* const kTable[] = {
      nullptr,
      reinterpret_cast<void*>(&HexB),              // 1
      reinterpret_cast<void*>(&HexW),              // 2
      reinterpret_cast<void*>(&HexL),              // 3
      nullptr,                                     // 4
      reinterpret_cast<void*>(&Str2Byte),          // 5
      reinterpret_cast<void*>(&Str2Int),           // 6
      reinterpret_cast<void*>(&Str2Word),          // 7
      reinterpret_cast<void*>(&Str2Long),          // 8
      reinterpret_cast<void*>(&str2DWord),         // 9
      reinterpret_cast<void*>(&Str2Real),          // 10
      reinterpret_cast<void*>(&HexStr2Long),       // 11
      reinterpret_cast<void*>(&Long2Str),          // 12
      reinterpret_cast<void*>(&Real2Str),          // 13
      reinterpret_cast<void*>(&Form),              // 14
      reinterpret_cast<void*>(&ByteFlag2Str),      // 15
      reinterpret_cast<void*>(&Str2ByteFlag),      // 16
      reinterpret_cast<void*>(&AZ2Str),            // 17
      reinterpret_cast<void*>(&Str2Az),            // 18
      nullptr,                                     // 19
      reinterpret_cast<void*>(&StUpcase),          // 20
      reinterpret_cast<void*>(&LoCase),            // 21
      reinterpret_cast<void*>(&StLocase),          // 22
      reinterpret_cast<void*>(&CharStr),           // 23
      reinterpret_cast<void*>(&PadCh),             // 24
      reinterpret_cast<void*>(&Pad),               // 25
      reinterpret_cast<void*>(&LeftPadCh),         // 26
      reinterpret_cast<void*>(&LeftPad),           // 27
      nullptr,                                     // 28
      reinterpret_cast<void*>(&TrimTrail),         // 29
      reinterpret_cast<void*>(&Trim),              // 30
      nullptr,                                     // 31
      nullptr,                                     // 32
      nullptr,                                     // 33
      nullptr,                                     // 34
      reinterpret_cast<void*>(&Center),            // 35
      reinterpret_cast<void*>(&WordCount),         // 36
      reinterpret_cast<void*>(&ExtractWord),       // 37
      reinterpret_cast<void*>(&WordWrap),          // 38
      nullptr,                                     // 39
      reinterpret_cast<void*>(&ForceExtension),    // 40
      reinterpret_cast<void*>(&JustFilename),      // 41
      reinterpret_cast<void*>(&JustExtension),     // 42
      reinterpret_cast<void*>(&JustPathname),      // 43
      reinterpret_cast<void*>(&CleanPathName),     // 44
      reinterpret_cast<void*>(&FullPathName),      // 45
      reinterpret_cast<void*>(&StrCRC),            // 46
      reinterpret_cast<void*>(&AddrStrToAddr),     // 47
      reinterpret_cast<void*>(&AddrToAddrStr),     // 48
      reinterpret_cast<void*>(&SameAddr),          // 49
      reinterpret_cast<void*>(&ParseAddr),         // 50
      reinterpret_cast<void*>(&UpdCrc32),          // 51
      reinterpret_cast<void*>(&jcrc32),            // 52
      reinterpret_cast<void*>(&plgetdllversion),   // 53
      reinterpret_cast<void*>(&GetActDateTime16),  // 54
      reinterpret_cast<void*>(&GetActWeekDay),     // 55
      reinterpret_cast<void*>(&Today),             // 56
      reinterpret_cast<void*>(&SecOfDay),          // 57
      reinterpret_cast<void*>(&DMYtoDate),         // 58
      reinterpret_cast<void*>(&DateToDMY),         // 59
      reinterpret_cast<void*>(&DTToUnixDate),      // 60
      reinterpret_cast<void*>(&UnixToDt),          // 61
      reinterpret_cast<void*>(&DateToString),      // 62
      reinterpret_cast<void*>(&DateStringToDate),  // 63
      reinterpret_cast<void*>(&FormattedDate),     // 64
  };
  // 65 entries cover ordinals 0 to 64, and slot 0 is null. A new ordinal must extend the table and
  // this count together.
  static_assert(std::size(kTable) == 65);
  // The ordinal is unsigned, so any value past 64 returns null instead of reading past the table,
  // including a negative number cast by the caller.
  return ordinal < std::size(kTable) ? kTable[ordinal] : nullptr;
}

}  // extern "C"
}  // namespace pllib32_c
