// The area editor: one area of the configuration's list, edited in place,
// with the links connected to it.
#pragma once

#include "cfgprog/record_editor.h"

class TAreaRec;
class Tcfgchooselinkform;
class Tlinkeditor;
class QLabel;

namespace ui {
class TCheckListBox;
class TComboBox;
class TEdit;
class TStringGrid;
}  // namespace ui

class TAreaeditor : public TRecordEditor {
 public:
  TAreaeditor(Tcfgchooselinkform* LinkChooser, Tlinkeditor* LinkEditor, QWidget* Parent = nullptr);

  void SetArea(TAreaRec* Area) { SetRecord(Area); }
  TAreaRec* Area() const { return static_cast<TAreaRec*>(Record()); }
  void DataToScreen() override;
  bool ScreenToData() override;
  // Chooses a link in the link manager and connects it; Escape connects none.
  void InsertLink();
  void DeleteLink();

  ui::TStringGrid* f_links;

 private:
  void ShowLinks();

  Tcfgchooselinkform* chooser_;
  Tlinkeditor* linkEditor_;
  ui::TEdit* f_AreaTag;
  ui::TEdit* f_desc;
  ui::TEdit* f_path;
  ui::TEdit* f_nr;
  ui::TComboBox* f_typ;
  ui::TComboBox* f_basetyp;
  ui::TComboBox* f_group;
  ui::TEdit* f_writelevel;
  ui::TEdit* f_readlevel;
  ui::TEdit* f_maxmsgs;
  ui::TEdit* f_minmsgs;
  ui::TEdit* f_msgage;
  ui::TComboBox* f_ownaka;
  ui::TComboBox* f_uplink;
  ui::TEdit* f_origin;
  ui::TEdit* f_rulefile;
  ui::TCheckListBox* Flaglistbox;
  QLabel* f_lasttraffic;
};
