// CP437 to UTF-8, checked byte for byte against the C library's iconv.
#include "utils/cp437.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/common/testutil.h"

namespace {

TEST(Cp437, AsciiStaysAndKnownLettersConvert) {
  // ASCII passes through unchanged, while high bytes become multi-byte UTF-8 sequences.
  EXPECT_EQ(Cp437ToUtf8("Hello, 2:240/1"), "Hello, 2:240/1");
  EXPECT_EQ(Cp437ToUtf8("J\x81rgen Gr\xE1\x65"), "J\xC3\xBCrgen Gr\xC3\x9F\x65");
  EXPECT_EQ(Cp437ToUtf8("\xC9\xCD\xBB"), "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97");
}

TEST(Cp437, EveryHighByteAsIconvReadsIt) {
  // This test needs the iconv program; it converts all 128 high bytes in one file and compares the
  // whole output with Cp437ToUtf8 over the same bytes.
  ASSERT_TRUE(testutil::HaveProgram("iconv"));
  testutil::TempDir dir;
  std::string high;
  for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
  ASSERT_TRUE(testutil::WriteFile(dir / "in.txt", high));
  testutil::RunResult r = testutil::Run({"iconv", "-f", "CP437", "-t", "UTF-8", dir / "in.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(Cp437ToUtf8(high), r.output);
}

TEST(Cp437, EveryByteComesBackFromItsCharacter) {
  for (int b = 0; b <= 0xFF; ++b) {
    std::string utf8 = Cp437ToUtf8(std::string(1, static_cast<char>(b)));
    // The one-, two- and three-byte forms are decoded from their lead bits, and each code point
    // has to map back to its own byte, so the table is one-to-one over all 256 bytes.
    char32_t c = 0;
    // Decode the one UTF-8 sequence back to its code point.
    auto u = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(utf8[i])); };
    if (utf8.size() == 1) c = u(0);
    if (utf8.size() == 2) c = ((u(0) & 0x1F) << 6) | (u(1) & 0x3F);
    if (utf8.size() == 3) c = ((u(0) & 0x0F) << 12) | ((u(1) & 0x3F) << 6) | (u(2) & 0x3F);
    char back = 0;
    ASSERT_TRUE(UnicodeToCp437(c, back)) << b;
    EXPECT_EQ(static_cast<unsigned char>(back), b);
  }
}

TEST(Cp437, CharactersOutsideTheTableAreRefused) {
  // A refusal returns false and leaves the output byte as it was, here 'x'; the cases include a
  // code point above the Basic Multilingual Plane.
  for (char32_t c : {U'\u20AC', U'\u00E3', U'\u4E2D', U'\U0001F600', U'\u00A4'}) {
    char b = 'x';
    EXPECT_FALSE(UnicodeToCp437(c, b)) << static_cast<uint32_t>(c);
    EXPECT_EQ(b, 'x');
  }
}

}  // namespace
