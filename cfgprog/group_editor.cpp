/*
 * Edits the area groups and lists them for choosing. TGroupEditor copies one TGroupRec into its
 * edits and reads them back through a TFieldReader. Only when every field is accepted does it
 * store them and write plxgroup.ini under the busy lock. Tcfgchoosegroupform lists
 * ActiveCfg->GroupList and calls ReadGroupIni each time List is asked. It inserts a blank group
 * for editing, deletes rows, and keeps in changed_ whether the list must be offered for saving
 * when the window closes.
 */
#include "cfgprog/group_editor.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "cfgprog/config_save.h"
#include "cfgprog/field_checks.h"
#include "config/configuration.h"
#include "config/groups.h"
#include "support/record_collections.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/string_grid.h"
#include "utils/dates.h"

TGroupEditor::TGroupEditor(QWidget* Parent)
    : TRecordEditor(Parent, "GroupEditor", "PLX32 Group Editor") {
  auto* top = new QVBoxLayout(this);
  auto* fields = new QFormLayout;
  top->addLayout(fields);
  f_tag = AddEdit(this, fields, "f_tag", "Group");
  // One letter is the whole tag; the reader in ScreenToData also refuses more than 1 character.
  f_tag->setMaxLength(1);
  f_desc = AddEdit(this, fields, "f_desc", "Description");
  f_uplink = AddEdit(this, fields, "f_uplink", "Uplink");
  f_basetype = AddEdit(this, fields, "f_basetype", "BaseType");
  f_areapath = AddEdit(this, fields, "f_areapath", "Area Path");
  f_startarea = AddEdit(this, fields, "f_startarea", "Start Area");
  f_rulepath = AddEdit(this, fields, "f_rulepath", "Rule Path");
  f_statarea = AddEdit(this, fields, "f_statarea", "Statistic Area");
  f_rulelistfile = AddEdit(this, fields, "f_rulelistfile", "Rule List File");
  f_rulelistformat = AddEdit(this, fields, "f_rulelistformat", "Rule List Format");
  f_rulelistdate = AddEdit(this, fields, "f_rulelistdate", "Rule List Date");
  // The rule list date is only shown; ScreenToData never reads it back.
  f_rulelistdate->setReadOnly(true);
  AddButtons(top, "SaveButton", "Save", "CancleButton");
}

void TGroupEditor::setgroup(TGroupRec* Group) {
  if (Group) SetRecord(Group);
}

void TGroupEditor::DataToScreen() {
  TGroupRec* group = Group();
  if (!group) return;
  f_tag->SetText(LetterField(group->Tag));
  f_desc->SetText(group->Desc.Get());
  f_uplink->SetText(AddrField(group->Uplink));
  f_basetype->SetText(LetterField(group->AreaBaseTyp));
  f_areapath->SetText(group->AreaPath.Get());
  f_startarea->SetText(std::to_string(group->StartArea));
  f_rulepath->SetText(group->RulePath.Get());
  f_statarea->SetText(group->StatArea.Get());
  f_rulelistfile->SetText(group->RuleListFile.Get());
  f_rulelistformat->SetText(std::to_string(group->RuleListFormat));
  // A date of 0 is shown as an empty field.
  f_rulelistdate->SetText(group->RuleListDate == 0 ? std::string()
                                                   : DateToString(group->RuleListDate));
}

bool TGroupEditor::ScreenToData() {
  TGroupRec* group = Group();
  if (!group || !ActiveCfg) return false;
  TFieldReader in(this);
  std::string tag = in.Text(f_tag, "Group", 1);  // case-sensitive
  std::string desc = in.Text(f_desc, "Description", 255);
  TNetAddr uplink = in.Address(f_uplink->Text(), "Uplink");
  // The base type is stored upper case, while the tag keeps the case it was typed in.
  std::string baseTyp = StUpcase(in.Text(f_basetype, "BaseType", 1));
  std::string areaPath = in.Text(f_areapath, "Area Path", 255);
  // Number refuses anything outside 0 - 65535, so the cast to uint16_t keeps the value whole; the
  // same holds for 0 - 255 and uint8_t below.
  auto startArea = static_cast<uint16_t>(in.Number(f_startarea, "Start Area", 0, 65535));
  std::string rulePath = in.Text(f_rulepath, "Rule Path", 79);
  std::string statArea = in.Text(f_statarea, "Statistic Area", 60);
  std::string ruleListFile = in.Text(f_rulelistfile, "Rule List File", 255);
  auto format = static_cast<uint8_t>(in.Number(f_rulelistformat, "Rule List Format", 0, 255));
  // Nothing is stored when any field was refused, so the group stays as it was.
  if (!in.Ok()) return false;
  // An empty tag or base type field keeps the stored letter instead of clearing it.
  if (!tag.empty()) group->Tag = tag[0];
  group->Desc.Set(desc);
  group->Uplink = uplink;
  if (!baseTyp.empty()) group->AreaBaseTyp = baseTyp[0];
  group->AreaPath.Set(areaPath);
  group->StartArea = startArea;
  group->RulePath.Set(rulePath);
  group->StatArea.Set(statArea);
  group->RuleListFile.Set(ruleListFile);
  group->RuleListFormat = format;
  // The groups are written here at once, separately from the area and link lists.
  SaveGroups(*ActiveCfg);
  return Saved();
}

Tcfgchoosegroupform::Tcfgchoosegroupform(TGroupEditor* Editor, QWidget* Parent)
    : TListManager(Editor, Parent, "cfgchoosegroupform", "PLX32 Group Manager",
                   {"Group", "Description"}, {40, 450}) {}

TCollection* Tcfgchoosegroupform::List() const {
  if (!ActiveCfg) return nullptr;
  // ReadGroupIni runs on every call, and Insert1Click calls List before it touches GroupList.
  ActiveCfg->ReadGroupIni();
  return ActiveCfg->GroupList;
}

std::vector<std::string> Tcfgchoosegroupform::Cells(void* Record) const {
  auto* g = static_cast<TGroupRec*>(Record);
  return {LetterField(g->Tag), g->Desc.Get()};
}

void Tcfgchoosegroupform::Insert1Click() {
  if (!List() || !editor_) return;
  TSortedRecCollection& groups = *ActiveCfg->GroupList;
  TGroupRec empty{};
  int32_t index = 0;
  // An empty group not yet given its letter is edited rather than added twice.
  if (!groups.Search(&empty.Tag, index)) groups.InsertCopy(&empty);
  // The second search finds the index of the copy just inserted, or of the blank group that was
  // already there.
  groups.Search(&empty.Tag, index);
  changed_ = true;
  // EditNew gets the list's own copy, not the local empty record.
  EditNew(groups.At(index));
}

void Tcfgchoosegroupform::Delete1Click() {
  TCollection* list = List();
  // IndexOf gives -1 when there is no current record or it is not in the list, and then nothing is
  // deleted.
  int32_t index = list ? list->IndexOf(CurrentRecord()) : -1;
  if (index < 0) return;
  changed_ = true;
  Remove(index);
}

void Tcfgchoosegroupform::Save1Click() {
  // When another program holds the lock, changed_ stays set, so closing asks again.
  if (ActiveCfg && SaveGroups(*ActiveCfg)) changed_ = false;
}

void Tcfgchoosegroupform::done(int Result) {
  // Closing with unsaved changes asks once. Cancel closes without writing, and changed_ is cleared
  // either way.
  if (changed_ &&
      ui::MessageBox(this, "Data changed, save?", "", ui::Buttons::OkCancel) == ui::Answer::Ok)
    Save1Click();
  changed_ = false;
  TListManager::done(Result);
}
