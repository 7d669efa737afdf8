/*
 * Tests the functions that make, open and close a message base chosen by a type letter, including
 * what they report on bad input. Each call hands back a base pointer or nullptr, and the close and
 * dispose calls clear the caller's pointer. MsgOutCapture swaps the global MsgOut report hook for
 * one that records each report as "level text /detail", so a test can check exactly which reports
 * were made and in what order.
 */
#include "msgbase/vkOpen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/PLDos.h"
#include "msgbase/vkpktmsg.h"
#include "tests/common/testutil.h"

namespace {

// Swaps in the recorder on construction and puts the previous MsgOut back on destruction, so other
// tests keep their own hook.
class MsgOutCapture {
 public:
  MsgOutCapture() : saved_(MsgOut) {
    MsgOut = [this](int16_t level, std::string_view text, uint16_t detail) {
      lines.push_back(std::to_string(level) + " " + std::string(text) + " /" +
                      std::to_string(detail));
    };
  }
  ~MsgOutCapture() { MsgOut = saved_; }
  std::vector<std::string> lines;

 private:
  TMsgOutProc saved_;
};

TEST(OpenByLetter, PacketLetterInEitherCase) {
  for (char letter : {'K', 'k'}) {
    // K and k both give a packet base of type K. DisposeMsgBase takes the pointer by reference and
    // sets it to nullptr.
    TAbsMsgBase* base = NewMsgBase(letter, "/tmp/x.pkt");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->BaseType(), 'K');
    EXPECT_EQ(base->Path, "/tmp/x.pkt");
    EXPECT_TRUE(DisposeMsgBase(base));
    EXPECT_EQ(base, nullptr);
  }
}

TEST(OpenByLetter, UnknownLetterIsReportedOnce) {
  MsgOutCapture log;
  EXPECT_EQ(NewMsgBase('P', "/mail/pass"), nullptr);
  EXPECT_EQ(OpenMsgBase('p', "/mail/pass", 0), nullptr);
  // Each failing call makes exactly one report, at level -1 with detail 4, and shows the letter in
  // the case it was given.
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"-1 unknown area basetyp =P with path /mail/pass /4",
                                      "-1 unknown area basetyp =p with path /mail/pass /4"}));
}

TEST(OpenByLetter, EmptyPathGivesNothing) {
  MsgOutCapture log;
  // An empty path gives nullptr without any report, even for an unknown letter.
  EXPECT_EQ(NewMsgBase('K', ""), nullptr);
  EXPECT_EQ(NewMsgBase('P', ""), nullptr);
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

  // The second call opens the existing file and does not recreate it, so the size stays at 60.
  base = OpenOrCreateMsgBase('k', path, 0);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(static_cast<TPktMsgBase*>(base)->IsOpen, 1);
  EXPECT_TRUE(CloseMsgBase(base));
  EXPECT_EQ(SizeOfFile(path), 60);  // opened, nothing owed
}

TEST(OpenByLetter, OpenOrCreateGivesNothingWhenCreationFails) {
  testutil::TempDir tmp;
  testutil::WriteFile(tmp / "file", "x");
  // Creation fails because "file" is a regular file and cannot hold a sub folder.
  EXPECT_EQ(OpenOrCreateMsgBase('K', tmp / "file/sub/new.pkt", 0), nullptr);
}

TEST(OpenByLetter, CloseOfNothingIsFalse) {
  TAbsMsgBase* base = nullptr;
  EXPECT_FALSE(CloseMsgBase(base));
}

}  // namespace
