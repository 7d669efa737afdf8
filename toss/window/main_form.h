// The tosser's window: a check box per action and the Run button, the
// counters and packet progress of the toss, and the log window of its last
// 100 lines. A run goes on a thread of its own; the window follows it through
// the reports and the progress messages of the toss.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

#include "config/configuration.h"
#include "support/file_helpers.h"
#include "toss/tosser.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace ui {
class TBackgroundRun;
class TEdit;
class TRingMemo;
}  // namespace ui

class TplxMainForm : public QWidget {
  Q_OBJECT
 public:
  explicit TplxMainForm(QWidget* Parent = nullptr);
  // Waits for a run still going and gives MsgOut and the progress sink back.
  ~TplxMainForm() override;

  // The action word of the ticked boxes (with the debug bit when ticked).
  uint32_t TickedActions() const;
  // The Run button's click: one run with the ticked actions, unless a run is
  // in progress.
  void RunFormCommands();
  bool Running() const;

 protected:
  // Closing during a run asks the run to stop at its next safe point and
  // closes the window when it has ended.
  void closeEvent(QCloseEvent* Event) override;

 private:
  void FormMsgOut(int16_t Level, std::string_view Text, uint16_t Detail);
  void AppMessage(int Msg, int WParam, int LParam);
  void RunEnded();
  QCheckBox* Box(const char* Name) const;
  void BuildControls();

  ui::TRingMemo* plxlogwin;
  ui::TEdit* f_imported;
  ui::TEdit* f_exported;
  ui::TEdit* f_pkttodo;
  QProgressBar* f_pktcount;
  QLabel* f_busy;
  QPushButton* Button1;
  QWidget* counters_;
  ui::TBackgroundRun* run_;
  bool closeWanted_ = false;
  std::string stoppingText_;
  TMsgOutProc previousMsgOut_;
  TProgressProc previousProgress_;
};
