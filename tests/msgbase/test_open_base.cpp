/*
 * Tests for the letter-keyed functions that make, open, create and dispose message bases. A base
 * made from a letter in either case reports the upper-case letter as its BaseType. An unknown
 * letter yields null and one log line with detail 4, while an empty path yields null without
 * logging. OpenOrCreateMsgBase builds missing folders and packet files before opening them, and
 * CloseMsgBase and DisposeMsgBase null the caller's pointer on success.
 */
#include "msgbase/open_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/file_helpers.h"
#include "msgbase/packet.h"
#include "tests/common/testutil.h"
#include "tests/msgbase/msg_testutil.h"
#include "utils/strings.h"

namespace {

using msgtest::MsgOutCapture;

TEST(OpenByLetter, EachLetterInEitherCaseMakesItsFormat) {
  // The eight accepted letters, each in both cases.
  for (char letter :
       {'E', 'H', 'J', 'K', 'L', 'N', 'R', 'S', 'e', 'h', 'j', 'k', 'l', 'n', 'r', 's'}) {
    SCOPED_TRACE(letter);
    TAbsMsgBase* base = NewMsgBase(letter, "/mail/base");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(std::string(1, base->BaseType()), StUpcase(std::string(1, letter)));
    // starts_with rather than equality, because a folder base may get a trailing "/".
    EXPECT_TRUE(base->Path.starts_with("/mail/base")) << base->Path;  // a folder gets its "/"
    EXPECT_TRUE(DisposeMsgBase(base));
    EXPECT_EQ(base, nullptr);
  }
}

TEST(OpenByLetter, UnknownLetterIsReportedOnce) {
  MsgOutCapture log;
  EXPECT_EQ(NewMsgBase('P', "/mail/pass"), nullptr);
  // OpenMsgBase logs the letter as it was passed, lower case included.
  EXPECT_EQ(OpenMsgBase('p', "/mail/pass", 0), nullptr);
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"-1 unknown area basetyp =P with path /mail/pass",
                                      "-1 unknown area basetyp =p with path /mail/pass"}));
  EXPECT_EQ(log.details, (std::vector<uint16_t>{4, 4}));
}

TEST(OpenByLetter, EmptyPathGivesNothing) {
  MsgOutCapture log;
  EXPECT_EQ(NewMsgBase('K', ""), nullptr);
  EXPECT_EQ(NewMsgBase('P', ""), nullptr);
  // The empty path is checked first, so even the unknown 'P' logs nothing.
  EXPECT_TRUE(log.lines.empty());
}

TEST(OpenByLetter, OpenFailsSilentlyForAMissingBase) {
  testutil::TempDir tmp;
  EXPECT_EQ(OpenMsgBase('K', tmp / "missing.pkt", 0), nullptr);
}

TEST(OpenByLetter, OpenOrCreateCreatesThenOpens) {
  testutil::TempDir tmp;
  const std::string path = tmp / "out/new.pkt";
  TAbsMsgBase* base = OpenOrCreateMsgBase('K', path, 0);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->GetMsgCount(), 0);
  EXPECT_TRUE(CloseMsgBase(base));
  EXPECT_EQ(base, nullptr);
  EXPECT_EQ(SizeOfFile(path), 60);  // header and end marker

  // On the existing file this opens rather than creates, and the unchanged size shows that closing
  // added no second end marker.
  base = OpenOrCreateMsgBase('k', path, 0);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(static_cast<TPktMsgBase*>(base)->IsOpen, 1);
  EXPECT_TRUE(CloseMsgBase(base));
  EXPECT_EQ(SizeOfFile(path), 60);  // opened, nothing owed
}

TEST(OpenByLetter, OpenOrCreateMakesAMissingMsgFolder) {
  testutil::TempDir tmp;
  const std::string dir = tmp / "a/b/netmail/";
  TAbsMsgBase* base = OpenOrCreateMsgBase('n', dir, 0);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->BaseType(), 'N');
  EXPECT_TRUE(DirExists(dir));
  EXPECT_EQ(base->GetMsgCount(), 0);
  EXPECT_TRUE(CloseMsgBase(base));

  testutil::WriteFile(tmp / "file", "x");
  // A regular file in the path blocks making the folder, so null comes back.
  EXPECT_EQ(OpenOrCreateMsgBase('N', tmp / "file/netmail/", 0), nullptr);
}

TEST(OpenByLetter, OpenOrCreateGivesNothingWhenCreationFails) {
  testutil::TempDir tmp;
  testutil::WriteFile(tmp / "file", "x");
  EXPECT_EQ(OpenOrCreateMsgBase('K', tmp / "file/sub/new.pkt", 0), nullptr);
}

TEST(OpenByLetter, CloseOfNothingIsFalse) {
  TAbsMsgBase* base = nullptr;
  EXPECT_FALSE(CloseMsgBase(base));
}

}  // namespace
