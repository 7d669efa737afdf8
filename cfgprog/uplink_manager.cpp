#include "cfgprog/uplink_manager.h"

#include <QMenuBar>
#include <QVBoxLayout>
#include <algorithm>

#include "cfgprog/config_save.h"
#include "cfgprog/field_checks.h"
#include "cfgprog/manager_menus.h"
#include "cfgprog/uplink_editor.h"
#include "config/configuration.h"
#include "config/groups.h"
#include "ui/dialogs.h"
#include "ui/string_grid.h"

Tchooseuplinkform::Tchooseuplinkform(TUplinkEditor* Editor, QWidget* Parent)
    : QDialog(Parent), editor_(Editor) {
  setObjectName("chooseuplinkform");
  setWindowTitle("PLX32 Uplink Manager");
  StringGrid1 = new ui::TStringGrid(this, "StringGrid1",
                                    {"Zone", "Aka", "Group", "Mgr Name", "Area List File Name"},
                                    {40, 150, 80, 100, 210}, true, false);
  StringGrid1->OnDblClick = [this] { EditCurrent(); };
  StringGrid1->OnKeyDown = [this](int Key) { KeyDown(Key); };
  QMenuBar* bar = AddManagerMenus(this, StringGrid1,
                                  {[this] { Save1Click(); }, [this] { EditCurrent(); },
                                   [this] { Insert1Click(); }, [this] { Delete1Click(); }});
  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(bar);
  layout->addWidget(StringGrid1);
  resize(620, 300);
  // The editor writes the whole list, with what was inserted or deleted.
  if (editor_)
    editor_->OnSaved = [this] {
      changed_ = false;
      FormActivate();
    };
}

void Tchooseuplinkform::showEvent(QShowEvent* Event) {
  FormActivate();
  QDialog::showEvent(Event);
}

void Tchooseuplinkform::FormActivate() {
  TCollection* uplinks = ActiveCfg ? ActiveCfg->UplinkList : nullptr;
  if (!uplinks) return;
  int row = StringGrid1->Row();
  StringGrid1->SetRowCount(uplinks->Count() + 1);
  for (int32_t i = 0; i < uplinks->Count(); ++i) {
    auto* uplink = static_cast<TUplinkRec*>(uplinks->At(i));
    StringGrid1->SetCell(0, i + 1, std::to_string(uplink->Zone));
    StringGrid1->SetCell(1, i + 1, AddrToAddrStr(uplink->Addr));
    StringGrid1->SetCell(2, i + 1, LetterField(uplink->Group));
    StringGrid1->SetCell(3, i + 1, uplink->Mgr);
    StringGrid1->SetCell(4, i + 1, uplink->EchoListFile);
    StringGrid1->SetRowObject(i + 1, uplink);
  }
  if (uplinks->Count() > 0)
    StringGrid1->SetRow(std::clamp(row, 1, static_cast<int>(uplinks->Count())));
}

TUplinkRec* Tchooseuplinkform::CurrentUplink() const {
  int row = StringGrid1->Row();
  return row >= 1 ? static_cast<TUplinkRec*>(StringGrid1->RowObject(row)) : nullptr;
}

void Tchooseuplinkform::KeyDown(int Key) {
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
      reject();
      break;
    default:
      break;
  }
}

void Tchooseuplinkform::ShowInEditor(TUplinkRec* Uplink) {
  if (!Uplink || !editor_) return;
  editor_->SetUplink(Uplink);
  editor_->showNormal();
  editor_->FormActivate();
  editor_->raise();
}

void Tchooseuplinkform::EditCurrent() {
  ShowInEditor(CurrentUplink());
}

void Tchooseuplinkform::Insert1Click() {
  if (!ActiveCfg || !ActiveCfg->UplinkList) return;
  auto* uplink = new TUplinkRec;
  ActiveCfg->UplinkList->Insert(uplink);
  changed_ = true;
  FormActivate();
  StringGrid1->SetRow(ActiveCfg->UplinkList->Count());
  ShowInEditor(uplink);
}

void Tchooseuplinkform::Delete1Click() {
  TCollection* uplinks = ActiveCfg ? ActiveCfg->UplinkList : nullptr;
  TUplinkRec* uplink = CurrentUplink();
  int32_t index = uplinks && uplink ? uplinks->IndexOf(uplink) : -1;
  if (index < 0) return;
  if (ui::MessageBox(this, "Delete Uplink ?", "", ui::Buttons::OkCancel) != ui::Answer::Ok) return;
  if (editor_ && editor_->Uplink() == uplink) {
    editor_->SetUplink(nullptr);
    editor_->close();
  }
  FreeItemAt(*uplinks, index);
  changed_ = true;
  FormActivate();
}

bool Tchooseuplinkform::Save1Click() {
  if (!WriteWithMessage(this, [] { ActiveCfg->WriteUplinkIni(); })) return false;
  changed_ = false;
  return true;
}
