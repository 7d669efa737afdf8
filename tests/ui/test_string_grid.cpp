// The grid of the managers: a title row counted as row 0, CP437 cells, items
// attached to rows, and the keys a manager answers.
#include "ui/string_grid.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>

#include "tests/ui/uitest.h"
#include "ui/cp437_text.h"

namespace {

// With titles, row 0 is the header, which RowCount includes, so a RowCount of 3 gives 2 table rows
// and data row r is table row r-1; Cell and SetCell take the column first, so Cell(1, 1) is
// item(0, 1).
TEST(StringGrid, TheTitleRowIsRowZeroAndDataRowsCarryTheirItems) {
  uitest::App();
  ui::TStringGrid grid(nullptr, "StringGrid1", {"Nodenr", "Name"}, {120, 200}, true, false);
  EXPECT_EQ(grid.FixedRows(), 1);
  grid.SetRowCount(3);
  EXPECT_EQ(grid.RowCount(), 3);
  EXPECT_EQ(grid.rowCount(), 2);
  EXPECT_EQ(grid.Cell(0, 0), "Nodenr");
  int first = 1, second = 2;
  grid.SetCell(1, 1, "J\x81rgen");
  grid.SetRowObject(1, &first);
  grid.SetRowObject(2, &second);
  EXPECT_EQ(grid.item(0, 1)->text(), QString::fromUtf8("Jürgen"));
  EXPECT_EQ(grid.Cell(1, 1), "J\x81rgen");
  EXPECT_EQ(grid.RowObject(2), &second);
  // The title row and any row past the end give null, and a column out of range gives an empty
  // cell.
  EXPECT_EQ(grid.RowObject(0), nullptr);
  EXPECT_EQ(grid.RowObject(3), nullptr);
  EXPECT_EQ(grid.Cell(5, 1), "");
  EXPECT_EQ(grid.columnWidth(0), 120);
  grid.SetRow(2);
  EXPECT_EQ(grid.Row(), 2);
}

// Without titles FixedRows is 0, so grid row 0 is table row 0 and the header is hidden.
TEST(StringGrid, AGridWithoutTitlesCountsFromItsFirstRow) {
  uitest::App();
  ui::TStringGrid grid(nullptr, "f_links", {}, {150}, true, false);
  EXPECT_EQ(grid.FixedRows(), 0);
  grid.SetRowCount(2);
  grid.SetCell(0, 0, "2:240/1");
  EXPECT_EQ(grid.item(0, 0)->text(), "2:240/1");
  EXPECT_FALSE(grid.horizontalHeader()->isVisible());
}

TEST(StringGrid, TheManagerKeysReachTheFormAndOthersDoNot) {
  uitest::App();
  ui::TStringGrid grid(nullptr, "StringGrid1", {"Name"}, {150}, true, false);
  grid.SetRowCount(3);
  std::vector<int> keys;
  grid.OnKeyDown = [&](int k) { keys.push_back(k); };
  // Only Return, Insert, Delete and Escape are passed to OnKeyDown; the letter key is not.
  for (Qt::Key k : {Qt::Key_Return, Qt::Key_Insert, Qt::Key_Delete, Qt::Key_Escape, Qt::Key_A})
    QTest::keyClick(&grid, k);
  EXPECT_EQ(keys,
            (std::vector<int>{Qt::Key_Return, Qt::Key_Insert, Qt::Key_Delete, Qt::Key_Escape}));
}

TEST(StringGrid, AnEditedCellRefusesForeignCharacters) {
  uitest::App();
  ui::TStringGrid grid(nullptr, "Aliastable", {"AliasName", "AliasArea"}, {134, 171}, false, true);
  grid.SetRowCount(2);
  grid.show();
  // The cell that is then edited is data row 1, column 0, which is table item (0, 0).
  grid.SetCell(0, 1, "");
  grid.setCurrentCell(0, 0);
  grid.editItem(grid.item(0, 0));
  auto* editor = grid.findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  QSignalSpy refused(ui::GuardCp437(editor), &ui::Cp437Guard::Refused);
  // The euro sign is refused as it is typed, so the editor only holds "Jö".
  uitest::Type(editor, QString::fromUtf8("Jö€"));
  EXPECT_EQ(editor->text(), QString::fromUtf8("Jö"));
  QTest::keyClick(editor, Qt::Key_Return);
  QCoreApplication::processEvents();  // the view takes the text on its next turn
  EXPECT_EQ(refused.count(), 1);
  // On Return the view commits the edited text, and the cell gives it back as CP437 bytes.
  EXPECT_EQ(grid.Cell(0, 1), "J\x94");
}

}  // namespace
