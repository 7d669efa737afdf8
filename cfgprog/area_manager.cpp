#include "cfgprog/area_manager.h"

#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>
#include <algorithm>

#include "cfgprog/area_editor.h"
#include "cfgprog/config_save.h"
#include "cfgprog/field_checks.h"
#include "cfgprog/manager_menus.h"
#include "config/areas.h"
#include "config/configuration.h"
#include "msgbase/open_base.h"
#include "ui/dialogs.h"
#include "ui/string_grid.h"

Tcfgchooseareaform::Tcfgchooseareaform(TAreaeditor* Editor, QWidget* Parent)
    : QDialog(Parent), editor_(Editor) {
  setObjectName("cfgchooseareaform");
  setWindowTitle("PLX32 Area Manager");
  StringGrid1 = new ui::TStringGrid(
      this, "StringGrid1", {"Name", "BaseType", "Path", "Group", "W-Level", "R-Level", "Typ"},
      {150, 25, 200, 35, 45, 45, 25}, true, false);
  StringGrid1->OnDblClick = [this] { EditCurrent(); };
  StringGrid1->OnKeyDown = [this](int Key) { KeyDown(Key); };
  QMenuBar* bar = AddManagerMenus(this, StringGrid1,
                                  {[this] { Save1Click(); }, [this] { EditCurrent(); },
                                   [this] { Insert1Click(); }, [this] { Delete1Click(); }});
  QMenu* sort = bar->addMenu("Sort");
  sort->addAction("&Name", [this] { Sort(asTag); });
  sort->addAction("&Group", [this] { Sort(asGroup); });
  sort->addAction("&Base", [this] { Sort(asBaseType); });
  sort->addAction("&Level", [this] { Sort(asLevel); });
  sort->addAction("Numbe&r", [this] { Sort(asBoard); });
  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(bar);
  layout->addWidget(StringGrid1);
  connect(this, &QDialog::finished, this, [this] { chooser_ = 0; });
  if (editor_) editor_->OnSaved = [this] { FormActivate(); };
}

void Tcfgchooseareaform::showEvent(QShowEvent* Event) {
  FormActivate();
  QDialog::showEvent(Event);
}

void Tcfgchooseareaform::FormActivate() {
  TAreaList* areas = ActiveCfg ? ActiveCfg->AreaList : nullptr;
  if (!areas) return;
  int row = StringGrid1->Row();
  StringGrid1->SetRowCount(areas->Count() + 1);
  for (int32_t i = 0; i < areas->Count(); ++i) {
    TAreaRec* a = areas->AreaAt(i);
    const std::string cells[] = {
        a->GetTag(),           LetterField(a->BaseTyp),       a->GetBasePath(),
        LetterField(a->Group), std::to_string(a->WriteLevel), std::to_string(a->ReadLevel),
        LetterField(a->Typ)};
    for (int c = 0; c < 7; ++c) StringGrid1->SetCell(c, i + 1, cells[c]);
    StringGrid1->SetRowObject(i + 1, a);
  }
  if (areas->Count() > 0) StringGrid1->SetRow(std::clamp(row, 1, static_cast<int>(areas->Count())));
}

TAreaRec* Tcfgchooseareaform::CurrentArea() const {
  int row = StringGrid1->Row();
  return row >= 1 ? static_cast<TAreaRec*>(StringGrid1->RowObject(row)) : nullptr;
}

void Tcfgchooseareaform::KeyDown(int Key) {
  switch (Key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      EditCurrent();
      break;
    case Qt::Key_Insert:
      Insert1Click();
      break;
    case Qt::Key_Delete:
      Delete1Click();
      break;
    case Qt::Key_Escape:
      chosen_ = nullptr;
      reject();
      break;
    default:
      break;
  }
}

TAreaRec* Tcfgchooseareaform::chooseonearea() {
  chooser_ = 1;
  chosen_ = nullptr;
  return exec() == QDialog::Accepted ? chosen_ : nullptr;
}

void Tcfgchooseareaform::EditCurrent() {
  TAreaRec* area = CurrentArea();
  if (chooser_) {
    chosen_ = area;
    accept();
    return;
  }
  if (!area || !editor_) return;
  editor_->SetArea(area);
  editor_->showNormal();
  editor_->DataToScreen();
  editor_->raise();
}

void Tcfgchooseareaform::Insert1Click() {
  if (!ActiveCfg || !ActiveCfg->AreaList || !editor_) return;
  auto* area = new TAreaRec;
  ActiveCfg->AreaList->Insert(area);
  FormActivate();
  editor_->SetArea(area);
  editor_->showNormal();
  editor_->DataToScreen();
}

void Tcfgchooseareaform::Delete1Click() {
  TAreaList* areas = ActiveCfg ? ActiveCfg->AreaList : nullptr;
  TAreaRec* area = CurrentArea();
  if (!area || !areas) {
    ui::MessageBox(this, "Area not found", "Error");
    return;
  }
  int32_t index = areas->IndexOf(area);
  if (index < 0) {
    ui::MessageBox(this, "Area not in index", "Error");
    return;
  }
  if (ui::MessageBox(this, "Delete Area ?", "Delete", ui::Buttons::YesNo) != ui::Answer::Yes)
    return;
  std::string path = area->GetBasePath();
  if (TAbsMsgBase* base = area->BaseTyp == 0 || path.empty()
                              ? nullptr
                              : OpenMsgBase(area->BaseTyp, path, area->Nr)) {
    // The question names the base, so that the sysop sees which files go.
    if (ui::MessageBox(this, "Delete Area Files ?\n" + path, "Delete", ui::Buttons::YesNo) ==
        ui::Answer::Yes)
      base->DeleteBase();
    DisposeMsgBase(base);
  }
  if (editor_ && editor_->Area() == area) {
    editor_->SetArea(nullptr);
    editor_->close();
  }
  StringGrid1->SetRowObject(StringGrid1->Row(), nullptr);
  FreeItemAt(*areas, index);
  areas->Modified = 1;
  FormActivate();
}

void Tcfgchooseareaform::Save1Click() {
  SaveWithMessage(this);
}

void Tcfgchooseareaform::Sort(uint8_t Mode) {
  if (!ActiveCfg || !ActiveCfg->AreaList) return;
  ActiveCfg->AreaList->ReSort(Mode);
  FormActivate();
}
