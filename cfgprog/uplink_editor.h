// The uplink editor: one uplink of the configuration's list, edited in place
// and written to plxuplnk.ini by its save button.
#pragma once

#include "cfgprog/record_editor.h"

struct TUplinkRec;

namespace ui {
class TComboBox;
class TEdit;
}  // namespace ui

class TUplinkEditor : public TRecordEditor {
 public:
  explicit TUplinkEditor(QWidget* Parent = nullptr);

  // The uplink the next showing edits.
  void SetUplink(TUplinkRec* Uplink) { SetRecord(Uplink); }
  TUplinkRec* Uplink() const { return static_cast<TUplinkRec*>(Record()); }
  void DataToScreen() override;
  // Reads the controls back into the uplink and writes plxuplnk.ini; false
  // (the uplink unchanged) when a field holds a value it cannot take, and
  // false as well when nothing could be written.
  bool ScreenToData() override;
  // Chooses the area list file.
  void Button3Click();

  ui::TEdit* f_zone;
  ui::TEdit* f_aka;
  ui::TComboBox* f_group;
  ui::TComboBox* f_areamgr;
  ui::TEdit* f_arealist;
  ui::TEdit* f_readlevel;
  ui::TEdit* f_writelevel;
  ui::TEdit* f_maxmsg;
  ui::TEdit* f_minmsg;
  ui::TEdit* f_daysold;
  QPushButton* Button3;
};
