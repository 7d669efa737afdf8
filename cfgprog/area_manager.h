// The area manager: the areas in a grid, opening the area editor; other forms
// use it to choose one area.
#pragma once

#include <QDialog>

class TAreaRec;
class TAreaeditor;

namespace ui {
class TStringGrid;
}

class Tcfgchooseareaform : public QDialog {
 public:
  Tcfgchooseareaform(TAreaeditor* Editor, QWidget* Parent = nullptr);

  // Shows the grid modally as a chooser; the chosen area, or nullptr.
  TAreaRec* chooseonearea();

  void FormActivate();
  void EditCurrent();
  void Insert1Click();
  // Asks, then deletes the area, and with a second question its base's files.
  void Delete1Click();
  void Save1Click();
  void Sort(uint8_t Mode);

  ui::TStringGrid* StringGrid1;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TAreaRec* CurrentArea() const;
  void KeyDown(int Key);

  TAreaeditor* editor_;
  int chooser_ = 0;
  TAreaRec* chosen_ = nullptr;
};
