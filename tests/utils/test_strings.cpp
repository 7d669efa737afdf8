/*
 * Tests the string helpers from utils/strings.h with GoogleTest cases: ASCII case mapping, hex and
 * decimal text, strict and lenient number parsing with range checks, Form pictures, byte flags,
 * C-string copies, padding and trimming, word splitting and wrapping, file-name pieces and network
 * address text. Most tests are tables of input and expected result run in a loop, and each failure
 * message echoes its input so the failing row can be found. Several rows pin that results are cut
 * to 255 characters and that a failed conversion leaves its target as it was.
 */
#include "utils/strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Only a..z and A..Z change. The characters just outside the letter ranges ('@', '[', '`', '{')
// and bytes above 127 come back unchanged, so an off-by-one in a range test shows up here.
TEST(PLString, CaseTouchesAsciiLettersOnly) {
  EXPECT_EQ(StUpcase("abz AZ \x84{}`@["), "ABZ AZ \x84{}`@[");
  EXPECT_EQ(StLocase("ABZ az \x8E[]@`{"), "abz az \x8E[]@`{");
  EXPECT_EQ(LoCase('Q'), 'q');
  EXPECT_EQ(LoCase('q'), 'q');
  EXPECT_EQ(LoCase('@'), '@');
  EXPECT_EQ(LoCase('['), '[');
  EXPECT_EQ(LoCase('\x8E'), '\x8E');
}

// Each helper writes a fixed width of 2, 4 or 8 upper-case digits with leading zeros, so HexW(0)
// is "0000" and not "0".
TEST(PLString, HexText) {
  EXPECT_EQ(HexB(0x0A), "0A");
  EXPECT_EQ(HexW(0xBEEF), "BEEF");
  EXPECT_EQ(HexW(0), "0000");
  EXPECT_EQ(HexL(0x0012ABCD), "0012ABCD");
  EXPECT_EQ(HexL(0xFFFFFFFF), "FFFFFFFF");
}

// err is the 1-based position where reading stopped: "12 " fails at 3, the blank; "1a" fails at 2;
// "2147483648" fails at 10, the digit that takes it past INT32_MAX. Eight hex digits fill all 32
// bits, so "$FFFFFFFF" reads as -1.
TEST(PLString, StandardConversionValueAndErrorPosition) {
  const struct {
    const char* text;
    int err;
    int32_t value;  // when err is 0
  } cases[] = {
      {"12", 0, 12},
      {"  +12", 0, 12},
      {"-2147483648", 0, INT32_MIN},
      {"2147483647", 0, INT32_MAX},
      {"2147483648", 10, 0},
      {"-2147483649", 11, 0},
      {"$1F", 0, 31},
      {"x1f", 0, 31},
      {"0X10", 0, 16},
      {"-$10", 0, 16},  // a sign does nothing to a hexadecimal value
      {"$FFFFFFFF", 0, -1},
      {"$123456789", 10, 0},  // a ninth digit
      {"", 1, 0},
      {"-", 2, 0},  // ends after the sign
      {"$", 3, 0},  // ends after the prefix
      {"0x", 4, 0},
      {"-$", 4, 0},
      {"12 ", 3, 0},  // nothing may follow the digits
      {"1a", 2, 0},
      {"$G", 2, 0},
      {"- 5", 2, 0},
  };
  for (const auto& c : cases) {
    // err starts at -1, which no row expects, so a call that never sets it fails. The value is
    // checked only on success, because a failed call has no pinned value.
    int err = -1;
    int32_t v = ValLong(c.text, err);
    EXPECT_EQ(err, c.err) << "'" << c.text << "'";
    if (c.err == 0) {
      EXPECT_EQ(v, c.value) << "'" << c.text << "'";
    }
  }
}

// Str2Int takes the leading number and ignores what follows it. Str2Long accepts only trailing
// blanks, so "12 " passes both and "12x" passes only Str2Int. Both reject an overflowing number
// outright.
TEST(PLString, LenientAndStrictConversions) {
  const struct {
    const char* text;
    bool int_ok;
    int32_t int_value;
    bool long_ok;
    int32_t long_value;
  } cases[] = {
      {"12abc", true, 12, false, 0},
      {"7 dogs", true, 7, false, 0},
      {"12 ", true, 12, true, 12},
      {"12x", true, 12, false, 0},
      {"12 34", true, 12, false, 0},
      {" -7", true, -7, true, -7},
      {"$1F", true, 1, true, 31},  // the lenient one drops the "F" first
      {"a12", false, 0, false, 0},
      {"abc", false, 0, false, 0},
      {"", false, 0, false, 0},
      // a number too big for 32 bits is no number, never its leading digits
      {"2147483648", false, 0, false, 0},
      {"99999999999", false, 0, false, 0},
      {"-2147483649", false, 0, false, 0},
      {"4294967301abc", false, 0, false, 0},
      {"$123456789", false, 0, false, 0},
      {"-2147483648", true, INT32_MIN, true, INT32_MIN},
  };
  for (const auto& c : cases) {
    // Both targets start at 777, which no row expects, so a failed call that still writes its
    // target is caught.
    int32_t i = 777, l = 777;
    EXPECT_EQ(Str2Int(c.text, i), c.int_ok) << c.text;
    EXPECT_EQ(i, c.int_ok ? c.int_value : 777) << c.text;
    EXPECT_EQ(Str2Long(c.text, l), c.long_ok) << c.text;
    EXPECT_EQ(l, c.long_ok ? c.long_value : 777) << c.text;
  }
}

// A value that does not fit the target's type fails and leaves the target; it is
// never stored cut to its low bits.
TEST(PLString, ByteAndWordConversionsKeepTheirRange) {
  // Str2Byte is lenient like Str2Int ("12abc" gives 12), while Str2Word is strict like Str2Long
  // ("12x" fails, "0 " passes). Storing only the low bits would turn "300" into 44 and "256" into
  // 0, so those rows must fail instead.
  enum Kind { kByte, kWord };
  const struct {
    Kind kind;
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {kByte, "255", true, 255},       {kByte, "0", true, 0},    {kByte, "12abc", true, 12},
      {kByte, "256", false, 0},        {kByte, "300", false, 0}, {kByte, "-1", false, 0},
      {kByte, "4294967301", false, 0}, {kByte, "x", false, 0},   {kWord, "65535", true, 65535},
      {kWord, "$FFFF", true, 65535},   {kWord, "0 ", true, 0},   {kWord, "65536", false, 0},
      {kWord, "70000", false, 0},      {kWord, "-1", false, 0},  {kWord, "$10000", false, 0},
      {kWord, "12x", false, 0},
  };
  for (const auto& c : cases) {
    // Both start at 9, a value no failing row could produce, so a target written on failure shows
    // up.
    uint8_t b = 9;
    uint16_t w = 9;
    const bool ok = c.kind == kByte ? Str2Byte(c.text, b) : Str2Word(c.text, w);
    EXPECT_EQ(ok, c.ok) << c.text;
    EXPECT_EQ(c.kind == kByte ? b : w, c.ok ? c.value : 9) << c.text;
  }
}

// str2DWord reports no error: a bad string gives 0, the same as "0". "-1" wraps to 0xFFFFFFFF, and
// blanks around the number are allowed.
TEST(PLString, DWordAndAddressText) {
  EXPECT_EQ(str2DWord(" 42 "), 42u);
  EXPECT_EQ(str2DWord("$FFFFFFFF"), 0xFFFFFFFFu);
  EXPECT_EQ(str2DWord("-1"), 0xFFFFFFFFu);
  EXPECT_EQ(str2DWord("4x"), 0u);
}

TEST(PLString, Str2Real) {
  long double r = 0;
  EXPECT_TRUE(Str2Real("3.25", r));
  EXPECT_EQ(r, 3.25L);
  EXPECT_TRUE(Str2Real(" -1.5e2  ", r));
  EXPECT_EQ(r, -150.0L);
  EXPECT_TRUE(Str2Real("+7", r));
  EXPECT_EQ(r, 7.0L);
  // On failure r holds the 1-based position of the bad character, not a value. "1.5x" fails at 4;
  // "1e" fails at 3, just past the exponent mark; "1e99999" is out of range and gives 8, one past
  // its end.
  const struct {
    const char* text;
    long double pos;
  } bad[] = {{"1.5x", 4}, {"", 1}, {"abc", 1}, {"1e", 3}, {"1.2.3", 4}, {"1e99999", 8}};
  for (const auto& c : bad) {
    EXPECT_FALSE(Str2Real(c.text, r)) << c.text;
    EXPECT_EQ(r, c.pos) << c.text;
  }
}

// HexStr2Long reads bare hex digits with no prefix and allows blanks around them. A ninth digit
// pushes out the oldest one, an empty string gives 0, and "$10" fails on the '$' while keeping
// 0x10 = 16 from the digits after it.
TEST(PLString, HexStr2Long) {
  int32_t l = 5;
  EXPECT_FALSE(HexStr2Long("1G2", l));
  EXPECT_EQ(l, 2);  // the digits right of the bad one
  EXPECT_TRUE(HexStr2Long("123456789", l));
  EXPECT_EQ(l, 0x23456789);
  EXPECT_TRUE(HexStr2Long(" ff ", l));
  EXPECT_EQ(l, 255);
  EXPECT_TRUE(HexStr2Long("FFFFFFFF", l));
  EXPECT_EQ(l, -1);
  EXPECT_TRUE(HexStr2Long("", l));
  EXPECT_EQ(l, 0);
  EXPECT_FALSE(HexStr2Long("$10", l));
  EXPECT_EQ(l, 16);
}

// Real2Str right-aligns in the given width, so 3.14159 with width 8 and 2 decimals is four blanks
// then "3.14". A negative zero prints without its sign.
TEST(PLString, NumberToText) {
  EXPECT_EQ(Long2Str(INT32_MIN), "-2147483648");
  EXPECT_EQ(Long2Str(0), "0");
  EXPECT_EQ(Real2Str(3.14159L, 8, 2), "    3.14");
  EXPECT_EQ(Real2Str(1234.5L, 2, 1), "1234.5");  // never cut
  EXPECT_EQ(Real2Str(2.0L, 0, 0), "2");
  EXPECT_EQ(Real2Str(-0.5L, 6, 2), " -0.50");
  EXPECT_EQ(Real2Str(-0.0L, 0, 1), "0.0");
}

// In these pictures '#' is a digit place filled with blanks, '@' one filled with zeros and '*' one
// filled with asterisks. A leading '+' or a trailing '-' holds the sign, and a trailing '-' turns
// blank for a positive value. A '$' moves next to the first digit. A value too wide for its places
// turns each digit place into '*'. A mask with no places is copied unchanged.
TEST(PLString, FormPictures) {
  const struct {
    const char* mask;
    long double value;
    const char* result;
  } cases[] = {
      {"#,###.##", 1234.5L, "1,234.50"},
      {"#,###.##", 34.5L, "   34.50"},  // a separator left of the digits becomes fill
      {"###,##", 123.45L, "123,45"},    // the last separator is the decimal point
      {"##.#", 1234.5L, "**.*"},        // too wide
      {"+##", 123, "+**"},
      {"####", -12, " -12"},
      {"+###", -5, "-  5"},
      {"+###", 5, "+  5"},
      {"###-", -12, " 12-"},
      {"###-", 12, " 12 "},
      {"@@@@", 42, "0042"},
      {"$###.##", 12.5L, " $12.50"},
      {"*,***.##", 12.5L, "***12.50"},
      {"Total: ###.## EUR", 3.5L, "Total:   3.50 EUR"},
      {"no picture", 1, "no picture"},
      {"", 1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Form(c.mask, c.value), c.result) << c.mask;
}

// Bit 0 is the leftmost character and bit 7 the rightmost, so 0x81 sets both ends. Str2ByteFlag
// trims blanks and accepts a lower-case x. The loop at the end round-trips all 256 values.
TEST(PLString, ByteFlags) {
  EXPECT_EQ(ByteFlag2Str(0x81), "X------X");
  EXPECT_EQ(ByteFlag2Str(0x05), "X-X-----");
  EXPECT_EQ(ByteFlag2Str(0), "--------");
  EXPECT_EQ(Str2ByteFlag("X-X-----"), 5);
  EXPECT_EQ(Str2ByteFlag("X"), 128);  // padded on the left
  EXPECT_EQ(Str2ByteFlag("  x-------X "), 1);
  EXPECT_EQ(Str2ByteFlag(""), 0);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(Str2ByteFlag(ByteFlag2Str(static_cast<uint8_t>(b))), b);
}

TEST(PLString, CStrings) {
  // The size passed to Str2Az counts the terminator: with 4, "0123456789" becomes "012" plus a
  // zero byte and buf[4] keeps its '#'. With 0, nothing is written.
  char buf[8];
  std::memset(buf, '#', sizeof buf);
  Str2Az("0123456789", 4, buf);
  EXPECT_EQ(std::string(buf, 5), std::string("012\0#", 5));
  std::memset(buf, '#', sizeof buf);
  Str2Az("ab", 4, buf);
  EXPECT_EQ(std::string(buf, 4), std::string("ab\0#", 4));
  std::memset(buf, '#', sizeof buf);
  Str2Az("ab", 0, buf);
  EXPECT_EQ(buf[0], '#');

  // AZ2Str stops at the first zero byte or after the given length, whichever comes first.
  EXPECT_EQ(AZ2Str("abc\0def", 7), "abc");
  EXPECT_EQ(AZ2Str("abcdef", 3), "abc");
  EXPECT_EQ(AZ2Str("abc", 0), "");
}

// Padding never shortens its input. Center puts the odd extra blank on the right, so "ab" in 5
// becomes " ab  ". Trim drops control bytes below 32 as well as blanks.
TEST(PLString, FillAndTrim) {
  EXPECT_EQ(CharStr('x', 3), "xxx");
  EXPECT_EQ(CharStr('x', 0), "");
  EXPECT_EQ(PadCh("ab", '.', 5), "ab...");
  EXPECT_EQ(PadCh("abcdef", '.', 3), "abcdef");
  EXPECT_EQ(Pad("ab", 4), "ab  ");
  EXPECT_EQ(LeftPadCh("7", '0', 3), "007");
  EXPECT_EQ(LeftPad("ab", 4), "  ab");
  EXPECT_EQ(LeftPad("abcde", 4), "abcde");
  EXPECT_EQ(Center("ab", 5), " ab  ");
  EXPECT_EQ(Center("abc", 2), "abc");
  EXPECT_EQ(Center("", 3), "   ");
  EXPECT_EQ(TrimTrail(" ab \t\r\n"), " ab");
  EXPECT_EQ(Trim(" \x01 ab c \x1f"), "ab c");
  EXPECT_EQ(Trim("\xFF\x84 "), "\xFF\x84");  // bytes above 127 are text
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(TrimView(" \x01 ab c \x1f"), "ab c");
  EXPECT_EQ(CutText("abc", 2), "ab");
  EXPECT_TRUE(SameText("Area.Tag", "AREA.tag"));
  EXPECT_FALSE(SameText("\x84", "\x8E"));  // only a..z have another case
  EXPECT_FALSE(SameText("ab", "abc"));
}

// Results of these helpers are cut to 255 characters. TrimView and CutText are the exceptions and
// return the full length.
TEST(PLString, ResultsAreShortStrings) {
  const std::string long_text(300, 'a');
  EXPECT_EQ(StUpcase(long_text), std::string(255, 'A'));
  EXPECT_EQ(PadCh(long_text, '.', 10).size(), 255u);
  EXPECT_EQ(Trim(" " + long_text).size(), 255u);
  EXPECT_EQ(TrimView("\t" + long_text + " \r"), long_text);  // the uncut form
  EXPECT_EQ(CutText(long_text, 300).size(), 300u);
  EXPECT_EQ(ForceExtension(long_text, "pkt").size(), 255u);
}

// A run of blanks counts as one delimiter, and blanks at either end are skipped. Each other
// delimiter ends a word, so ",,a" has an empty first word, yet ",a" and "a," give one word only.
TEST(PLString, Words) {
  const struct {
    const char* text;
    const char* delims;
    std::vector<std::string> words;
  } cases[] = {
      {"a,,b", ",", {"a", "", "b"}},
      {",,a", ",", {"", "a"}},
      {",a", ",", {"a"}},
      {"a,", ",", {"a"}},
      {"a  b", " ", {"a", "b"}},
      {"  lead  trail  ", " ", {"lead", "trail"}},
      {"a , b", " ,", {"a", "", "b"}},  // blanks merge, a comma after a blank does not
      {"", " ", {}},
      {"one", ",", {"one"}},
  };
  for (const auto& c : cases) {
    const TCharSet set = TCharSet::Of(c.delims);
    // Each row also checks that word 0 and the word one past the last are empty strings.
    EXPECT_EQ(WordCount(c.text, set), c.words.size()) << "'" << c.text << "'";
    for (size_t i = 0; i < c.words.size(); ++i)
      EXPECT_EQ(ExtractWord(static_cast<uint8_t>(i + 1), c.text, set), c.words[i])
          << "'" << c.text << "' word " << i + 1;
    EXPECT_EQ(ExtractWord(0, c.text, set), "");
    EXPECT_EQ(ExtractWord(static_cast<uint8_t>(c.words.size() + 1), c.text, set), "");
  }
  // 300 words are counted as 255, so the count stops at 255.
  std::string many;
  for (int i = 0; i < 300; ++i) many += "w ";
  EXPECT_EQ(WordCount(many, TCharSet::Of(" ")), 255);
}

// The line breaks at the last blank that lets the word before it fit the margin, and the rest
// starts at the next word. Extra blanks around the break go to neither part. A single word longer
// than the margin is cut at the margin, and pad fills the line with blanks up to the margin.
TEST(PLString, WordWrap) {
  const struct {
    const char* text;
    uint8_t margin;
    bool pad;
    const char* line;
    const char* rest;
  } cases[] = {
      {"short", 10, false, "short", ""},
      {"short", 10, true, "short     ", ""},
      {"hello world foo", 8, false, "hello", "world foo"},
      {"hello world foo", 8, true, "hello   ", "world foo"},
      {"hello world", 5, false, "hello", "world"},
      {"hello world", 6, false, "hello", "world"},
      {"abcdefghij", 4, false, "abcd", "efghij"},  // one word longer than the line
      {"ab   cdefghij", 6, false, "ab", "cdefghij"},
  };
  for (const auto& c : cases) {
    // Both outputs start as "old", so a call that leaves either one unset fails.
    std::string line = "old", rest = "old";
    WordWrap(c.text, line, rest, c.margin, c.pad);
    EXPECT_EQ(line, c.line) << c.text << " at " << int(c.margin);
    EXPECT_EQ(rest, c.rest) << c.text << " at " << int(c.margin);
  }
}

// ForceExtension and JustExtension look only after the last dot of the file name, never at a dot
// in a directory. JustPathname drops a trailing slash but keeps "/" for a file at the root.
// CleanPathName cuts each name to 8 characters and each extension to 3, and leaves "." and ".."
// alone.
TEST(PLString, FileNames) {
  EXPECT_EQ(ForceExtension("plxlink.ini", "bak"), "plxlink.bak");
  EXPECT_EQ(ForceExtension("/in.dir/packet", "bak"), "/in.dir/packet.bak");
  EXPECT_EQ(ForceExtension("NAME.", "PKT"), "NAME.PKT");
  EXPECT_EQ(ForceExtension("a.b.c", "x"), "a.b.x");

  EXPECT_EQ(JustExtension("x.pkt"), "pkt");
  EXPECT_EQ(JustExtension("/in.dir/packet"), "");
  EXPECT_EQ(JustExtension("arc.tar.gz"), "gz");
  EXPECT_EQ(JustExtension("NAME."), "");

  EXPECT_EQ(JustFilename("/var/in/x.pkt"), "x.pkt");
  EXPECT_EQ(JustFilename("/var/in/"), "");
  EXPECT_EQ(JustFilename("x.pkt"), "x.pkt");
  const std::string long_name(100, 'n');
  EXPECT_EQ(JustFilename("/var/" + long_name), long_name);

  EXPECT_EQ(JustPathname("/mail/in/x.pkt"), "/mail/in");
  EXPECT_EQ(JustPathname("/mail/in/"), "/mail/in");
  EXPECT_EQ(JustPathname("/x"), "/");
  EXPECT_EQ(JustPathname("a/b"), "a");
  EXPECT_EQ(JustPathname("x"), "");

  EXPECT_EQ(CleanPathName("/longdirectory/filename.text"), "/longdire/filename.tex");
  EXPECT_EQ(CleanPathName("./../a.b"), "./../a.b");
  EXPECT_EQ(CleanPathName("verylongname"), "verylong");

  EXPECT_EQ(FullPathName("/abs/x"), "/abs/x");
  std::string cwd = std::filesystem::current_path().string();
  // current_path may or may not end in '/', so one is added before joining the expected path.
  if (cwd.back() != '/') cwd += '/';
  EXPECT_EQ(FullPathName("rel/x"), cwd + "rel/x");
}

// Prints all four fields, the point included even when it is 0, so each row can pin every field.
std::string Str(const TNetAddr& a) {
  return std::to_string(a.Zone) + ":" + std::to_string(a.Net) + "/" + std::to_string(a.Node) + "." +
         std::to_string(a.Point);
}

TEST(PLString, AddrToAddrStrAndSameAddr) {
  // The point is written only when it is not 0.
  EXPECT_EQ(AddrToAddrStr({2, 240, 5, 0}), "2:240/5");
  EXPECT_EQ(AddrToAddrStr({2, 240, 5, 1}), "2:240/5.1");
  EXPECT_EQ(AddrToAddrStr({65535, 65535, 65535, 65535}), "65535:65535/65535.65535");
  EXPECT_EQ(AddrToAddrStr({}), "0:0/0");
  EXPECT_TRUE(SameAddr({2, 240, 5, 1}, {2, 240, 5, 1}));
  EXPECT_FALSE(SameAddr({2, 240, 5, 1}, {2, 240, 5, 0}));
  EXPECT_FALSE(SameAddr({1, 240, 5, 1}, {2, 240, 5, 1}));
}

// Fields missing from the text come from def, except the point, which becomes 0. A lone number is
// a node, and "2:240" reads 240 as the node. Text after a '@', blank or ';' is ignored. A bad
// field, or one above 65535 or below 0, keeps the target's old value and fails the call, while the
// fields after it are still read.
TEST(PLString, ParseAddrFillsFromDefault) {
  const TNetAddr def{2, 999, 1, 7};
  const struct {
    const char* text;
    bool ok;
    const char* addr;  // zone:net/node.point, 9s where A kept its value
  } cases[] = {
      {"2:240/5.1", true, "2:240/5.1"},
      {"240/5", true, "2:240/5.0"},
      {"5", true, "2:999/5.0"},
      {"2:240", true, "2:999/240.0"},
      {".3", true, "2:999/1.3"},
      {"2:240/", true, "2:240/1.0"},
      {"", true, "2:999/1.0"},
      {"2:240/5.x", true, "2:240/5.0"},  // a bad point is no point
      {"2:240/5@fidonet", true, "2:240/5.0"},
      {"  2:240/5 Sysop", true, "2:240/5.0"},
      {"2:240/5;x", true, "2:240/5.0"},
      {"2:24x/5", false, "2:9/5.0"},
      {"x:240/5", false, "9:240/5.0"},
      {"2:240/5y", false, "2:240/9.0"},
      // a field above 65535 (or below 0) makes the address invalid
      {"1:70000/1", false, "1:9/1.0"},
      {"65536:1/1", false, "9:1/1.0"},
      {"2:240/70000", false, "2:240/9.0"},
      {"2:240/5.70000", false, "2:240/5.9"},
      {"2:240/5.4294967297", false, "2:240/5.9"},  // too big for 32 bits is still a number
      {"2:240/5.99999999999 ", false, "2:240/5.9"},
      {"2:240/5.$1FFFFFFFF", false, "2:240/5.9"},
      {"2:4294967297/5", false, "2:9/5.0"},
      {"4294967298:1/5", false, "9:1/5.0"},
      {"2:240/4294967301", false, "2:240/9.0"},
      {"-1:1/1", false, "9:1/1.0"},
      {"65535:65535/65535.65535", true, "65535:65535/65535.65535"},
  };
  for (const auto& c : cases) {
    // The target starts as all 9s, so any field the parse leaves alone shows as 9 in the expected
    // text.
    TNetAddr a{9, 9, 9, 9};
    EXPECT_EQ(ParseAddr(c.text, def, a), c.ok) << c.text;
    EXPECT_EQ(Str(a), c.addr) << c.text;
  }
  TNetAddr same = def;  // the default and the target may be one record
  EXPECT_TRUE(ParseAddr("5", same, same));
  EXPECT_EQ(Str(same), "2:999/5.0");
}

// Unlike ParseAddr, a field the text lacks keeps the target's value, the point included. Text with
// no number at all, such as "fido" or "", leaves the target untouched and still succeeds.
TEST(PLString, AddrStrToAddrKeepsWhatItDoesNotFind) {
  const struct {
    const char* text;
    bool ok;
    const char* addr;
  } cases[] = {
      {"240/5", true, "1:240/5.1"},
      {"2:240/5.1@net", true, "2:240/5.1"},
      {"2:240/5.1 extra", true, "2:240/5.1"},
      {"  3:4/5  ", true, "3:4/5.1"},
      {"00002:240/5", true, "2:240/5.1"},
      {"2:240", true, "2:1/240.1"},  // the last group is the node
      {".7", true, "1:1/1.7"},
      {"fido", true, "1:1/1.1"},
      {"", true, "1:1/1.1"},
      {"2:240/5.x", true, "2:240/5.1"},
      // a field above 65535 makes the address invalid; the others are read
      {"123456:1/2", false, "1:1/2.1"},
      {"70000/5", false, "1:1/5.1"},
      {"2:240/5.65536", false, "2:240/5.1"},
      {"65535:65535/65535.65535", true, "65535:65535/65535.65535"},
  };
  for (const auto& c : cases) {
    TNetAddr a{1, 1, 1, 1};
    EXPECT_EQ(AddrStrToAddr(c.text, a), c.ok) << c.text;
    EXPECT_EQ(Str(a), c.addr) << c.text;
  }
}

TEST(PLString, SplitNonEmptyLeavesOutEmptyPieces) {
  using V = std::vector<std::string>;
  // Runs of the separator, and separators at either end, give no empty pieces, unlike the comma
  // rows of ExtractWord.
  EXPECT_EQ(SplitNonEmpty("", ' '), V{});
  EXPECT_EQ(SplitNonEmpty("   ", ' '), V{});
  EXPECT_EQ(SplitNonEmpty("a", ' '), V{"a"});
  EXPECT_EQ(SplitNonEmpty("  route  2:240/1 ", ' '), (V{"route", "2:240/1"}));
  EXPECT_EQ(SplitNonEmpty("one\n\ntwo\n", '\n'), (V{"one", "two"}));
}

}  // namespace
