#include "cfgprog/link_manager.h"

#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include "cfgprog/config_save.h"
#include "cfgprog/field_checks.h"
#include "cfgprog/link_editor.h"
#include "cfgprog/manager_menus.h"
#include "config/areas.h"
#include "config/configuration.h"
#include "config/links.h"
#include "ui/dialogs.h"
#include "ui/string_grid.h"

Tcfgchooselinkform::Tcfgchooselinkform(Tlinkeditor* Editor, QWidget* Parent)
    : QDialog(Parent), editor_(Editor) {
  setObjectName("cfgchooselinkform");
  setWindowTitle("PLX32 Link Manager");
  StringGrid1 =
      new ui::TStringGrid(this, "StringGrid1", {"Nodenr", "Name", "Group", "Level", "Active"},
                          {120, 200, 0, 0, 0}, true, false);
  StringGrid1->OnDblClick = [this] { EditCurrent(); };
  StringGrid1->OnKeyDown = [this](int Key) { KeyDown(Key); };
  QMenuBar* bar = AddManagerMenus(this, StringGrid1,
                                  {[this] { Save1Click(); }, [this] { EditCurrent(); },
                                   [this] { Insert1Click(); }, [this] { Delete1Click(); }});
  QMenu* sort = bar->addMenu("Sort");
  sort->addAction("&Last Name", [this] { Sort(lsSysop); });
  sort->addAction("Name", [this] { Sort(lsFullName); });
  sort->addAction("&Nodenr.", [this] { Sort(lsAddress); });
  sort->addAction("&Level", [this] { Sort(lsLevel); });
  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(bar);
  layout->addWidget(StringGrid1);
  connect(this, &QDialog::finished, this, [this] { chooser_ = 1; });
  if (editor_) editor_->OnSaved = [this] { FormActivate(); };
}

void Tcfgchooselinkform::showEvent(QShowEvent* Event) {
  FormActivate();
  QDialog::showEvent(Event);
}

void Tcfgchooselinkform::FormActivate() {
  TLinkList* links = ActiveCfg ? ActiveCfg->LinkList : nullptr;
  if (!links) return;
  int row = StringGrid1->Row();
  StringGrid1->SetRowCount(links->Count() + 1);
  for (int32_t i = 0; i < links->Count(); ++i) {
    TLinkRec* link = links->LinkAt(i);
    StringGrid1->SetCell(0, i + 1, AddrField(link->Addr));
    StringGrid1->SetCell(1, i + 1, link->Sysop);
    StringGrid1->SetCell(2, i + 1, link->Groups);
    StringGrid1->SetCell(3, i + 1, std::to_string(link->Level));
    StringGrid1->SetCell(4, i + 1, link->HasFlag(lfActive) ? "X" : "-");
    StringGrid1->SetRowObject(i + 1, link);
  }
  if (links->Count() > 0) StringGrid1->SetRow(std::clamp(row, 1, static_cast<int>(links->Count())));
}

TLinkRec* Tcfgchooselinkform::CurrentLink() const {
  int row = StringGrid1->Row();
  return row >= 1 ? static_cast<TLinkRec*>(StringGrid1->RowObject(row)) : nullptr;
}

void Tcfgchooselinkform::KeyDown(int Key) {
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

TLinkRec* Tcfgchooselinkform::ChooseOneLink() {
  chooser_ = 0;
  return exec() == QDialog::Accepted ? CurrentLink() : nullptr;
}

void Tcfgchooselinkform::EditCurrent() {
  if (chooser_ == 0) {
    accept();
    return;
  }
  TLinkRec* link = CurrentLink();
  if (!link || !editor_) return;
  editor_->SetLink(link);
  editor_->showNormal();
  editor_->DataToScreen();
  editor_->raise();
}

void Tcfgchooselinkform::Insert1Click() {
  if (!ActiveCfg || !ActiveCfg->LinkList || !editor_) return;
  auto* link = new TLinkRec;
  ActiveCfg->LinkList->Insert(link);
  FormActivate();
  editor_->SetLink(link);
  editor_->showNormal();
  editor_->DataToScreen();
}

void Tcfgchooselinkform::Delete1Click() {
  TLinkList* links = ActiveCfg ? ActiveCfg->LinkList : nullptr;
  TLinkRec* link = CurrentLink();
  if (!link || !links) {
    ui::MessageBox(this, "Link not found", "Error");
    return;
  }
  int32_t index = links->IndexOf(link);
  if (index < 0) {
    ui::MessageBox(this, "Link not in index", "Error");
    return;
  }
  if (ui::MessageBox(this, "Delete Link ?", "Delete", ui::Buttons::YesNo) != ui::Answer::Yes)
    return;
  // No area may keep a link that no longer exists.
  if (ActiveCfg->AreaList) {
    for (int32_t i = 0; i < ActiveCfg->AreaList->Count(); ++i) {
      TAreaRec* area = ActiveCfg->AreaList->AreaAt(i);
      if (area->DisconnectLink(link)) area->Modified = 1;
    }
  }
  if (editor_ && editor_->Link() == link) {
    editor_->SetLink(nullptr);
    editor_->close();
  }
  FreeItemAt(*links, index);
  links->Modified = 1;
  FormActivate();
}

void Tcfgchooselinkform::Save1Click() {
  SaveWithMessage(this);
}

void Tcfgchooselinkform::Sort(uint8_t Mode) {
  if (!ActiveCfg || !ActiveCfg->LinkList) return;
  ActiveCfg->LinkList->ReSort(Mode);
  FormActivate();
}
