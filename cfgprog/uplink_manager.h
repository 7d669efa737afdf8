// The uplink manager: the uplinks in a grid, opening the uplink editor.
#pragma once

#include <QDialog>

struct TUplinkRec;
class TUplinkEditor;

namespace ui {
class TStringGrid;
}

class Tchooseuplinkform : public QDialog {
 public:
  Tchooseuplinkform(TUplinkEditor* Editor, QWidget* Parent = nullptr);

  // The grid from the configuration's uplink list.
  void FormActivate();
  void EditCurrent();
  void Insert1Click();
  // Asks, then deletes the uplink (written by Save only).
  void Delete1Click();
  // Writes plxuplnk.ini; false when nothing could be written.
  bool Save1Click();
  // Whether an insertion or deletion is not written yet.
  bool Changed() const { return changed_; }

  ui::TStringGrid* StringGrid1;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TUplinkRec* CurrentUplink() const;
  void KeyDown(int Key);
  void ShowInEditor(TUplinkRec* Uplink);

  TUplinkEditor* editor_;
  bool changed_ = false;
};
