// The form the list managers share: the records of one configuration list in
// a grid, with the menus "&File" ("&Save", "&Exit") and "&Edit" ("Edit",
// "&Insert", "&Delete"), the same three entries as the grid's popup menu, and
// the keys Enter (edit), Insert, Delete and Escape (close). Shown modally
// through ChooseOne, it is a chooser of one record instead.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QMenuBar;
class TCollection;
class TRecordEditor;

namespace ui {
class TStringGrid;
}

class TListManager : public QDialog {
 public:
  // One row per record of the list after the title row, in list order, the
  // record attached to its row; the current row is kept where it can be.
  void FormActivate();
  // Enter, a double click and "Edit": in a chooser the form closes with the
  // record of the current row chosen; otherwise the editor opens on it.
  void EditCurrent();
  virtual void Insert1Click() = 0;
  virtual void Delete1Click() = 0;
  virtual void Save1Click() = 0;

  ui::TStringGrid* StringGrid1;

 protected:
  TListManager(TRecordEditor* Editor, QWidget* Parent, const char* Name, const char* Caption,
               const std::vector<std::string>& Titles, const std::vector<int>& Widths);

  // The list the grid shows; nullptr when there is none.
  virtual TCollection* List() const = 0;
  // The cells of the row of Record.
  virtual std::vector<std::string> Cells(void* Record) const = 0;

  // A "Sort" menu: each entry runs ReSort with its mode, then refills the grid.
  void AddSortMenu(const std::vector<std::pair<const char*, uint8_t>>& Entries,
                   const std::function<void(uint8_t)>& ReSort);
  // The record of the current row, or nullptr.
  void* CurrentRecord() const;
  // Shows the form modally as a chooser; the chosen record, or nullptr when
  // it was left with Escape or "&Exit".
  void* ChooseOne();
  // Refills the grid and opens the editor on Record, just added to the list.
  void EditNew(void* Record);
  // The index in the list of the current row's record, after the question
  // "Delete <What> ?" was answered Yes; -1, with a message when the row has
  // no record or the list does not hold it, or when the answer was No.
  int32_t AskDelete(const char* What);
  // Takes the record at Index out of the list and releases it; the editor
  // showing it is closed first. The grid is refilled.
  void Remove(int32_t Index);

  void showEvent(QShowEvent* Event) override;

  TRecordEditor* editor_;

 private:
  void KeyDown(int Key);

  QMenuBar* bar_;
  bool chooser_ = false;
  void* chosen_ = nullptr;
};
