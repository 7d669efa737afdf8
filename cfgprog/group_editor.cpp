#include "cfgprog/group_editor.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "cfgprog/config_save.h"
#include "cfgprog/field_checks.h"
#include "cfgprog/manager_menus.h"
#include "config/configuration.h"
#include "config/groups.h"
#include "support/record_collections.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/string_grid.h"
#include "utils/dates.h"

TGroupEditor::TGroupEditor(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  setObjectName("GroupEditor");
  setWindowTitle("PLX32 Group Editor");
  auto* fields = new QFormLayout(this);
  f_tag = AddEdit(this, fields, "f_tag", "Group");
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
  f_rulelistdate->setReadOnly(true);
  auto* buttons = new QHBoxLayout;
  QPushButton* save = ui::NewButton(this, "SaveButton", "Save");
  QPushButton* cancel = ui::NewButton(this, "CancleButton", "Cancle");
  buttons->addWidget(save);
  buttons->addWidget(cancel);
  fields->addRow(buttons);
  connect(save, &QPushButton::clicked, this, [this] {
    if (ScreenToData()) close();
  });
  connect(cancel, &QPushButton::clicked, this, &QWidget::close);
}

void TGroupEditor::setgroup(TGroupRec* Group) {
  if (Group) group_ = Group;
}

void TGroupEditor::showEvent(QShowEvent* Event) {
  DataToScreen();
  QWidget::showEvent(Event);
}

void TGroupEditor::DataToScreen() {
  if (!group_) return;
  f_tag->SetText(LetterField(group_->Tag));
  f_desc->SetText(group_->Desc.Get());
  f_uplink->SetText(AddrField(group_->Uplink));
  f_basetype->SetText(LetterField(group_->AreaBaseTyp));
  f_areapath->SetText(group_->AreaPath.Get());
  f_startarea->SetText(std::to_string(group_->StartArea));
  f_rulepath->SetText(group_->RulePath.Get());
  f_statarea->SetText(group_->StatArea.Get());
  f_rulelistfile->SetText(group_->RuleListFile.Get());
  f_rulelistformat->SetText(std::to_string(group_->RuleListFormat));
  f_rulelistdate->SetText(group_->RuleListDate == 0 ? std::string()
                                                    : DateToString(group_->RuleListDate));
}

bool TGroupEditor::ScreenToData() {
  if (!group_ || !ActiveCfg) return false;
  TFieldReader in(this);
  std::string tag = StUpcase(in.Text(f_tag, "Group", 1));
  std::string desc = in.Text(f_desc, "Description", 255);
  TNetAddr uplink = in.Address(f_uplink->Text(), "Uplink");
  std::string baseTyp = StUpcase(in.Text(f_basetype, "BaseType", 1));
  std::string areaPath = in.Text(f_areapath, "Area Path", 255);
  auto startArea = static_cast<uint16_t>(in.Number(f_startarea, "Start Area", 0, 65535));
  std::string rulePath = in.Text(f_rulepath, "Rule Path", 79);
  std::string statArea = in.Text(f_statarea, "Statistic Area", 60);
  std::string ruleListFile = in.Text(f_rulelistfile, "Rule List File", 255);
  auto format = static_cast<uint8_t>(in.Number(f_rulelistformat, "Rule List Format", 0, 255));
  if (!in.Ok()) return false;
  if (!tag.empty()) group_->Tag = tag[0];
  group_->Desc.Set(desc);
  group_->Uplink = uplink;
  if (!baseTyp.empty()) group_->AreaBaseTyp = baseTyp[0];
  group_->AreaPath.Set(areaPath);
  group_->StartArea = startArea;
  group_->RulePath.Set(rulePath);
  group_->StatArea.Set(statArea);
  group_->RuleListFile.Set(ruleListFile);
  group_->RuleListFormat = format;
  SaveGroups(*ActiveCfg);
  if (OnSaved) OnSaved();
  return true;
}

Tcfgchoosegroupform::Tcfgchoosegroupform(TGroupEditor* Editor, QWidget* Parent)
    : QDialog(Parent), editor_(Editor) {
  setObjectName("cfgchoosegroupform");
  setWindowTitle("PLX32 Group Manager");
  StringGrid1 =
      new ui::TStringGrid(this, "StringGrid1", {"Group", "Description"}, {40, 450}, true, false);
  StringGrid1->OnDblClick = [this] { EditCurrent(); };
  StringGrid1->OnKeyDown = [this](int Key) {
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) EditCurrent();
    if (Key == Qt::Key_Insert) Insert1Click();
    if (Key == Qt::Key_Delete) Delete1Click();
    if (Key == Qt::Key_Escape) reject();
  };
  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(AddManagerMenus(this, StringGrid1,
                                     {[this] { Save1Click(); }, [this] { EditCurrent(); },
                                      [this] { Insert1Click(); }, [this] { Delete1Click(); }}));
  layout->addWidget(StringGrid1);
  if (editor_) editor_->OnSaved = [this] { FormActivate(); };
}

void Tcfgchoosegroupform::showEvent(QShowEvent* Event) {
  FormActivate();
  QDialog::showEvent(Event);
}

void Tcfgchoosegroupform::FormActivate() {
  if (!ActiveCfg) return;
  ActiveCfg->ReadGroupIni();
  TCollection& groups = *ActiveCfg->GroupList;
  StringGrid1->SetRowCount(groups.Count() + 1);
  for (int32_t i = 0; i < groups.Count(); ++i) {
    auto* g = static_cast<TGroupRec*>(groups.At(i));
    StringGrid1->SetCell(0, i + 1, LetterField(g->Tag));
    StringGrid1->SetCell(1, i + 1, g->Desc.Get());
    StringGrid1->SetRowObject(i + 1, g);
  }
}

TGroupRec* Tcfgchoosegroupform::CurrentGroup() const {
  int row = StringGrid1->Row();
  return row >= 1 ? static_cast<TGroupRec*>(StringGrid1->RowObject(row)) : nullptr;
}

void Tcfgchoosegroupform::EditCurrent() {
  TGroupRec* group = CurrentGroup();
  if (!group || !editor_) return;
  editor_->setgroup(group);
  editor_->showNormal();
  editor_->DataToScreen();
}

void Tcfgchoosegroupform::Insert1Click() {
  if (!ActiveCfg || !editor_) return;
  ActiveCfg->ReadGroupIni();
  TGroupRec empty{};
  int32_t index = 0;
  // An empty group not yet given its letter is edited rather than added twice.
  if (!ActiveCfg->GroupList->Search(&empty.Tag, index)) ActiveCfg->GroupList->InsertCopy(&empty);
  ActiveCfg->GroupList->Search(&empty.Tag, index);
  changed_ = true;
  FormActivate();
  editor_->setgroup(static_cast<TGroupRec*>(ActiveCfg->GroupList->At(index)));
  editor_->showNormal();
  editor_->DataToScreen();
}

void Tcfgchoosegroupform::Delete1Click() {
  TGroupRec* group = CurrentGroup();
  if (!group || !ActiveCfg) return;
  int32_t index = ActiveCfg->GroupList->IndexOf(group);
  if (index < 0) return;
  FreeItemAt(*ActiveCfg->GroupList, index);
  changed_ = true;
  FormActivate();
}

void Tcfgchoosegroupform::Save1Click() {
  if (ActiveCfg && SaveGroups(*ActiveCfg)) changed_ = false;
}

void Tcfgchoosegroupform::done(int Result) {
  if (changed_ &&
      ui::MessageBox(this, "Data changed, save?", "", ui::Buttons::OkCancel) == ui::Answer::Ok)
    Save1Click();
  changed_ = false;
  QDialog::done(Result);
}
