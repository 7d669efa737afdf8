// The link manager: the links in a grid, opening the link editor; the area
// editor also uses it to choose one link.
#pragma once

#include <QDialog>

class TLinkRec;
class Tlinkeditor;

namespace ui {
class TStringGrid;
}

class Tcfgchooselinkform : public QDialog {
 public:
  Tcfgchooselinkform(Tlinkeditor* Editor, QWidget* Parent = nullptr);

  // Shows the grid modally as a chooser; the link of the current row, or
  // nullptr when the chooser was left with Escape or Cancel.
  TLinkRec* ChooseOneLink();

  // The grid from the configuration's link list.
  void FormActivate();
  void EditCurrent();
  void Insert1Click();
  // Asks, then disconnects the link from every area and deletes it.
  void Delete1Click();
  void Save1Click();
  void Sort(uint8_t Mode);

  ui::TStringGrid* StringGrid1;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TLinkRec* CurrentLink() const;
  void KeyDown(int Key);

  Tlinkeditor* editor_;
  int chooser_ = 1;
};
