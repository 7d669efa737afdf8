/*
 * Implements the shared manager dialog. The constructor builds the grid, the menu bar, the grid's
 * popup menu and the key handling, and Edit, Insert and Delete end in EditCurrent, Insert1Click or
 * Delete1Click, whether they come from a menu, the popup, a double click or a key. FormActivate
 * rebuilds the rows from the subclass's List and Cells, with each row carrying its record pointer,
 * which CurrentRecord reads back. Entered through ChooseOne, the same dialog is a chooser:
 * chooser_ makes EditCurrent accept instead of opening the editor. Deleting is split in two:
 * AskDelete finds and confirms the index, and Remove releases the record and refills the grid.
 */
#include "cfgprog/list_manager.h"

#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>
#include <algorithm>

#include "cfgprog/config_save.h"
#include "cfgprog/record_editor.h"
#include "support/collections.h"
#include "ui/dialogs.h"
#include "ui/string_grid.h"

namespace {

// The bar's Edit menu and the popup get the same three entries; only the first caption differs.
void AddEditItems(QMenu* Menu, const char* EditCaption, TListManager* Form) {
  Menu->addAction(EditCaption, Form, &TListManager::EditCurrent);
  Menu->addAction("&Insert", Form, &TListManager::Insert1Click);
  Menu->addAction("&Delete", Form, &TListManager::Delete1Click);
}

}  // namespace

TListManager::TListManager(TRecordEditor* Editor, QWidget* Parent, const char* Name,
                           const char* Caption, const std::vector<std::string>& Titles,
                           const std::vector<int>& Widths)
    : QDialog(Parent), editor_(Editor) {
  setObjectName(Name);
  setWindowTitle(Caption);
  StringGrid1 = new ui::TStringGrid(this, "StringGrid1", Titles, Widths, true, false);
  // A double click and the keys reach the same handlers as the menu entries.
  StringGrid1->OnDblClick = [this] { EditCurrent(); };
  StringGrid1->OnKeyDown = [this](int Key) { KeyDown(Key); };
  bar_ = new QMenuBar(this);
  QMenu* file = bar_->addMenu("&File");
  file->addAction("&Save", this, &TListManager::Save1Click);
  file->addAction("&Exit", this, &QDialog::reject);
  AddEditItems(bar_->addMenu("&Edit"), "Edit", this);
  // Parented to the grid, so it lives as long as the grid does.
  auto* popup = new QMenu(StringGrid1);
  AddEditItems(popup, "&Edit", this);
  StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(StringGrid1, &QWidget::customContextMenuRequested, popup,
          [this, popup](const QPoint& At) { popup->popup(StringGrid1->mapToGlobal(At)); });
  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(bar_);
  layout->addWidget(StringGrid1);
  // Wide enough for every column and the scroll bar.
  int width = 2 * StringGrid1->frameWidth() + 40;
  for (int c = 0; c < StringGrid1->columnCount(); ++c) width += StringGrid1->columnWidth(c);
  resize(std::max(width, 320), 360);
  // Any end of the dialog, accepted or rejected, clears chooser mode, so a later plain show acts
  // as a manager again.
  connect(this, &QDialog::finished, this, [this] { chooser_ = false; });
  // A save in the editor refills the grid, so the row shows the changed record.
  if (editor_) editor_->OnSaved = [this] { FormActivate(); };
}

void TListManager::AddSortMenu(const std::vector<std::pair<const char*, uint8_t>>& Entries,
                               const std::function<void(uint8_t)>& ReSort) {
  QMenu* sort = bar_->addMenu("Sort");
  for (const auto& [caption, mode] : Entries)
    sort->addAction(caption, this, [this, ReSort, mode = mode] {
      ReSort(mode);
      FormActivate();
    });
}

void TListManager::showEvent(QShowEvent* Event) {
  FormActivate();
  QDialog::showEvent(Event);
  // Enter and the other keys act on the current row at once, without a click first.
  StringGrid1->setFocus();
}

void TListManager::FormActivate() {
  TCollection* list = List();
  // Without a list the grid is left as it was.
  if (!list) return;
  // Example: with row 7 current and the list down to 5 records, row 5 becomes current; a current
  // title row 0 becomes row 1.
  int row = StringGrid1->Row();
  StringGrid1->SetRowCount(list->Count() + 1);
  for (int32_t i = 0; i < list->Count(); ++i) {
    std::vector<std::string> cells = Cells(list->At(i));
    for (size_t c = 0; c < cells.size(); ++c)
      StringGrid1->SetCell(static_cast<int>(c), i + 1, cells[c]);
    // The record pointer stays with its row; CurrentRecord and Remove read it back from there.
    StringGrid1->SetRowObject(i + 1, list->At(i));
  }
  // An empty list leaves the current row as it was.
  if (list->Count() > 0) StringGrid1->SetRow(std::clamp(row, 1, static_cast<int>(list->Count())));
}

void* TListManager::CurrentRecord() const {
  int row = StringGrid1->Row();
  // Row 0 is the title row and carries no record.
  return row >= 1 ? StringGrid1->RowObject(row) : nullptr;
}

void TListManager::KeyDown(int Key) {
  switch (Key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      EditCurrent();
      break;
    case Qt::Key_Insert:
      Insert1Click();
      break;
    case Qt::Key_Delete:
      Delete1Click();
      break;
    case Qt::Key_Escape:
      reject();
      break;
    default:
      break;
  }
}

void* TListManager::ChooseOne() {
  chooser_ = true;
  // Cleared so that an earlier choice is never returned; exec blocks until accept or reject.
  chosen_ = nullptr;
  return exec() == QDialog::Accepted ? chosen_ : nullptr;
}

void TListManager::EditCurrent() {
  void* record = CurrentRecord();
  if (chooser_) {
    // The record may be nullptr; the chooser then returns nullptr even though it was accepted.
    chosen_ = record;
    accept();
    return;
  }
  // Without a record on the current row, or without an editor, nothing happens.
  if (record && editor_) editor_->Open(record);
}

void TListManager::EditNew(void* Record) {
  // Refilled first, so the new record already has its row when the editor opens.
  FormActivate();
  if (editor_) editor_->Open(Record);
}

int32_t TListManager::AskDelete(const char* What) {
  TCollection* list = List();
  void* record = CurrentRecord();
  std::string what(What);
  if (!record || !list) {
    ui::MessageBox(this, what + " not found", "Error");
    return -1;
  }
  // A record still shown in the grid but no longer held by the list is refused rather than
  // deleted.
  int32_t index = list->IndexOf(record);
  if (index < 0) {
    ui::MessageBox(this, what + " not in index", "Error");
    return -1;
  }
  // Only Yes returns the index; any other answer returns -1.
  if (ui::MessageBox(this, "Delete " + what + " ?", "Delete", ui::Buttons::YesNo) !=
      ui::Answer::Yes)
    return -1;
  return index;
}

void TListManager::Remove(int32_t Index) {
  TCollection* list = List();
  // A null record at Index leaves both the list and the grid untouched.
  if (!list || !list->At(Index)) return;
  // An editor open on this record is detached and closed before the record is freed, so it keeps
  // no pointer to it.
  if (editor_ && editor_->Record() == list->At(Index)) {
    editor_->SetRecord(nullptr);
    editor_->close();
  }
  // Rows holding the record lose it before it is freed, so nothing in the grid points at released
  // memory until the refill.
  for (int r = StringGrid1->FixedRows(); r < StringGrid1->RowCount(); ++r)
    if (StringGrid1->RowObject(r) == list->At(Index)) StringGrid1->SetRowObject(r, nullptr);
  FreeItemAt(*list, Index);
  FormActivate();
}
