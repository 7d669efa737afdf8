// The poster's window: a form for one post (mail type, area or destination,
// names, subject, text file), the button that sends it, and a log window.
// The post runs on a thread of its own with the configuration object that the
// window keeps for its life.
#pragma once

#include <QWidget>
#include <string>

#include "poster/post.h"
#include "support/file_helpers.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {
class TBackgroundRun;
class TComboBox;
class TEdit;
class TRadioGroup;
class TRingMemo;
}  // namespace ui

// The filter of the text-file dialog.
extern const char kTextFileFilter[];

class TPLXPostMainForm : public QWidget {
  Q_OBJECT
 public:
  explicit TPLXPostMainForm(QWidget* Parent = nullptr);
  // Waits for a post still going, releases the configuration object and
  // gives MsgOut back.
  ~TPLXPostMainForm() override;

  void getfrompostrec(TPostRec& Rec) const;
  void setfrompostrec(const TPostRec& Rec);
  void ChooseMailTypClick();
  void SMailButtonClick();
  bool Running() const;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void BuildControls();
  void FillDropDowns();
  void choosetestfileClick();
  void AttachButtonClick();

  ui::TRadioGroup* ChooseMailTyp;
  ui::TComboBox* Zieledit;
  QLineEdit* filenameedit;
  ui::TComboBox* GroupStrEdit;
  ui::TComboBox* FromEdit;
  ui::TEdit* ToEdit;
  ui::TEdit* SubjEdit;
  QCheckBox* FAttachEdit;
  QPushButton* AttachButton;
  ui::TComboBox* OrigEdit;
  ui::TComboBox* DestEdit;
  QPushButton* SMailButton;
  QLabel* Label1;
  QLabel* Label3;
  QLabel* Label4;
  ui::TRingMemo* logwin;
  ui::TBackgroundRun* run_;
  TMsgOutProc previousMsgOut_;
  std::unique_ptr<TCfgBase> cfg_;
};
