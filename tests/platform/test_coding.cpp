/*
 * Tests the little-endian Put functions and the bounds-checked Reader that reads their output
 * back. Text fields are cut to their room: a padded field keeps a closing NUL unless told not to,
 * and a short string has a length byte of at most 255. A Reader failure is lasting: once a read
 * would pass the end or meets a damaged length, ok() turns false, nothing more is left to read,
 * and every later read fails. ExactShortString refuses a length byte larger than its field, where
 * ShortString cuts it to fit.
 */
#include "platform/coding.h"

#include <gtest/gtest.h>

#include <string>

namespace coding {
namespace {

using namespace std::string_literals;

TEST(CodingTest, WritesLittleEndianAndReadsItBack) {
  std::string buf;
  PutFixed8(&buf, 0xAB);
  PutFixed16(&buf, 0x1234);
  PutFixed32(&buf, 0xDEADBEEF);
  // Each value's bytes come low byte first, so 0x1234 is written as 34 12.
  EXPECT_EQ(buf, "\xAB\x34\x12\xEF\xBE\xAD\xDE"s);

  Reader r(buf);
  uint8_t b = 0;
  int16_t s = 0;
  int32_t l = 0;
  EXPECT_TRUE(r.U8(&b) && r.I16(&s) && r.I32(&l));
  EXPECT_EQ(b, 0xAB);
  EXPECT_EQ(s, 0x1234);
  EXPECT_EQ(static_cast<uint32_t>(l), 0xDEADBEEFu);
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_TRUE(r.ok());
}

TEST(CodingTest, TextFieldsAreCutToTheirRoom) {
  std::string buf;
  PutPadded(&buf, "ABCDEF", 4);                      // keeps a NUL: three bytes of text
  PutPadded(&buf, "ABCDEF", 4, false);               // fills the field
  PutShortString(&buf, "Sysop Name", 5);             // cut to the capacity
  PutShortString(&buf, std::string(300, 'x'), 300);  // a length byte holds 255 at most
  // The field sizes are 4, 4, 1 + 5 for the cut short string, and 1 + 300 for the 300-byte field.
  ASSERT_EQ(buf.size(), 4u + 4u + 6u + 301u);
  EXPECT_EQ(buf.substr(0, 14), "ABC\0ABCD\x05Sysop"s);
  EXPECT_EQ(static_cast<unsigned char>(buf[14]), 255);
  // After 255 x's, the remaining 300 - 255 = 45 bytes of the field are zero padding.
  EXPECT_EQ(buf.substr(15 + 255), std::string(45, '\0'));

  Reader r(buf);
  std::string a, b, c, d;
  EXPECT_TRUE(r.Padded(4, &a) && r.Padded(4, &b) && r.ShortString(5, &c) && r.ShortString(300, &d));
  EXPECT_EQ(a, "ABC");
  EXPECT_EQ(b, "ABCD");
  EXPECT_EQ(c, "Sysop");
  EXPECT_EQ(d, std::string(255, 'x'));
}

TEST(CodingTest, DamagedLengthByteIsCutOrRefused) {
  std::string field =
      "\x09"
      "abc"s;  // claims nine bytes in a field of three
  std::string text;
  Reader lenient(field);
  // The lenient read cuts the claimed nine bytes down to the three the field holds.
  EXPECT_TRUE(lenient.ShortString(3, &text));
  EXPECT_EQ(text, "abc");
  Reader strict(field);
  // The strict read refuses the same bytes and leaves the reader failed.
  EXPECT_FALSE(strict.ExactShortString(3, &text));
  EXPECT_FALSE(strict.ok());
}

TEST(CodingTest, NoReadPassesTheEnd) {
  const std::string three = "\x01\x02\x03"s;
  std::string text;
  uint16_t u16 = 0;
  uint32_t u32 = 0xFFFFFFFF;
  struct Case {
    const char* what;
    bool (*read)(Reader&);
  } cases[] = {
      {"U32",
       [](Reader& r) {
         uint32_t v;
         return r.U32(&v);
       }},
      {"Skip", [](Reader& r) { return r.Skip(4); }},
      {"Bytes",
       [](Reader& r) {
         std::string s;
         return r.Bytes(4, &s);
       }},
      {"Padded",
       [](Reader& r) {
         std::string s;
         return r.Padded(4, &s);
       }},
      {"ShortString",
       [](Reader& r) {
         std::string s;
         return r.ShortString(3, &s);
       }},
  };
  // Each case needs four bytes from a three-byte buffer; ShortString(3) needs a length byte plus
  // three. Every failure must also leave nothing to read.
  for (const Case& c : cases) {
    Reader r(three);
    EXPECT_FALSE(c.read(r)) << c.what;
    EXPECT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.remaining(), 0u) << c.what;
  }
  // After one failure every later read fails too, even one that would fit.
  Reader r(three);
  EXPECT_FALSE(r.U32(&u32));
  EXPECT_EQ(u32, 0xFFFFFFFFu);  // left untouched
  EXPECT_FALSE(r.U16(&u16));
  EXPECT_FALSE(r.Bytes(1, &text));
  // Exactly to the end is fine.
  Reader exact(three);
  EXPECT_TRUE(exact.Skip(1) && exact.U16(&u16));
  // After skipping 01, the bytes 02 03 read as 0x0302.
  EXPECT_EQ(u16, 0x0302);
  EXPECT_TRUE(exact.ok());
}

}  // namespace
}  // namespace coding
