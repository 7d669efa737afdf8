// The cleaner's window: buttons for the passes (Pack, Pack All, Pack One,
// Link), check boxes for the kinds of base, and a log window of the last 100
// lines. A pass runs on a thread of its own; closing the window during a
// pass waits for the pass to end.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

#include "support/file_helpers.h"

class QCheckBox;
class QLabel;

namespace ui {
class TBackgroundRun;
class TComboBox;
class TRingMemo;
}  // namespace ui

class TClnMainForm : public QWidget {
  Q_OBJECT
 public:
  explicit TClnMainForm(QWidget* Parent = nullptr);
  ~TClnMainForm() override;

  // The option word of the check boxes.
  int32_t CheckBoxFlags();
  void Button1Click();  // Pack
  void Button2Click();  // Pack All
  void Button3Click();  // Pack One
  void Button4Click();  // Link
  bool Running() const;

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  void BuildControls();
  void Clean(int32_t Word, const std::string& Tag);
  void CleanerMsgOut(int16_t Level, std::string_view Text, uint16_t Detail);

  int32_t options_ = 0;
  std::string packOneArea_;
  ui::TComboBox* f_PackOneArea;
  ui::TRingMemo* PLXLogWin;
  QLabel* f_busy;
  ui::TBackgroundRun* run_;
  bool closeWanted_ = false;
  TMsgOutProc previousMsgOut_;
  std::string previousProgName_;
};
