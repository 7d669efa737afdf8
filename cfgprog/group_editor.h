// The group editor and the group manager: the area groups of the
// configuration, written to plxgroup.ini.
#pragma once

#include "cfgprog/list_manager.h"
#include "cfgprog/record_editor.h"

struct TGroupRec;

namespace ui {
class TEdit;
}  // namespace ui

class TGroupEditor : public TRecordEditor {
 public:
  explicit TGroupEditor(QWidget* Parent = nullptr);

  // The group the next showing edits; nothing for nullptr.
  void setgroup(TGroupRec* Group);
  void DataToScreen() override;
  // Reads the controls back and writes the group file.
  bool ScreenToData() override;

 private:
  TGroupRec* Group() const { return static_cast<TGroupRec*>(Record()); }

  ui::TEdit *f_tag, *f_desc, *f_uplink, *f_basetype, *f_areapath, *f_startarea, *f_rulepath,
      *f_statarea, *f_rulelistfile, *f_rulelistformat, *f_rulelistdate;
};

class Tcfgchoosegroupform : public TListManager {
 public:
  Tcfgchoosegroupform(TGroupEditor* Editor, QWidget* Parent = nullptr);

  void Insert1Click() override;
  // Deletes the group of the current row without a question.
  void Delete1Click() override;
  void Save1Click() override;
  bool Changed() const { return changed_; }

 protected:
  // The group list, read from plxgroup.ini on first use.
  TCollection* List() const override;
  std::vector<std::string> Cells(void* Record) const override;
  void done(int Result) override;

 private:
  bool changed_ = false;
};
