#include "utils/crc32.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/common/testutil.h"

namespace {

// Texts with letters of both cases, CP437 bytes above 127 and control bytes.
const std::vector<std::string> kTexts = {
    "",
    "a",
    "abc",
    "ABC",
    "The quick brown fox jumps over the lazy dog",
    "comp.lang.c++",
    std::string("R\x84tsel \x94l \x81"
                "ber \x8E\x99\x9A"),
    std::string("\x00\x01\x7f\x80\xfe\xff", 6),
    std::string(300, 'z'),
};

std::string ToHex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

// zlib's CRC-32 per text, complemented: first over the bytes as they are, then over
// the bytes with the ASCII letters upper-cased (Python's bytes.upper touches no other
// byte).
struct Expected {
  std::vector<uint32_t> plain, upper;
};

Expected FromPython() {
  std::vector<std::string> argv = {
      "python3", "-c",
      "import sys, zlib\n"
      "for h in sys.argv[1:]:\n"
      "    b = bytes.fromhex(h)\n"
      "    print(zlib.crc32(b) ^ 0xFFFFFFFF, zlib.crc32(b[:255].upper()) ^ 0xFFFFFFFF)\n"};
  for (const auto& t : kTexts) argv.push_back(ToHex(t));
  testutil::RunResult r = testutil::Run(argv);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  Expected e;
  std::istringstream in(r.output);
  uint32_t plain, upper;
  while (in >> plain >> upper) {
    e.plain.push_back(plain);
    e.upper.push_back(upper);
  }
  return e;
}

TEST(Crc32, MatchesComplementOfZlib) {
  const Expected e = FromPython();
  ASSERT_EQ(e.plain.size(), kTexts.size());
  for (size_t i = 0; i < kTexts.size(); ++i) {
    const std::string& t = kTexts[i];
    SCOPED_TRACE("text " + std::to_string(i));
    EXPECT_EQ(jcrc32(t.data(), t.size(), 0xFFFFFFFFu), e.plain[i]);
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : t) crc = UpdCrc32(c, crc);
    EXPECT_EQ(crc, e.plain[i]);
    // StrCRC reads the text as a short string: only its first 255 bytes count.
    EXPECT_EQ(StrCRC(t), e.upper[i]);
  }
}

TEST(Crc32, KnownValuesAndCaseFolding) {
  EXPECT_EQ(StrCRC("abc"), 0x5C7CFCB7u);
  EXPECT_EQ(StrCRC("ABC"), 0x5C7CFCB7u);
  EXPECT_EQ(jcrc32("ABC", 3, 0xFFFFFFFFu), 0x5C7CFCB7u);
  EXPECT_EQ(StrCRC(""), 0xFFFFFFFFu);
  // Only a..z fold: CP437 letters above 127 and the bytes next to the ASCII
  // letters keep their identity.
  EXPECT_NE(StrCRC("\x84"), StrCRC("\x8E"));
  EXPECT_NE(StrCRC("@"), StrCRC("`"));
  EXPECT_NE(StrCRC("["), StrCRC("{"));
}

// Whole runs of eight bytes go in at once: every length and every start
// within a run gives what byte after byte gives.
TEST(Crc32, AnyLengthAndStartAsByteAfterByte) {
  std::string bytes;
  for (int i = 0; i < 96; ++i) bytes += static_cast<char>(i * 37 + 11);
  for (size_t start = 0; start < 8; ++start) {
    for (size_t len = 0; start + len <= bytes.size(); ++len) {
      uint32_t crc = 0x89ABCDEFu;
      for (size_t i = 0; i < len; ++i) crc = UpdCrc32(static_cast<uint8_t>(bytes[start + i]), crc);
      ASSERT_EQ(jcrc32(bytes.data() + start, len, 0x89ABCDEFu), crc)
          << "start " << start << ", length " << len;
    }
  }
}

TEST(Crc32, RegisterCarriesAcrossCalls) {
  const std::string t = "Pellix duplicate key";
  const uint32_t whole = jcrc32(t.data(), t.size(), 0xFFFFFFFFu);
  const uint32_t half = jcrc32(t.data(), 7, 0xFFFFFFFFu);
  EXPECT_EQ(jcrc32(t.data() + 7, t.size() - 7, half), whole);
  EXPECT_EQ(jcrc32(t.data(), 0, 0x12345678u), 0x12345678u);
}

}  // namespace
