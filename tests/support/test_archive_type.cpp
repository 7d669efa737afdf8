#include "support/archive_type.h"

#include <gtest/gtest.h>

#include "tests/common/testutil.h"

namespace {

using testutil::TempDir;
using testutil::WriteFile;

// A packet-like payload that every archiver compresses.
std::string Payload() {
  std::string s;
  for (int i = 0; i < 200; ++i) s += "AREA:FIDO.TEST line " + std::to_string(i % 7) + "\r";
  return s;
}

// Archives made by the real archivers are recognised as what they are.
TEST(ZiplibTest, DetectsArchivesOfRealArchivers) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "0000fff1.pkt", Payload()));
  struct Case {
    std::vector<std::string> argv;
    const char* archive;
    TArcType type;
  } cases[] = {
      {{"zip", "-q", "mail.zip", "0000fff1.pkt"}, "mail.zip", atZip},
      {{"arj", "a", "-y", "mail.arj", "0000fff1.pkt"}, "mail.arj", atArj},
      {{"lha", "a", "mail.lzh", "0000fff1.pkt"}, "mail.lzh", atLha},
      {{"arc", "a", "mail.arc", "0000fff1.pkt"}, "mail.arc", atArc},
  };
  for (const Case& c : cases) {
    auto made = testutil::Run(c.argv, dir.path());
    ASSERT_EQ(made.exit_code, 0) << c.argv[0] << ": " << made.output;
    EXPECT_EQ(DetectArcType(dir / c.archive), c.type) << c.archive;
    // Looked up without regard to case, like every name.
    std::string upper = c.archive;
    for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(DetectArcType(dir / upper), c.type) << upper;
  }
  EXPECT_EQ(DetectArcType(dir / "0000fff1.pkt"), atUnknown);
}

// Signatures of archivers that Debian does not ship, and the borders of each test.
TEST(ZiplibTest, DetectsHandMadeSignatures) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    TArcType type;
  } cases[] = {
      {"PK\x03\x04\x14\0\0\0"s, atZip},
      {"PK\x05\x06\0\0\0\0"s, atUnknown},  // an empty zip's end record
      {"PK\x03"s, atUnknown},              // fewer than 4 bytes
      {"\x60\xEA\x29\x00\x22"s, atArj},
      {"\x60\xEA\x53\x0B"s, atArj},      // header size 2899
      {"\x60\xEA\x54\x0B"s, atUnknown},  // 2900 is too big for a header
      {"\x21\x00-lh5-\x10\0"s, atLha},
      {"\x21\x00-lhd-"s, atLha},  // any method letter
      {"\x21\x00-lz5-\x10\0"s, atUnknown},
      {"\x21\x00-lh5"s, atUnknown},  // the closing "-" was not read
      {"\x1A\x08mail.pkt\0"s, atArc},
      {"\x1A\x02"s, atArc},
      {"\x1AH"s, atArc},     // two bytes: the third is no "P"
      {"\x1A"s, atUnknown},  // a lone 0x1A
      {"\x1AHP\x00\x01"s, atHyp},
      {"\x1AST\x00\x01"s, atHyp},
      {"\x1AHQ"s, atArc},
      {"ZOO 2.10 Archive.\x1A"s, atZoo},
      {"ZOO"s, atZoo},
      {"ZO\0"s, atUnknown},
      {"HLSQZ1"s, atSqz},
      {"HLSQ"s, atUnknown},
      {"Rar!\x1A\x07\x00\xCF\x90"s, atRar},
      {"Rar!\x1A\x07\x01\x00"s, atUnknown},  // the newer RAR format is not in the table
      {"Rar!\x1A\x07"s, atUnknown},
      {"UC2\x1A\x00"s, atUc2},
      {"UC2\x1B"s, atUnknown},
      {"SEEN-BY: 1/2"s, atUnknown},
  };
  TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    std::string name = dir / ("sig" + std::to_string(n++) + ".bin");
    ASSERT_TRUE(WriteFile(name, c.bytes));
    EXPECT_EQ(DetectArcType(name), c.type) << testing::PrintToString(c.bytes);
  }
}

TEST(ZiplibTest, UnreadableFilesAreUnknown) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "empty.zip", ""));
  EXPECT_EQ(DetectArcType(dir / "empty.zip"), atUnknown);
  EXPECT_EQ(DetectArcType(dir / "missing.zip"), atUnknown);
  EXPECT_EQ(DetectArcType(dir.path()), atUnknown);  // a directory
}

TEST(ZiplibTest, TypesLettersAndExtensions) {
  struct Row {
    TArcType type;
    const char* ext;
    char letter;
  } rows[] = {
      {atUnknown, "", ' '}, {atZip, "ZIP", 'Z'}, {atArj, "ARJ", 'J'}, {atArc, "ARC", 'A'},
      {atLha, "LHA", 'L'},  {atLzh, "LZH", 'L'}, {atRar, "RAR", 'R'}, {atSqz, "SQZ", 'S'},
      {atUc2, "UC2", 'U'},  {atHyp, "HYP", 'H'}, {atZoo, "ZOO", 'O'},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ArcExtOfType(r.type), r.ext) << int{r.type};
    EXPECT_EQ(ArcLetterOfType(r.type), r.letter) << int{r.type};
    if (r.type != atUnknown) {
      EXPECT_EQ(ArcTypeOfExt(r.ext), r.type) << r.ext;
    }
    if (r.type != atUnknown && r.type != atLzh) {
      EXPECT_EQ(ArcTypeOfLetter(r.letter), r.type) << r.letter;
      EXPECT_EQ(ArcExtOfLetter(r.letter), r.ext) << r.letter;
    }
  }
  EXPECT_EQ(ArcTypeOfLetter('L'), atLha);
  EXPECT_EQ(ArcExtOfLetter('L'), "LHA");
  EXPECT_EQ(ArcLetterOfType(static_cast<TArcType>(5)), 'L');
  EXPECT_EQ(ArcTypeOfExt("zip"), atZip);
  EXPECT_EQ(ArcTypeOfExt("lzh"), atLzh);
  EXPECT_EQ(ArcTypeOfExt(".ZIP"), atUnknown);
  EXPECT_EQ(ArcTypeOfExt(""), atUnknown);
  for (char c : {'z', 'X', ' ', '\0'}) {
    EXPECT_EQ(ArcTypeOfLetter(c), atUnknown) << int{c};
    EXPECT_EQ(ArcExtOfLetter(c), "") << int{c};
  }
  for (int t : {11, 200, 255}) {
    EXPECT_EQ(ArcExtOfType(static_cast<TArcType>(t)), "") << t;
    EXPECT_EQ(ArcLetterOfType(static_cast<TArcType>(t)), ' ') << t;
  }
}

}  // namespace
