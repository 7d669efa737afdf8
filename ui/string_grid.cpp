/*
 * Wraps a QTableWidget in grid addressing: rows count the FixedRows() rows ahead of the table's
 * own, and with titles row 0 is the header. Cells are exchanged as CP437, each table row carries
 * an untyped pointer in objects_, and OnDblClick and OnKeyDown let a form react to the mouse and a
 * few keys.
 */
#include "ui/string_grid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>

#include "ui/cp437_text.h"

namespace ui {

TStringGrid::TStringGrid(QWidget* Parent, const char* Name, const std::vector<std::string>& Titles,
                         const std::vector<int>& Widths, bool RowSelect, bool Editable)
    : QTableWidget(Parent), titled_(!Titles.empty()) {
  setObjectName(Name);
  // Columns number the longer of Titles and Widths; a column without a width or title keeps Qt's
  // default.
  setColumnCount(static_cast<int>(std::max(Titles.size(), Widths.size())));
  verticalHeader()->hide();
  horizontalHeader()->setVisible(titled_);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  QStringList titles;
  for (const std::string& t : Titles) titles << ShowCp437(t);
  if (titled_) setHorizontalHeaderLabels(titles);
  // A column is at least as wide as its title, at every scale.
  for (int i = 0; i < columnCount(); ++i) {
    int width = i < static_cast<int>(Widths.size()) ? Widths[i] : 0;
    // A width of 40 under a title whose size hint is 65 gives 65.
    if (titled_) width = std::max(width, horizontalHeader()->sectionSizeHint(i));
    if (width > 0) setColumnWidth(i, width);
  }
  if (RowSelect) {
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
  }
  // AnyKeyPressed lets typing start an edit.
  setEditTriggers(Editable ? (DoubleClicked | EditKeyPressed | AnyKeyPressed) : NoEditTriggers);
  // Every cell editor comes from Cp437CellDelegate, so typed cells refuse characters outside
  // CP437.
  setItemDelegate(new Cp437CellDelegate(this));
}

void TStringGrid::SetRowCount(int N) {
  // With one fixed row, N 5 gives 4 table rows; N below the fixed rows gives 0. objects_ is
  // resized to match.
  int rows = std::max(N - FixedRows(), 0);
  setRowCount(rows);
  objects_.resize(static_cast<size_t>(rows), nullptr);
}

QTableWidgetItem* TStringGrid::ItemAt(int Col, int Row, bool Create) const {
  if (Col < 0 || Col >= columnCount()) return nullptr;
  if (titled_ && Row == 0) {
    QTableWidgetItem* title = horizontalHeaderItem(Col);
    if (!title && Create) {
      title = new QTableWidgetItem;
      // Creating an item changes the table, hence the const_cast in this const lookup; Cell passes
      // false and never creates.
      const_cast<TStringGrid*>(this)->setHorizontalHeaderItem(Col, title);
    }
    return title;
  }
  int r = Row - FixedRows();
  // Rows out of range give null, so Cell returns empty and SetCell does nothing.
  if (r < 0 || r >= rowCount()) return nullptr;
  QTableWidgetItem* cell = item(r, Col);
  if (!cell && Create) {
    cell = new QTableWidgetItem;
    const_cast<TStringGrid*>(this)->setItem(r, Col, cell);
  }
  return cell;
}

std::string TStringGrid::Cell(int Col, int Row) const {
  QTableWidgetItem* cell = ItemAt(Col, Row, false);
  return cell ? StoreCp437(cell->text()).value_or(std::string()) : std::string();
}

void TStringGrid::SetCell(int Col, int Row, std::string_view Cp437) {
  if (QTableWidgetItem* cell = ItemAt(Col, Row, true)) cell->setText(ShowCp437(Cp437));
}

void* TStringGrid::RowObject(int Row) const {
  int r = Row - FixedRows();
  return r >= 0 && r < static_cast<int>(objects_.size()) ? objects_[static_cast<size_t>(r)]
                                                         : nullptr;
}

void TStringGrid::SetRowObject(int Row, void* Object) {
  int r = Row - FixedRows();
  if (r >= 0 && r < static_cast<int>(objects_.size())) objects_[static_cast<size_t>(r)] = Object;
}

int TStringGrid::Row() const {
  int r = currentRow();
  // -1 without a current row; otherwise the table row shifted back by the fixed rows.
  return r < 0 ? -1 : r + FixedRows();
}

void TStringGrid::SetRow(int Row) {
  setCurrentCell(Row - FixedRows(), std::max(currentColumn(), 0));
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* Event) {
  // The base handler runs first, so its selection and edit handling are done before OnDblClick.
  QTableWidget::mouseDoubleClickEvent(Event);
  if (OnDblClick) OnDblClick();
}

void TStringGrid::keyPressEvent(QKeyEvent* Event) {
  // Only these five keys, and only outside editing, go to OnKeyDown instead of the table; an open
  // editor keeps them.
  if (OnKeyDown && state() != EditingState) {
    switch (Event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Insert:
      case Qt::Key_Delete:
      case Qt::Key_Escape:
        OnKeyDown(Event->key());
        return;
      default:
        break;
    }
  }
  QTableWidget::keyPressEvent(Event);
}

QWidget* Cp437CellDelegate::createEditor(QWidget* Parent, const QStyleOptionViewItem&,
                                         const QModelIndex&) const {
  auto* edit = new QLineEdit(Parent);
  edit->setFrame(false);
  // Frameless to sit flush in the cell, and guarded so typing outside CP437 is refused.
  GuardCp437(edit);
  return edit;
}

}  // namespace ui
