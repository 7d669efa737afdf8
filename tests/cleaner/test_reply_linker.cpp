// Reply chains rebuilt from MSGID and REPLY in every base format the cleaner
// links, against a thread made by hand.
#include <gtest/gtest.h>

#include <map>

#include "cleaner/reply_linker.h"
#include "tests/cleaner/pack_fixture.h"
#include "tests/common/testutil.h"

namespace {

// The thread: 1 starts it; 2, 3 and 7 answer 1; 4 answers 2; 5 and 6 answer
// 4; 8 answers 7; 9 answers a message not in the base; 10 answers 3.
int Parent(int i) {
  static const std::map<int, int> parents = {{2, 1}, {3, 1}, {4, 2}, {5, 4},
                                             {6, 4}, {7, 1}, {8, 7}, {10, 3}};
  if (i == 9) return 99;
  auto it = parents.find(i);
  return it == parents.end() ? 0 : it->second;
}

// What the rebuilt links must be: reply-to the parent, next reply the first answer.
int FirstReply(int i) {
  static const std::map<int, int> first = {{1, 2}, {2, 4}, {3, 10}, {4, 5}, {7, 8}};
  auto it = first.find(i);
  return it == first.end() ? 0 : it->second;
}

void LinkBase(char type, const std::string& path, uint16_t board) {
  TAbsMsgBase* base = OpenMsgBase(type, path, board);
  ASSERT_NE(base, nullptr);
  TReplyLinker linker;
  TMemMsg m;
  for (base->SeekMsg(1); base->SeekFound(); base->SeekNext()) {
    ASSERT_EQ(base->ReadMsg(&m), 0);
    linker.AddByKludges(base->GetMsgNum(), &m);
  }
  linker.LinkByReply();
  EXPECT_TRUE(linker.WriteLinks(*base));
  CloseMsgBase(base);
}

class ReplyLinker : public testing::TestWithParam<char> {};

TEST_P(ReplyLinker, RebuildsTheThread) {
  const char type = GetParam();
  testutil::TempDir dir;
  std::string path = type == 'N' || type == 'H' ? dir.path() + "/area/" : dir / "area";
  const uint16_t board = type == 'H' ? 7 : 0;
  packfix::WriteBase(type, path, board, 10, Parent);
  LinkBase(type, path, board);
  auto stored = packfix::ReadBase(type, path, board);
  ASSERT_EQ(stored.size(), 10u);
  for (const auto& s : stored) {
    int i = packfix::SubjectNumber(s.Subject);
    EXPECT_EQ(s.Num, i);
    int parent = Parent(i) == 99 ? 0 : Parent(i);
    EXPECT_EQ(s.ReplyTo, parent) << "reply-to of message " << i;
    EXPECT_EQ(s.NextReply, FirstReply(i)) << "next reply of message " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ReplyLinker, testing::Values('J', 'S', 'N', 'H'),
                         [](const testing::TestParamInfo<char>& p) {
                           return std::string(1, p.param);
                         });

TMemMsg* WithKludges(TMemMsg& m, const std::string& msgid, const std::string& reply) {
  m.Clear(mkEcho);
  std::string text;
  if (!msgid.empty()) text += "\x01MSGID: " + msgid + "\r";
  if (!reply.empty()) text += "\x01REPLY: " + reply + "\r";
  m.WriteStr(text + "text\r");
  return &m;
}

TEST(ReplyLinkerItems, CaseDuplicatesAndManyReplies) {
  TReplyLinker linker;
  TMemMsg m;
  linker.AddByKludges(1, WithKludges(m, "2:240/5 ABCD0001", ""));
  linker.AddByKludges(2, WithKludges(m, "2:240/5 abcd0001", ""));  // same MSGID, other case
  for (int i = 3; i <= 27; ++i) linker.AddByKludges(i, WithKludges(m, "", "2:240/5 AbCd0001"));
  linker.AddByKludges(28, WithKludges(m, "2:240/5 self", "2:240/5 self"));
  EXPECT_FALSE(linker.AddByKludges(29, nullptr));
  linker.LinkByReply();
  std::map<int32_t, const TReplyLinkItem*> by_number;
  for (int32_t i = 0; i < linker.Count(); ++i) by_number[linker.At(i).Number] = &linker.At(i);
  const TReplyLinkItem& first = *by_number[1];
  // The message added first answers; it records the first 20 replies.
  EXPECT_EQ(first.Replies[0], 3);
  EXPECT_EQ(first.Replies[19], 22);
  EXPECT_EQ(by_number[2]->Replies[0], 0);
  for (int i = 3; i <= 27; ++i) EXPECT_EQ(by_number[i]->ReplyToNum, 1) << i;
  EXPECT_EQ(by_number[28]->ReplyToNum, 0);  // a message never answers itself
}

}  // namespace
