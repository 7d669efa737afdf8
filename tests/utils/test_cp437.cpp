// CP437 to UTF-8, checked byte for byte against the C library's iconv.
#include "utils/cp437.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/common/testutil.h"

namespace {

TEST(Cp437, AsciiStaysAndKnownLettersConvert) {
  EXPECT_EQ(Cp437ToUtf8("Hello, 2:240/1"), "Hello, 2:240/1");
  EXPECT_EQ(Cp437ToUtf8("J\x81rgen Gr\xE1\x65"), "J\xC3\xBCrgen Gr\xC3\x9F\x65");
  EXPECT_EQ(Cp437ToUtf8("\xC9\xCD\xBB"), "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97");
}

TEST(Cp437, EveryHighByteAsIconvReadsIt) {
  ASSERT_TRUE(testutil::HaveProgram("iconv"));
  testutil::TempDir dir;
  std::string high;
  for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
  ASSERT_TRUE(testutil::WriteFile(dir / "in.txt", high));
  testutil::RunResult r = testutil::Run({"iconv", "-f", "CP437", "-t", "UTF-8", dir / "in.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(Cp437ToUtf8(high), r.output);
}

}  // namespace
