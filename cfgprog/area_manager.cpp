/*
 * Runs the area manager on TListManager, taking its rows from the active configuration's area list
 * and their columns from Cells. The sort menu re-sorts that list in place. Insert1Click puts a
 * blank TAreaRec into the list before opening it in the editor. Delete1Click asks first, can
 * delete the base's files through an opened message base, then marks the list modified and removes
 * the row.
 */
#include "cfgprog/area_manager.h"

#include "cfgprog/area_editor.h"
#include "cfgprog/config_save.h"
#include "cfgprog/field_checks.h"
#include "config/areas.h"
#include "config/configuration.h"
#include "msgbase/open_base.h"
#include "ui/dialogs.h"

Tcfgchooseareaform::Tcfgchooseareaform(TAreaeditor* Editor, QWidget* Parent)
    : TListManager(Editor, Parent, "cfgchooseareaform", "PLX32 Area Manager",
                   {"Name", "BaseType", "Path", "Group", "W-Level", "R-Level", "Typ"},
                   {150, 25, 380, 35, 45, 45, 25}) {
  // Each entry passes its mode to ReSort; without a configuration or area list the menu does
  // nothing.
  AddSortMenu({{"&Name", asTag},
               {"&Group", asGroup},
               {"&Base", asBaseType},
               {"&Level", asLevel},
               {"Numbe&r", asBoard}},
              [](uint8_t Mode) {
                if (ActiveCfg && ActiveCfg->AreaList) ActiveCfg->AreaList->ReSort(Mode);
              });
}

// nullptr when no configuration is active.
TCollection* Tcfgchooseareaform::List() const {
  return ActiveCfg ? ActiveCfg->AreaList : nullptr;
}

// The cells follow the order of the column headers.
std::vector<std::string> Tcfgchooseareaform::Cells(void* Record) const {
  auto* a = static_cast<TAreaRec*>(Record);
  return {a->GetTag(),           LetterField(a->BaseTyp),       a->GetBasePath(),
          LetterField(a->Group), std::to_string(a->WriteLevel), std::to_string(a->ReadLevel),
          LetterField(a->Typ)};
}

TAreaRec* Tcfgchooseareaform::chooseonearea() {
  return static_cast<TAreaRec*>(ChooseOne());
}

// The new area is already in the list while it is being edited.
void Tcfgchooseareaform::Insert1Click() {
  if (!ActiveCfg || !ActiveCfg->AreaList || !editor_) return;
  auto* area = new TAreaRec;
  ActiveCfg->AreaList->Insert(area);
  EditNew(area);
}

void Tcfgchooseareaform::Delete1Click() {
  int32_t index = AskDelete("Area");
  // A negative index means there is nothing to delete.
  if (index < 0) return;
  TAreaRec* area = ActiveCfg->AreaList->AreaAt(index);
  std::string path = area->GetBasePath();
  // A base is opened only when the area has a base type and a path; the opened base is disposed of
  // whether or not its files were deleted.
  if (TAbsMsgBase* base = area->BaseTyp == 0 || path.empty()
                              ? nullptr
                              : OpenMsgBase(area->BaseTyp, path, area->Nr)) {
    // The question names the base, so that the sysop sees which files go.
    if (ui::MessageBox(this, "Delete Area Files ?\n" + path, "Delete", ui::Buttons::YesNo) ==
        ui::Answer::Yes)
      base->DeleteBase();
    DisposeMsgBase(base);
  }
  // The list is marked modified before the entry is removed.
  ActiveCfg->AreaList->Modified = 1;
  Remove(index);
}

void Tcfgchooseareaform::Save1Click() {
  SaveWithMessage(this);
}
