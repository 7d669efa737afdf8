// String, number, file-name and network-address routines of libpllib32.so.
//
// Text is bytes (CP437 kept as it is). The library's text values are short strings:
// a string result never holds more than 255 bytes, and a longer one is cut to 255.
// Case mapping touches the ASCII letters only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- records ----

// A FidoNet-technology network address; 8 bytes as the records on disk hold it.
struct TNetAddr {
  uint16_t Zone = 0;
  uint16_t Net = 0;
  uint16_t Node = 0;
  uint16_t Point = 0;  // 0: the node itself

  friend bool operator==(const TNetAddr&, const TNetAddr&) = default;
};
static_assert(sizeof(TNetAddr) == 8);

// A set of byte values as a 32-byte bitmap: c is a member when bit (c mod 8) of
// byte (c div 8) is set. The delimiter argument of the word routines.
struct TCharSet {
  uint8_t Bits[32] = {};

  // The set of the bytes of `chars`.
  static TCharSet Of(std::string_view chars) {
    TCharSet set;
    for (char c : chars) set.Include(c);
    return set;
  }
  void Include(char c) {
    auto b = static_cast<unsigned char>(c);
    Bits[b >> 3] = static_cast<uint8_t>(Bits[b >> 3] | (1u << (b & 7)));
  }
  bool Contains(char c) const {
    auto b = static_cast<unsigned char>(c);
    return (Bits[b >> 3] >> (b & 7)) & 1u;
  }
};
static_assert(sizeof(TCharSet) == 32);

// The longest text a short string holds.
constexpr size_t MaxShortString = 255;

// ---- case ----

std::string StUpcase(std::string_view S);  // "a".."z" to "A".."Z"
std::string StLocase(std::string_view S);  // "A".."Z" to "a".."z"
// One character "A".."Z" lower-cased, every other byte unchanged. Same entry as the
// library's C export, hence C linkage.
extern "C" char LoCase(char C);

// ---- hexadecimal text (upper-case digits, leading zeros) ----

std::string HexB(uint8_t B);   // 2 digits
std::string HexW(uint16_t W);  // 4 digits
std::string HexL(uint32_t L);  // 8 digits

// ---- text to number ----

// The standard integer conversion: leading blanks, an optional sign, then decimal
// digits (signed 32-bit range) or up to 8 hexadecimal digits after "$", "x", "X", "0x"
// or "0X" (their 32-bit pattern; a sign has no effect). ErrPos is 0 when the whole
// text was used, else the 1-based position where the conversion stopped. The result
// is 0 when ErrPos is not.
int32_t ValLong(std::string_view S, int& ErrPos);

// Lenient: trailing non-digits are dropped, and text after the first character that
// does not convert is ignored ('12abc' gives 12, '$1F' gives 1). A number that does
// not fit the target's type (0 to 255 for Str2Byte) is False. False leaves the
// target unchanged.
bool Str2Byte(std::string_view S, uint8_t& B);
bool Str2Int(std::string_view S, int32_t& I);
// Strict: only trailing blanks are dropped; a number that does not fit the target's
// type (0 to 65535 for Str2Word) is False. False leaves the target unchanged.
bool Str2Word(std::string_view S, uint16_t& W);
bool Str2Long(std::string_view S, int32_t& L);
// The trimmed text as a number; 0 when it does not convert.
uint32_t str2DWord(std::string_view S);
// A real number (sign, digits, fraction, exponent) after dropping trailing blanks.
// On failure R receives the 1-based position where the conversion stopped.
bool Str2Real(std::string_view S, long double& R);
// Hexadecimal digits only, no prefix; only the last 8 count. On the first character
// that is not a digit (walking from the right) the result is False and L keeps the
// value of the digits to its right. An empty text gives 0 and True.
bool HexStr2Long(std::string_view S, int32_t& L);

// ---- number to text ----

std::string Long2Str(int32_t L);
// Fixed-point with Places decimals, right-aligned in blanks to Width; not cut.
std::string Real2Str(long double R, uint8_t Width, uint8_t Places);
// R merged into a picture of "#", "@", "*", "$", "-", "+", "," and ".":
// '#,###.##' with 1234.5 gives '1,234.50'; a number too wide gives "*" in every
// digit position.
std::string Form(std::string_view Mask, long double R);

// ---- flags ----

// 8 characters, bit 0 first: "X" set, "-" clear.
std::string ByteFlag2Str(uint8_t B);
// The reverse; a text shorter than 8 is padded on the left ("X" alone gives 128).
uint8_t Str2ByteFlag(std::string_view S);

// ---- C strings ----

// Len bytes from A (at most 255), cut at the first NUL.
std::string AZ2Str(const char* A, uint8_t Len);
// At most Len bytes to A: S and a NUL when it fits, else Len - 1 bytes and a NUL.
// Len 0 writes nothing.
void Str2Az(std::string_view S, uint8_t Len, char* A);

// ---- filling and trimming (none shortens its input) ----

std::string CharStr(char C, uint8_t Len);
std::string PadCh(std::string_view S, char C, uint8_t Len);
std::string Pad(std::string_view S, uint8_t Len);
std::string LeftPadCh(std::string_view S, char C, uint8_t Len);
std::string LeftPad(std::string_view S, uint8_t Len);
std::string Center(std::string_view S, uint8_t Width);
// Drop characters below 33 (blanks, control characters) at the end / at both ends.
std::string TrimTrail(std::string_view S);
std::string Trim(std::string_view S);
// The same trim without the cut to 255, for texts that may be longer.
std::string_view TrimView(std::string_view S);
// At most Max bytes of S.
std::string CutText(std::string_view S, size_t Max);
// Whether A and B are equal when "a".."z" count as "A".."Z".
bool SameText(std::string_view A, std::string_view B);

// ---- words: runs of characters not in Delims ----

// With Delims {","}: 'a,,b' has 3 words (the second empty); a leading or trailing
// single delimiter adds none. Saturates at 255.
uint8_t WordCount(std::string_view S, const TCharSet& Delims);
// Word N, counted from 1; empty for N = 0 or beyond the last word.
std::string ExtractWord(uint8_t N, std::string_view S, const TCharSet& Delims);
// Splits S at a blank near Margin (a hard cut inside a word longer than Margin):
// Line gets the first part, Rest the remainder without its leading blanks. With
// PadLine, Line is filled with blanks to Margin characters.
void WordWrap(std::string_view S, std::string& Line, std::string& Rest, uint8_t Margin,
              bool PadLine);
// The pieces of S between the separators Sep, empty ones left out.
std::vector<std::string> SplitNonEmpty(std::string_view S, char Sep);

// ---- file names ("/" is the separator) ----

// Name with its extension replaced by Ext (given without the dot), or ".Ext" added.
std::string ForceExtension(std::string_view Name, std::string_view Ext);
// The text after the last "/".
std::string JustFilename(std::string_view Path);
// The text after the extension's dot (the last "." with no "/" after it), or empty.
std::string JustExtension(std::string_view Name);
// The folder part without its trailing "/" ("/" itself stays: "/X" gives "/").
std::string JustPathname(std::string_view Path);
// Every component shortened to the 8.3 form.
std::string CleanPathName(std::string_view Path);
// Name made absolute against the current directory; an absolute name is unchanged.
std::string FullPathName(std::string_view Name);

// ---- network addresses ----

bool SameAddr(const TNetAddr& A, const TNetAddr& B);
// "zone:net/node", plus ".point" when the point is not 0.
std::string AddrToAddrStr(const TNetAddr& A);
// A partial address with the missing parts taken from Default ('240/5', "5", ".3");
// only the first word counts ('2:240/5@fidonet'). A point that is not a number is
// no point. False when the zone, net or node is present but not a number, or any
// field holds a number outside 0..65535; that field keeps the value A had, the
// others are stored. Default may be A itself.
bool ParseAddr(std::string_view S, const TNetAddr& Default, TNetAddr& A);
// The digit groups of a full or partial address ('240/5', '2:240/5.1@net'); fields
// not found keep the value A had. False when a field holds a number above 65535;
// that field keeps its value, the others are stored.
bool AddrStrToAddr(std::string_view S, TNetAddr& A);
