// The log window: its line limit, the limit set on a full memo, and CP437
// lines shown as their characters and read back as their bytes.
#include "ui/ring_memo.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <string>

#include "tests/ui/uitest.h"

namespace {

// Numbered lines make it visible which lines were kept and in what order.
std::string N(int i) {
  return "line " + std::to_string(i);
}

TEST(RingMemo, KeepsTheLastMaxLinesInOrder) {
  uitest::App();
  struct {
    int Max;
    int Added;
    int Kept;
    int First;
  } cases[] = {{100, 150, 100, 51}, {100, 100, 100, 1}, {100, 101, 100, 2},
               {1, 3, 1, 3},        {0, 250, 250, 1},   {-5, 20, 20, 1}};
  for (const auto& c : cases) {
    ui::TRingMemo memo;
    memo.setmaxlines(c.Max);
    for (int i = 1; i <= c.Added; ++i) memo.Add(N(i));
    SCOPED_TRACE(c.Max);
    ASSERT_EQ(memo.LineCount(), c.Kept);
    EXPECT_EQ(memo.document()->blockCount(), c.Kept);
    EXPECT_EQ(memo.Line(0), N(c.First));
    EXPECT_EQ(memo.Line(c.Kept - 1), N(c.Added));
  }
}

// Setting a limit of 4 on 10 lines leaves 3 of them (8 to 10), one below the limit, so the next
// Add fits without dropping a line and only the Add after it drops the oldest.
TEST(RingMemo, ALimitSetOnAFullMemoLeavesRoomForOneMore) {
  uitest::App();
  ui::TRingMemo memo;
  for (int i = 1; i <= 10; ++i) memo.Add(N(i));
  memo.setmaxlines(4);
  ASSERT_EQ(memo.LineCount(), 3);
  EXPECT_EQ(memo.Line(0), N(8));
  memo.Add(N(11));
  ASSERT_EQ(memo.LineCount(), 4);
  EXPECT_EQ(memo.Line(0), N(8));
  memo.Add(N(12));
  EXPECT_EQ(memo.LineCount(), 4);
  EXPECT_EQ(memo.Line(0), N(9));
  // No limit deletes nothing.
  memo.setmaxlines(0);
  for (int i = 13; i <= 20; ++i) memo.Add(N(i));
  // The 4 lines kept so far plus 8 new ones make 12.
  EXPECT_EQ(memo.LineCount(), 12);
}

// Add shows the CP437 bytes as characters, while Line gives the original bytes back, for AddError
// lines as well.
TEST(RingMemo, ShowsCp437AndGivesTheSameBytesBack) {
  uitest::App();
  ui::TRingMemo memo;
  const std::string line = "J\x81rgen \xC9\xCD\xBB Gr\xE1\x65 \xFE";
  memo.Add(line);
  memo.AddError("fehler \x84");
  EXPECT_EQ(memo.document()->firstBlock().text(), QString::fromUtf8("Jürgen ╔═╗ Grße ■"));
  EXPECT_EQ(memo.Line(0), line);
  EXPECT_EQ(memo.Line(1), "fehler \x84");
  EXPECT_TRUE(memo.isReadOnly());
}

// The red format of an error line must not carry over into the line added after it.
TEST(RingMemo, AnErrorLineIsRedAndTheNextIsNot) {
  uitest::App();
  ui::TRingMemo memo;
  memo.AddError("bad");
  memo.Add("good");
  QTextBlock first = memo.document()->firstBlock();
  EXPECT_EQ(first.begin().fragment().charFormat().foreground().color(), QColor(Qt::red));
  EXPECT_EQ(first.next().begin().fragment().charFormat().foreground().color(), QColor(Qt::black));
}

}  // namespace
