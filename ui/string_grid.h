// A grid of CP437 text cells. Row 0 is the title row when the grid has one
// (FixedRows 1): the data rows then count from 1, so a list item n shows in
// row n + 1. Each data row can carry a pointer to the item it shows.
#pragma once

#include <QStyledItemDelegate>
#include <QTableWidget>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class TStringGrid : public QTableWidget {
 public:
  // Titles empty: no title row. Widths in pixels at 100% scale, one per
  // column (0: as wide as the text); a column is never narrower than its title.
  TStringGrid(QWidget* Parent, const char* Name, const std::vector<std::string>& Titles,
              const std::vector<int>& Widths, bool RowSelect, bool Editable);

  // Runs on a double click and on a key press (Qt key code); a form opens its
  // editor, inserts or deletes there.
  std::function<void()> OnDblClick;
  std::function<void(int Key)> OnKeyDown;

  int FixedRows() const { return titled_ ? 1 : 0; }
  // Rows with the title row.
  int RowCount() const { return rowCount() + FixedRows(); }
  // At least FixedRows() + 0; the new rows are empty.
  void SetRowCount(int N);
  std::string Cell(int Col, int Row) const;
  void SetCell(int Col, int Row, std::string_view Cp437);
  void* RowObject(int Row) const;
  void SetRowObject(int Row, void* Object);
  // The current row in the grid's own numbering (-1: none).
  int Row() const;
  void SetRow(int Row);

 protected:
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  QTableWidgetItem* ItemAt(int Col, int Row, bool Create) const;

  bool titled_;
  std::vector<void*> objects_;
};

// Edits a cell with a CP437-guarded line edit.
class Cp437CellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                        const QModelIndex& Index) const override;
};

}  // namespace ui
