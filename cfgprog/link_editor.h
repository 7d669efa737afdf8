// The link editor: one link of the configuration's list, edited in place.
#pragma once

#include <QWidget>
#include <functional>

class TLinkRec;
class QPushButton;

namespace ui {
class TCheckListBox;
class TComboBox;
class TEdit;
class TRadioGroup;
}  // namespace ui

class Tlinkeditor : public QWidget {
 public:
  explicit Tlinkeditor(QWidget* Parent = nullptr);

  // The link the next showing edits.
  void SetLink(TLinkRec* Link) { link_ = Link; }
  TLinkRec* Link() const { return link_; }
  // Fills the controls from the link.
  void DataToScreen();
  // Reads the controls back into the link; false (the link unchanged) when a
  // field holds a value the link cannot take.
  bool ScreentoData();

  // Runs after a save, so that a manager can show the change.
  std::function<void()> OnSaved;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TLinkRec* link_ = nullptr;
  ui::TEdit* f_sysop;
  ui::TEdit* f_comment;
  ui::TEdit* f_aka;
  ui::TComboBox* f_ownaka;
  ui::TEdit* f_pktpwd;
  ui::TEdit* f_mgrpwd;
  ui::TEdit* f_group;
  ui::TEdit* f_level;
  ui::TEdit* f_packer;
  ui::TEdit* f_maxzipsize;
  ui::TEdit* f_maxpktsize;
  ui::TRadioGroup* f_pkttyp;
  ui::TCheckListBox* EchoPktCheckBox;
  ui::TCheckListBox* NetmailStatusCheckBox;
  ui::TCheckListBox* FlagListBox;
  QPushButton* SaveButton;
  QPushButton* Button2;
};
