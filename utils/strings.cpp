/*
 * Byte-string utilities: case mapping, hexadecimal text, text-to-number conversion, picture
 * formatting, bit flags, C strings, padding and trimming, word splitting, file names and network
 * addresses. Convert is the one integer parser. ValLong exposes it directly, LenientVal and
 * StrictVal wrap it for the Str2* routines, and ParseAddr uses it to decide whether a point is a
 * number. Short caps most string results at MaxShortString. ForEachWord drives both WordCount and
 * ExtractWord, and ExtensionDot is shared by the file-name routines. Form gets its digits from
 * Real2Str and merges them into the mask from right to left.
 */
#include "utils/strings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// A string result is a short string.
std::string Short(std::string s) {
  // A 300-byte string comes back as its first 255 bytes; a shorter one is returned as it is.
  if (s.size() > MaxShortString) s.resize(MaxShortString);
  return s;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char UpCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Blanks and control characters, as the trim routines drop them.
bool IsTrimmed(char c) {
  // The unsigned cast keeps CP437 bytes 128..255 from reading as negative, so only bytes 0..32 are
  // dropped.
  return static_cast<unsigned char>(c) < 33;
}

std::string_view DropTrailingBlanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string Hex(uint32_t v, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s(static_cast<size_t>(digits), '0');
  // Digits are written from the right while v shifts 4 bits at a time, so higher digits are lost:
  // Hex(0x1A3, 2) takes 3, then A, giving "A3".
  for (int i = digits - 1; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = kDigits[v & 15];
  return s;
}

}  // namespace

// ---- case ----

std::string StUpcase(std::string_view S) {
  // The input is cut to 255 bytes before mapping, so the result is already a short string.
  std::string r(S.substr(0, MaxShortString));
  for (char& c : r) c = UpCase(c);
  return r;
}

std::string StLocase(std::string_view S) {
  std::string r(S.substr(0, MaxShortString));
  for (char& c : r) c = LoCase(c);
  return r;
}

extern "C" char LoCase(char C) {
  return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

// ---- hexadecimal text ----

std::string HexB(uint8_t B) {
  return Hex(B, 2);
}
std::string HexW(uint16_t W) {
  return Hex(W, 4);
}
std::string HexL(uint32_t L) {
  // The two 16-bit halves are printed in turn: 0x12345678 gives "1234" + "5678".
  return HexW(static_cast<uint16_t>(L >> 16)) + HexW(static_cast<uint16_t>(L));
}

// ---- text to number ----

namespace {

// The standard integer conversion. Overflow marks a failure at a digit that would
// have been taken had the value still fitted: the text is a number, but too big.
struct Conversion {
  int32_t value = 0;
  int err = 0;  // 1-based position where it stopped; 0 when the whole text was used
  // Set only together with a nonzero err.
  bool overflow = false;
};

Conversion Convert(std::string_view S) {
  const size_t n = S.size();
  size_t i = 0;
  Conversion c;
  // The returned copy always has value 0, so a failed conversion never leaks partial digits.
  auto fail = [&](size_t pos, bool overflow = false) {  // pos is 0-based
    c.err = static_cast<int>(pos + 1);
    c.overflow = overflow;
    c.value = 0;
    return c;
  };
  while (i < n && S[i] == ' ') ++i;
  // An empty or all-blank text fails one past its end: "" gives err 1 and "  " gives err 3.
  if (i == n) return fail(n);
  bool negative = false;
  if (S[i] == '+' || S[i] == '-') negative = S[i++] == '-';
  // A lone sign fails the same way: "-" gives err 2.
  if (i == n) return fail(n);

  bool hex = false;
  if (S[i] == '$' || S[i] == 'x' || S[i] == 'X') {
    hex = true;
    ++i;
  } else if (S[i] == '0' && i + 1 < n && (S[i + 1] == 'x' || S[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (hex) {
    // A prefix with no digits fails two past the end: "$" gives err 3.
    if (i == n) return fail(n + 1);
    uint32_t v = 0;
    size_t digits = 0;
    for (; i < n; ++i, ++digits) {
      int d = HexDigit(S[i]);
      // The digit test comes first, so a non-hex byte after eight digits is a plain failure, not
      // an overflow.
      if (d < 0) return fail(i);
      // A ninth hex digit is an overflow at that digit: "$123456789" fails at the "9".
      if (digits == 8) return fail(i, true);
      v = (v << 4) | static_cast<uint32_t>(d);
    }
    // The 32-bit pattern is kept as it is and the sign is ignored: "$FFFFFFFF" gives -1 and "-$1"
    // gives 1.
    c.value = static_cast<int32_t>(v);
    return c;
  }

  // The negative limit is one larger, so "-2147483648" converts while "2147483648" overflows at
  // its last digit.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  int64_t v = 0;
  for (; i < n; ++i) {
    if (!IsDigit(S[i])) return fail(i);
    // v never exceeds 2147483648 before this step, so the multiplication stays well inside int64.
    v = v * 10 + (S[i] - '0');
    if (v > limit) return fail(i, true);
  }
  c.value = static_cast<int32_t>(negative ? -v : v);
  return c;
}

// The lenient conversion of Str2Byte and Str2Int: trailing non-digits are dropped,
// and when the rest does not convert, the text before the failing character is
// converted instead. A number too big for 32 bits fails: its leading digits are
// not another number.
bool LenientVal(std::string_view S, int32_t& v) {
  // Trailing non-digits are cut first: "12abc" converts as "12", and "$1F" as "$1", which gives 1.
  std::string_view t = S;
  while (!t.empty() && !IsDigit(t.back())) t.remove_suffix(1);
  Conversion c = Convert(t);
  if (c.overflow) return false;
  // A retry on the text before the failing byte: "1a2" fails at position 2, so "1" is converted.
  // When the retry also fails, as with "abc", the result is false.
  if (c.err > 0) c = Convert(S.substr(0, static_cast<size_t>(c.err - 1)));
  v = c.value;
  return c.err == 0;
}

// The strict conversion: only trailing blanks are dropped.
bool StrictVal(std::string_view S, int32_t& v) {
  // Leading blanks are skipped by Convert itself, so " 12 " converts while "12x" does not.
  const Conversion c = Convert(DropTrailingBlanks(S));
  v = c.value;
  return c.err == 0;
}

}  // namespace

int32_t ValLong(std::string_view S, int& ErrPos) {
  const Conversion c = Convert(S);
  ErrPos = c.err;
  return c.value;
}

// A value that does not fit its type fails; it is never stored cut to its low bits.
bool Str2Byte(std::string_view S, uint8_t& B) {
  int32_t v;
  // The range is checked on the full 32-bit value, so "256" and "-1" fail instead of wrapping.
  if (!LenientVal(S, v) || v < 0 || v > 0xFF) return false;
  B = static_cast<uint8_t>(v);
  return true;
}

bool Str2Int(std::string_view S, int32_t& I) {
  int32_t v;
  if (!LenientVal(S, v)) return false;
  I = v;
  return true;
}

bool Str2Word(std::string_view S, uint16_t& W) {
  int32_t v;
  if (!StrictVal(S, v) || v < 0 || v > 0xFFFF) return false;
  W = static_cast<uint16_t>(v);
  return true;
}

bool Str2Long(std::string_view S, int32_t& L) {
  int32_t v;
  if (!StrictVal(S, v)) return false;
  L = v;
  return true;
}

uint32_t str2DWord(std::string_view S) {
  int err;
  // A negative result is returned as its bit pattern: "-1" gives 4294967295.
  int32_t v = ValLong(Trim(S), err);
  return err == 0 ? static_cast<uint32_t>(v) : 0;
}

bool Str2Real(std::string_view S, long double& R) {
  S = DropTrailingBlanks(S);
  const size_t n = S.size();
  size_t i = 0;
  while (i < n && S[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (S[i] == '+' || S[i] == '-')) negative = S[i++] == '-';
  // The sign is handled here and from_chars only sees the unsigned number.
  const size_t number = i;
  size_t digits = 0;
  for (; i < n && IsDigit(S[i]); ++i) ++digits;
  if (i < n && S[i] == '.')
    for (++i; i < n && IsDigit(S[i]); ++i) ++digits;
  // Digits on either side of the point count together, so ".5" and "5." pass while "." alone
  // fails.
  bool ok = digits > 0;
  if (ok && i < n && (S[i] == 'e' || S[i] == 'E')) {
    ++i;
    if (i < n && (S[i] == '+' || S[i] == '-')) ++i;
    size_t exp = 0;
    for (; i < n && IsDigit(S[i]); ++i) ++exp;
    // An "e" needs at least one exponent digit: "1e" and "1e+" fail.
    ok = exp > 0;
  }
  if (!ok || i != n) {
    // The stopping position is counted in the original text, leading blanks included: "1.5x" stops
    // at the "x" and gives R = 4.
    R = static_cast<long double>(i + 1);
    return false;
  }
  long double v = 0;
  auto res = std::from_chars(S.data() + number, S.data() + n, v);
  if (res.ec != std::errc() || res.ptr != S.data() + n) {  // beyond the range of extended
    R = static_cast<long double>(n + 1);
    return false;
  }
  R = negative ? -v : v;
  return true;
}

bool HexStr2Long(std::string_view S, int32_t& L) {
  const std::string t = StUpcase(Trim(S));
  uint32_t value = 0, place = 1;
  bool ok = true;
  // place wraps to 0 after eight digits, so digits further left add nothing. "1FF" gives 15 +
  // 15*16 + 1*256 = 511, and "G10" stops at "G" with L = 16.
  for (size_t i = t.size(); i-- > 0; place *= 16) {
    int d = HexDigit(t[i]);
    if (d < 0) {
      ok = false;
      break;
    }
    value += static_cast<uint32_t>(d) * place;
  }
  L = static_cast<int32_t>(value);
  return ok;
}

// ---- number to text ----

std::string Long2Str(int32_t L) {
  return std::to_string(L);
}

std::string Real2Str(long double R, uint8_t Width, uint8_t Places) {
  // Assigning 0 replaces a negative zero, which compares equal to 0.
  if (R == 0) R = 0;  // no "-0"
  // The widest fixed-point text of a long double has some 4940 digits before the point.
  std::string s(5000 + Places, '\0');
  auto res = std::to_chars(s.data(), s.data() + s.size(), R, std::chars_format::fixed, Places);
  // On a conversion error the text is empty and then only blank padding remains.
  s.resize(res.ec == std::errc() ? static_cast<size_t>(res.ptr - s.data()) : 0);
  // Width only pads; a longer text is kept, then capped at 255 by Short.
  if (s.size() < Width) s.insert(0, Width - s.size(), ' ');
  return Short(std::move(s));
}

namespace {

bool IsDigitPlace(char c) {
  return c == '#' || c == '$' || c == '*' || c == '@';
}

}  // namespace

std::string Form(std::string_view Mask, long double R) {
  std::string m = Short(std::string(Mask));
  // Text before the first picture character is copied through unchanged, and a mask with none is
  // returned as it is.
  const size_t start = m.find_first_of("#@*$-+,.");
  if (start == std::string::npos) return m;
  const bool negative = R < 0;
  R = std::fabs(R);

  // The numeric field: [start, end).
  char fill = ' ';
  bool dollar = false, sign_in_field = false;
  size_t dot = std::string::npos;
  size_t end = start;
  // The field is the run of picture characters and blanks after start. The last fill marker in it
  // decides the fill, and dot ends on the last "," or ".". The default case undoes the loop's
  // step, so end stops on the first byte outside the field.
  for (bool in_field = true; in_field && end < m.size(); ++end) {
    switch (m[end]) {
      case ' ':
        fill = ' ';
        break;
      case '*':
        fill = '*';
        break;
      case '@':
        fill = '0';
        break;
      case '$':
        dollar = true;
        break;
      case '+':
      case '-':
        sign_in_field = true;
        break;
      case '#':
        break;
      case ',':
      case '.':
        dot = end;
        break;
      default:
        in_field = false;
        --end;
        break;
    }
  }
  // Zero fill cancels "$".
  if (fill == '0') dollar = false;

  size_t digits = 0, places = 0;
  for (size_t i = start; i < end; ++i) {
    if (!IsDigitPlace(m[i])) continue;
    ++digits;
    if (dot != std::string::npos && i > dot) ++places;
  }
  // One more place holds the decimal point that Real2Str writes: '#,###.##' has 6 digit places and
  // 2 decimals, so it asks for width 7.
  if (places > 0) ++digits;
  size_t extras = dollar ? 1 : 0;
  // A minus is added only when the mask has no sign place and the fill is blank.
  const bool add_minus = negative && !sign_in_field && fill == ' ';
  if (add_minus) ++extras;

  std::string s = Real2Str(R, static_cast<uint8_t>(std::min<size_t>(digits, 255)),
                           static_cast<uint8_t>(std::min<size_t>(places, 255)));
  size_t blanks = s.find_first_not_of(' ');
  if (blanks == std::string::npos) blanks = s.size();
  const size_t first_digit = blanks + 1;  // 1-based

  auto sign_char = [&](char c) {
    if (c == '+') return negative ? '-' : '+';
    return negative ? '-' : ' ';
  };
  // The mask "##" with 123 gives "**", because "123" is longer than its two digit places. Room
  // missing for an added "$" or "-" also counts as too wide.
  if (s.size() > digits || blanks < extras) {  // does not fit
    for (size_t i = start; i < end; ++i) {
      if (IsDigitPlace(m[i]))
        m[i] = '*';
      else if (m[i] == '+' || m[i] == '-')
        m[i] = sign_char(m[i]);
    }
    return m;
  }

  std::fill(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(blanks), fill);
  // "$" lands just left of the first digit and blanks moves with it, so any minus goes left of the
  // "$": "$###" with 5 gives "  $5".
  if (dollar) s[--blanks] = '$';
  if (add_minus) s[blanks - 1] = '-';

  // Fill the digit places from the right; j is the 1-based position in s.
  size_t j = s.size();
  for (size_t i = end; i-- > start;) {
    char c = m[i];
    const bool separator = c == ',' || c == '.';
    // A separator left of the decimal separator and left of the number's first digit becomes a
    // digit place and takes the fill: '#,###.##' with 12.5 gives "   12.50".
    if (separator && dot != std::string::npos && i < dot && j < first_digit) c = '#';
    if (IsDigitPlace(c)) {
      if (j == 0) {
        m[i] = fill;
      } else {
        m[i] = s[j - 1];
        --j;
        // The point in s is skipped, because the mask keeps its own "." or ",".
        if (j > 0 && s[j - 1] == '.') --j;
      }
    } else if (c == '+' || c == '-') {
      m[i] = sign_char(c);
    }
  }
  return m;
}

// ---- flags ----

std::string ByteFlag2Str(uint8_t B) {
  std::string s(8, '-');
  // Bit 0 is the first character: 5 gives "X-X-----".
  for (int i = 0; i < 8; ++i)
    if (B & (1u << i)) s[static_cast<size_t>(i)] = 'X';
  return s;
}

uint8_t Str2ByteFlag(std::string_view S) {
  // Short texts are padded on the left with "-", so "X" becomes "-------X" and sets bit 7. Only
  // the first 8 characters are read.
  const std::string s = LeftPadCh(Trim(S), '-', 8);
  unsigned b = 0;
  for (size_t i = 0; i < 8; ++i)
    if (s[i] == 'X' || s[i] == 'x') b |= 1u << i;
  return static_cast<uint8_t>(b);
}

// ---- C strings ----

std::string AZ2Str(const char* A, uint8_t Len) {
  // memchr is bounded by Len, so A needs no terminating NUL within Len bytes.
  const void* nul = std::memchr(A, 0, Len);
  return std::string(A, nul ? static_cast<const char*>(nul) - A : Len);
}

void Str2Az(std::string_view S, uint8_t Len, char* A) {
  if (Len == 0) return;
  // One byte is kept for the NUL: Len 4 with "hello" writes "hel" and a NUL.
  const size_t n = std::min<size_t>(S.size(), Len - 1u);
  std::memcpy(A, S.data(), n);
  A[n] = '\0';
}

// ---- filling and trimming ----

std::string CharStr(char C, uint8_t Len) {
  return std::string(Len, C);
}

std::string PadCh(std::string_view S, char C, uint8_t Len) {
  std::string s(S);
  if (s.size() < Len) s.append(Len - s.size(), C);
  return Short(std::move(s));
}

std::string Pad(std::string_view S, uint8_t Len) {
  return PadCh(S, ' ', Len);
}

std::string LeftPadCh(std::string_view S, char C, uint8_t Len) {
  std::string s(S);
  if (s.size() < Len) s.insert(0, Len - s.size(), C);
  return Short(std::move(s));
}

std::string LeftPad(std::string_view S, uint8_t Len) {
  return LeftPadCh(S, ' ', Len);
}

std::string Center(std::string_view S, uint8_t Width) {
  if (S.size() >= Width) return Short(std::string(S));
  std::string s(Width, ' ');
  // The odd blank goes to the right: Width 6 with "abc" gives " abc  ".
  s.replace((Width - S.size()) / 2, S.size(), S);
  return s;
}

std::string TrimTrail(std::string_view S) {
  while (!S.empty() && IsTrimmed(S.back())) S.remove_suffix(1);
  return Short(std::string(S));
}

std::string Trim(std::string_view S) {
  return Short(std::string(TrimView(S)));
}

std::string_view TrimView(std::string_view S) {
  while (!S.empty() && IsTrimmed(S.front())) S.remove_prefix(1);
  while (!S.empty() && IsTrimmed(S.back())) S.remove_suffix(1);
  return S;
}

std::string CutText(std::string_view S, size_t Max) {
  return std::string(S.substr(0, Max));
}

bool SameText(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (UpCase(A[i]) != UpCase(B[i])) return false;
  return true;
}

// ---- words ----

namespace {

// Walks the words of S as WordCount counts them and calls `word(number, text)` for
// each until it returns false.
template <typename F>
void ForEachWord(std::string_view S, const TCharSet& Delims, F word) {
  const size_t n = S.size();
  size_t i = 0, count = 0;
  while (i < n) {
    // 'a,,b' with {","}: after "a", one comma is skipped and the next one starts an empty word,
    // then "b", making 3 words. A trailing delimiter runs i to the end and adds none.
    if (Delims.Contains(S[i])) {
      // a run of blank delimiters counts as one; any other delimiter starts a word
      for (++i; i < n && S[i] == ' ' && Delims.Contains(S[i]);) ++i;
    }
    if (i >= n) break;
    const size_t start = i;
    while (i < n && !Delims.Contains(S[i])) ++i;
    if (!word(++count, S.substr(start, i - start))) return;
  }
}

}  // namespace

uint8_t WordCount(std::string_view S, const TCharSet& Delims) {
  size_t count = 0;
  ForEachWord(S, Delims, [&](size_t n, std::string_view) {
    count = n;
    // Stops at 255 so the count fits the uint8 result.
    return n < 255;
  });
  return static_cast<uint8_t>(count);
}

std::string ExtractWord(uint8_t N, std::string_view S, const TCharSet& Delims) {
  std::string result;
  if (N == 0) return result;
  ForEachWord(S, Delims, [&](size_t n, std::string_view w) {
    if (n < N) return true;
    result = Short(std::string(w));
    return false;
  });
  return result;
}

std::vector<std::string> SplitNonEmpty(std::string_view S, char Sep) {
  std::vector<std::string> pieces;
  for (size_t at = 0; at < S.size();) {
    size_t end = S.find(Sep, at);
    if (end == std::string_view::npos) end = S.size();
    // Empty pieces are skipped: "a//b/" gives "a" and "b".
    if (end > at) pieces.emplace_back(S.substr(at, end - at));
    at = end + 1;
  }
  return pieces;
}

void WordWrap(std::string_view S, std::string& Line, std::string& Rest, uint8_t Margin,
              bool PadLine) {
  if (S.size() <= Margin) {
    Line = std::string(S);
    Rest.clear();
  } else {
    // i is the 1-based position of the line's last character.
    auto blank = [&](size_t pos) { return S[pos - 1] == ' '; };
    // At least 1, so blank() never reads before S when Margin is 0.
    size_t i = std::max<size_t>(Margin, 1);
    while (i < S.size() && !blank(i)) ++i;
    while (i > 0 && blank(i)) --i;
    // "hello world foo" with Margin 8: i runs to the blank after "world" (12) and back to 11.
    // Since 11 > 8 it walks back past "world" to the blank at 6 and then to 5, so Line is "hello".
    if (i > Margin) {  // the word at the margin runs past it
      while (i > 0 && !blank(i)) --i;
      if (i == 0) {
        // "abcdefghij" with Margin 4 has no blank to go back to, so it is cut to "abcd" and
        // "efghij".
        i = Margin;  // one word longer than the line: cut it
      } else {
        while (i > 0 && blank(i)) --i;
      }
    }
    Line = std::string(S.substr(0, i));
    std::string_view rest = S.substr(i);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    Rest = Short(std::string(rest));
  }
  if (PadLine && Line.size() < Margin) Line.append(Margin - Line.size(), ' ');
}

// ---- file names ----

namespace {

// The 0-based position of the extension's dot, or npos when the name has none.
size_t ExtensionDot(std::string_view Name) {
  size_t dot = Name.rfind('.');
  // A dot followed by "/" belongs to a folder name: "a.b/c" has no extension.
  if (dot == std::string_view::npos || Name.find('/', dot) != std::string_view::npos)
    return std::string_view::npos;
  return dot;
}

// The 8.3 form of one path component.
std::string ShortComponent(std::string_view c) {
  size_t dot = ExtensionDot(c);
  if (dot == std::string_view::npos) return std::string(c.substr(0, 8));
  // "longfilename.text" gives "longfile.tex".
  return std::string(c.substr(0, std::min<size_t>(dot, 8))) + "." +
         std::string(c.substr(dot + 1, 3));
}

}  // namespace

std::string ForceExtension(std::string_view Name, std::string_view Ext) {
  size_t dot = ExtensionDot(Name);
  std::string s(dot == std::string_view::npos ? Name : Name.substr(0, dot));
  return Short(s + "." + std::string(Ext));
}

std::string JustFilename(std::string_view Path) {
  size_t p = Path.rfind('/');
  return Short(std::string(p == std::string_view::npos ? Path : Path.substr(p + 1)));
}

std::string JustExtension(std::string_view Name) {
  size_t dot = ExtensionDot(Name);
  return dot == std::string_view::npos ? std::string() : Short(std::string(Name.substr(dot + 1)));
}

std::string JustPathname(std::string_view Path) {
  size_t p = Path.rfind('/');
  if (p == std::string_view::npos) return {};
  // A slash at position 0 is kept, so "/X" gives "/", while "a/b" gives "a".
  return Short(std::string(Path.substr(0, p == 0 ? 1 : p)));
}

std::string CleanPathName(std::string_view Path) {
  std::string result;
  size_t start = 0;
  while (true) {
    size_t slash = Path.find('/', start);
    // When no slash is left, the npos length takes the rest of the path. A leading "/" yields an
    // empty first component, so the result still starts with "/".
    result += ShortComponent(Path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    result += '/';
    start = slash + 1;
  }
  return Short(std::move(result));
}

std::string FullPathName(std::string_view Name) {
  if (!Name.empty() && Name.front() == '/') return Short(std::string(Name));
  std::error_code ec;
  // The error_code overload does not throw; on failure it yields an empty path, and the name is
  // then made absolute against "/".
  std::string dir = std::filesystem::current_path(ec).string();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return Short(dir + std::string(Name));
}

// ---- network addresses ----

bool SameAddr(const TNetAddr& A, const TNetAddr& B) {
  return A == B;
}

std::string AddrToAddrStr(const TNetAddr& A) {
  std::string s =
      std::to_string(A.Zone) + ":" + std::to_string(A.Net) + "/" + std::to_string(A.Node);
  if (A.Point != 0) s += "." + std::to_string(A.Point);
  return s;
}

namespace {

// One address field: a number from 0 to 65535. Anything else leaves F unchanged.
bool AddrField(std::string_view text, uint16_t& F) {
  int32_t v;
  // Str2Long is strict but accepts hex prefixes and leading blanks, so "$F" gives 15.
  if (!Str2Long(text, v) || v < 0 || v > 65535) return false;
  F = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

bool ParseAddr(std::string_view S, const TNetAddr& Default, TNetAddr& A) {
  // The copy is needed because A's fields are written before all of Default's are read.
  const TNetAddr def = Default;  // Default may be A itself
  const std::string word = ExtractWord(1, Trim(StUpcase(S)), TCharSet::Of(" ,;@"));
  std::string_view w = word;
  bool ok = true;

  // The part before `sep` goes into `field`; without `sep` the default holds.
  auto leading = [&](char sep, uint16_t& field, uint16_t fallback) {
    size_t p = w.find(sep);
    if (p == std::string_view::npos) {
      field = fallback;
      return;
    }
    if (!AddrField(Trim(w.substr(0, p)), field)) ok = false;
    w.remove_prefix(p + 1);
  };
  // "2:240/5" stores zone 2, then net 240, and leaves "5"; without ":" or "/" the field takes the
  // default.
  leading(':', A.Zone, def.Zone);
  leading('/', A.Net, def.Net);

  size_t dot = w.find('.');
  if (dot == std::string_view::npos) {
    A.Point = 0;
  } else {
    const std::string point = Trim(w.substr(dot + 1));
    const Conversion c = Convert(DropTrailingBlanks(point));
    // A point that overflows still counts as a number and so makes the result false, while ".abc"
    // simply gives point 0.
    if (c.err == 0 || c.overflow) {
      if (!AddrField(point, A.Point)) ok = false;  // a number, but no point number
    } else {
      A.Point = 0;  // not a number: no point
    }
    w = w.substr(0, dot);
  }

  const std::string node = Trim(w);
  // An empty node, as in ".3" or "2:240/", takes the default node.
  if (node.empty())
    A.Node = def.Node;
  else if (!AddrField(node, A.Node))
    ok = false;
  return ok;
}

bool AddrStrToAddr(std::string_view S, TNetAddr& A) {
  std::string t = Trim(S);
  std::string_view s = t;
  // Only the text before the first blank and before the first "@" is read.
  s = s.substr(0, s.find(' '));
  s = s.substr(0, s.find('@'));

  // A run of digits; the value saturates just above the largest field.
  struct Group {
    bool present = false;
    uint32_t value = 0;
  };
  Group zone, net, node, point;
  bool point_seen = false;
  const size_t n = s.size();
  for (size_t i = 0;;) {
    Group g;
    for (; i < n && IsDigit(s[i]); ++i) {
      g.present = true;
      // The value saturates at 65536, so a long digit run cannot wrap and is still seen as too
      // big.
      g.value = std::min<uint32_t>(g.value * 10 + static_cast<uint32_t>(s[i] - '0'), 65536);
    }
    const bool at_end = i >= n;
    const char after = at_end ? '\0' : s[i];
    // The byte after a group decides its field: "2:240/5.1" gives zone 2, net 240, node 5 (before
    // "."), then point 1.
    if (after == ':') zone = g;
    if (after == '/') net = g;
    // After a "." every later group goes to the point, and the last one wins.
    if (point_seen) {
      point = g;
    } else if (after == '.' || at_end) {
      node = g;
      point_seen = after == '.';
    }
    // The walk ends at the text's end or when the byte after a separator is above "9", which
    // includes letters.
    if (++i >= n || static_cast<unsigned char>(s[i]) > '9') break;
  }

  bool ok = true;
  auto store = [&](const Group& g, uint16_t& field) {
    // A field whose group has no digits keeps the value A had.
    if (!g.present) return;
    if (g.value > 65535)
      ok = false;
    else
      field = static_cast<uint16_t>(g.value);
  };
  store(zone, A.Zone);
  store(net, A.Net);
  store(node, A.Node);
  store(point, A.Point);
  return ok;
}
