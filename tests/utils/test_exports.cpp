// The library as a C program binds it: loaded by file name, every routine found by
// its ordinal, short strings in and out.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "utils/exports.h"

namespace {

// The fixture loads the built library by path with every symbol resolved at load time, then finds
// its lookup function, which turns an ordinal into a routine's address.
class Pllib32 : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(PELLIX_BINARY_DIR "/utils/libpllib32.so", RTLD_NOW);
    ASSERT_NE(handle_, nullptr) << dlerror();
    ordinal_ = reinterpret_cast<void* (*)(unsigned)>(dlsym(handle_, "pllib32_ordinal"));
    ASSERT_NE(ordinal_, nullptr);
  }
  void TearDown() override {
    if (handle_) dlclose(handle_);
  }

  // The address is cast to the function type the test states; calling through a wrong type is
  // undefined, so each type given to At follows the export table.
  template <typename F>
  F* At(unsigned ordinal) {
    return reinterpret_cast<F*>(ordinal_(ordinal));
  }

  void* handle_ = nullptr;
  void* (*ordinal_)(unsigned) = nullptr;
};

// A short string: length byte, then the text.
std::string Short(const std::string& s) {
  // For example, "ab" becomes three bytes, the length 2 followed by "ab".
  return std::string(1, static_cast<char>(s.size())) + s;
}
const unsigned char* In(const std::string& s) {
  // This only views the string's bytes, so the string has to outlive the call.
  return reinterpret_cast<const unsigned char*>(s.data());
}

// 256 bytes holds a length byte plus up to 255 characters; filling with 0xAA makes a routine that
// writes nothing read back as a wrong text.
struct Buffer {
  unsigned char bytes[256];
  Buffer() { std::memset(bytes, 0xAA, sizeof bytes); }
  std::string text() const {
    // The first byte is read as the text's length.
    return std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]);
  }
};

// Every named export has to resolve to the same address through its ordinal, and every unlisted
// number from 0 to 69, like ~0u, has to give null.
TEST_F(Pllib32, OrdinalsMatchTheExportTable) {
  const struct {
    unsigned ordinal;
    const char* name;
  } table[] = {
      {1, "HexB"},
      {2, "HexW"},
      {3, "HexL"},
      {5, "Str2Byte"},
      {6, "Str2Int"},
      {7, "Str2Word"},
      {8, "Str2Long"},
      {9, "str2DWord"},
      {10, "Str2Real"},
      {11, "HexStr2Long"},
      {12, "Long2Str"},
      {13, "Real2Str"},
      {14, "Form"},
      {15, "ByteFlag2Str"},
      {16, "Str2ByteFlag"},
      {17, "AZ2Str"},
      {18, "Str2Az"},
      {20, "StUpcase"},
      {21, "LoCase"},
      {22, "StLocase"},
      {23, "CharStr"},
      {24, "PadCh"},
      {25, "Pad"},
      {26, "LeftPadCh"},
      {27, "LeftPad"},
      {29, "TrimTrail"},
      {30, "Trim"},
      {35, "Center"},
      {36, "WordCount"},
      {37, "ExtractWord"},
      {38, "WordWrap"},
      {40, "ForceExtension"},
      {41, "JustFilename"},
      {42, "JustExtension"},
      {43, "JustPathname"},
      {44, "CleanPathName"},
      {45, "FullPathName"},
      {46, "StrCRC"},
      {47, "AddrStrToAddr"},
      {48, "AddrToAddrStr"},
      {49, "SameAddr"},
      {50, "ParseAddr"},
      {51, "UpdCrc32"},
      {52, "jcrc32"},
      {53, "plgetdllversion"},
      {54, "GetActDateTime16"},
      {55, "GetActWeekDay"},
      {56, "Today"},
      {57, "SecOfDay"},
      {58, "DMYtoDate"},
      {59, "DateToDMY"},
      {60, "DTToUnixDate"},
      {61, "UnixToDt"},
      {62, "DateToString"},
      {63, "DateStringToDate"},
      {64, "FormattedDate"},
  };
  // The count keeps an entry from being lost from the table without notice.
  EXPECT_EQ(std::size(table), 56u);
  // The flags cover 0 to 69, past the highest ordinal, 64.
  bool assigned[70] = {};
  for (const auto& e : table) {
    void* sym = dlsym(handle_, e.name);
    ASSERT_NE(sym, nullptr) << e.name;
    EXPECT_EQ(ordinal_(e.ordinal), sym) << e.ordinal << " " << e.name;
    assigned[e.ordinal] = true;
  }
  for (unsigned n = 0; n < 70; ++n) {
    if (!assigned[n]) {
      EXPECT_EQ(ordinal_(n), nullptr) << n;
    }
  }
  EXPECT_EQ(ordinal_(~0u), nullptr);
}

TEST_F(Pllib32, CallsThroughTheCInterface) {
  // Ordinal 53 reports the version, 103.
  EXPECT_EQ(At<int32_t()>(53)(), 103);

  int32_t i = 0;
  const std::string s = Short("12abc");
  // Str2Int returns 1 and writes the number read from the leading digits; on "abc" it returns 0
  // and leaves i at 12.
  EXPECT_EQ(At<uint8_t(const unsigned char*, int32_t*)>(6)(In(s), &i), 1);
  EXPECT_EQ(i, 12);
  const std::string bad = Short("abc");
  EXPECT_EQ(At<uint8_t(const unsigned char*, int32_t*)>(6)(In(bad), &i), 0);
  EXPECT_EQ(i, 12);

  Buffer up;
  const std::string lower = Short("area.tag\x84");
  // Only the ASCII letters are upper-cased; the byte 0x84 stays.
  At<void(const unsigned char*, unsigned char*)>(20)(In(lower), up.bytes);
  EXPECT_EQ(up.text(), "AREA.TAG\x84");

  // A string result is cut to 255 characters.
  Buffer padded;
  const std::string ab = Short("ab");
  // Padding "ab" to 255 with '.' gives 253 dots, the most a short string holds.
  At<void(const unsigned char*, char, uint8_t, unsigned char*)>(24)(In(ab), '.', 255, padded.bytes);
  EXPECT_EQ(padded.text(), "ab" + std::string(253, '.'));

  TNetAddr a{1, 1, 1, 1};
  const std::string addr = Short("2:240/5.1@fidonet");
  // The domain is accepted when parsing but is not written back out, and a net of 70000 is
  // refused.
  EXPECT_EQ(At<uint8_t(const unsigned char*, TNetAddr*)>(47)(In(addr), &a), 1);
  Buffer text;
  At<void(const TNetAddr*, unsigned char*)>(48)(&a, text.bytes);
  EXPECT_EQ(text.text(), "2:240/5.1");
  const std::string too_big = Short("2:70000/5");
  EXPECT_EQ(At<uint8_t(const unsigned char*, TNetAddr*)>(47)(In(too_big), &a), 0);

  const TCharSet comma = TCharSet::Of(",");
  const std::string words = Short("a,,b");
  // The empty word between the two commas counts, giving 3.
  EXPECT_EQ(At<uint8_t(const unsigned char*, const TCharSet*)>(36)(In(words), &comma), 3);

  // Records and extended reals pass as the table says.
  long double r = 0;
  const std::string real = Short("-2.5");
  // The real comes back through a long double pointer, and Form takes its value as a long double
  // argument.
  EXPECT_EQ(At<uint8_t(const unsigned char*, long double*)>(10)(In(real), &r), 1);
  EXPECT_EQ(r, -2.5L);
  Buffer form;
  const std::string mask = Short("#,###.##");
  At<void(const unsigned char*, long double, unsigned char*)>(14)(In(mask), 1234.5L, form.bytes);
  // The mask gives thousands separators and two decimals: 1234.5 becomes "1,234.50".
  EXPECT_EQ(form.text(), "1,234.50");
  const TDateTime16 dt{2038, 1, 19, 3, 14, 8};
  EXPECT_EQ(At<uint32_t(const TDateTime16*)>(60)(&dt), 2147483648u);
  uint16_t d, m, y;
  At<void(TDayNumber, uint16_t*, uint16_t*, uint16_t*)>(59)(
      At<TDayNumber(int32_t, int32_t, int32_t)>(58)(24, 12, 1999), &d, &m, &y);
  // Packing day, month and year as d*1000000 + m*10000 + y lets one comparison check all three:
  // 24, 12, 1999 gives 24121999.
  EXPECT_EQ(d * 1000000 + m * 10000 + y, 24121999);

  const uint8_t abc[] = {'A', 'B', 'C'};
  // The CRC of "ABC" equals StrCRC of "abc" because StrCRC folds ASCII letters to upper case.
  EXPECT_EQ(At<uint32_t(const uint8_t*, uint16_t, uint32_t)>(52)(abc, 3, 0xFFFFFFFFu), 0x5C7CFCB7u);
  const std::string key = Short("abc");
  EXPECT_EQ(At<uint32_t(const unsigned char*)>(46)(In(key)), 0x5C7CFCB7u);
}

// The routines with more than one argument, each called once with the argument
// order and forms of the export table, so that a swapped argument shows.
TEST_F(Pllib32, MultiArgumentRoutinesTakeTheirArgumentsInTableOrder) {
  using StrOut = unsigned char*;
  const std::string ab = Short("ab");
  Buffer out;

  // Value, width 6 and 2 decimals give "  3.14", right-aligned.
  At<void(long double, uint8_t, uint8_t, StrOut)>(13)(3.14159L, 6, 2, out.bytes);
  EXPECT_EQ(out.text(), "  3.14");
  const char az[] = {'x', 'y', 'z', '\0', 'w'};
  // AZ2Str reads at most 2 bytes of the C text.
  At<void(const void*, uint8_t, StrOut)>(17)(az, 2, out.bytes);
  EXPECT_EQ(out.text(), "xy");
  char c_text[4] = {'#', '#', '#', '#'};
  const std::string ten = Short("0123456789");
  // Str2Az writes 3 bytes, two characters and a terminating zero, so the fourth byte keeps its
  // '#'.
  At<void(const unsigned char*, uint8_t, void*)>(18)(In(ten), 3, c_text);
  EXPECT_EQ(std::string(c_text, 4), std::string("01\0#", 4));
  At<void(char, uint8_t, StrOut)>(23)('*', 3, out.bytes);
  EXPECT_EQ(out.text(), "***");
  // Pad fills on the right, LeftPadCh and LeftPad on the left, and Center puts the odd space on
  // the right (" ab  ").
  At<void(const unsigned char*, uint8_t, StrOut)>(25)(In(ab), 4, out.bytes);
  EXPECT_EQ(out.text(), "ab  ");
  At<void(const unsigned char*, char, uint8_t, StrOut)>(26)(In(ab), '0', 4, out.bytes);
  EXPECT_EQ(out.text(), "00ab");
  At<void(const unsigned char*, uint8_t, StrOut)>(27)(In(ab), 3, out.bytes);
  EXPECT_EQ(out.text(), " ab");
  At<void(const unsigned char*, uint8_t, StrOut)>(35)(In(ab), 5, out.bytes);
  EXPECT_EQ(out.text(), " ab  ");
  const TCharSet comma = TCharSet::Of(",");
  const std::string words = Short("one,two,three");
  // Words are counted from 1, so word 2 between commas is "two".
  At<void(uint8_t, const unsigned char*, const TCharSet*, StrOut)>(37)(2, In(words), &comma,
                                                                       out.bytes);
  EXPECT_EQ(out.text(), "two");
  const std::string name = Short("plxlink.ini"), ext = Short("bak");
  // The new extension replaces the old one.
  At<void(const unsigned char*, const unsigned char*, StrOut)>(40)(In(name), In(ext), out.bytes);
  EXPECT_EQ(out.text(), "plxlink.bak");

  const TNetAddr a{2, 240, 5, 1}, b{2, 240, 5, 0};
  // All four parts are compared; the point alone differs, so the result is 0.
  EXPECT_EQ(At<uint8_t(const TNetAddr*, const TNetAddr*)>(49)(&a, &a), 1);
  EXPECT_EQ(At<uint8_t(const TNetAddr*, const TNetAddr*)>(49)(&a, &b), 0);
  TNetAddr parsed{9, 9, 9, 9};
  const std::string node = Short("5");
  // A bare node number takes zone and net from the default address a and sets the point to 0.
  EXPECT_EQ(
      At<uint8_t(const unsigned char*, const TNetAddr*, TNetAddr*)>(50)(In(node), &a, &parsed), 1);
  EXPECT_EQ(parsed, (TNetAddr{2, 240, 5, 0}));
  EXPECT_EQ(At<uint32_t(uint8_t, uint32_t)>(51)('A', 0xFFFFFFFFu), 0x2C266174u);

  TDateTime16 dt{};
  // The largest unsigned value gives the last second of the range, on 7 February 2106.
  At<void(uint32_t, TDateTime16*)>(61)(4294967295u, &dt);
  EXPECT_EQ(dt, (TDateTime16{2106, 2, 7, 6, 28, 15}));
  const std::string picture = Short("dd-nnn-yyyy hh:ii");
  // Lower-case fields work as well, and "yyyy" writes all four digits.
  At<void(const TDateTime16*, const unsigned char*, StrOut)>(64)(&dt, In(picture), out.bytes);
  EXPECT_EQ(out.text(), "07-Feb-2106 06:28");
  const std::string date = Short("05.03.01");
  // Parsing and formatting round-trip "05.03.01" through the day number for 5 March 2001.
  const TDayNumber day = At<TDayNumber(const unsigned char*)>(63)(In(date));
  EXPECT_EQ(day, DMYtoDate(5, 3, 2001));
  At<void(TDayNumber, StrOut)>(62)(day, out.bytes);
  EXPECT_EQ(out.text(), "05.03.01");
  TDateTime16 now{};
  At<void(TDateTime16*)>(54)(&now);
  // The reading the routine returns has to be the same as the one it stored in ClockRec.DT.
  EXPECT_EQ(now, ClockRec.DT);  // the reading it has just taken
  EXPECT_NE(DMYtoDate(now.Day, now.Month, now.Year), InvalidDate);
}

TEST_F(Pllib32, WordWrapStaysInsideTheCallersBuffers) {
  // Buffers of 11 and 6 bytes: highest indexes 10 and 5.
  auto* wrap = At<void(const unsigned char*, unsigned char*, int32_t, unsigned char*, int32_t,
                       uint8_t, uint8_t)>(38);
  unsigned char line[11], rest[6];
  const std::string s = Short("hello world and more words");
  // Each buffer is one byte longer than its highest index, leaving room for the length byte; the
  // line is cut to 10 characters and the rest to 5.
  wrap(In(s), line, 10, rest, 5, 11, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(line + 1), line[0]), "hello worl");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rest + 1), rest[0]), "and m");
}

}  // namespace
