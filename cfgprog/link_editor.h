// The link editor: one link of the configuration's list, edited in place.
#pragma once

#include "cfgprog/record_editor.h"

class TLinkRec;

namespace ui {
class TCheckListBox;
class TComboBox;
class TEdit;
class TRadioGroup;
}  // namespace ui

class Tlinkeditor : public TRecordEditor {
 public:
  explicit Tlinkeditor(QWidget* Parent = nullptr);

  // The link the next showing edits.
  void SetLink(TLinkRec* Link) { SetRecord(Link); }
  TLinkRec* Link() const { return static_cast<TLinkRec*>(Record()); }
  void DataToScreen() override;
  bool ScreenToData() override;

 private:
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
};
