/*
 * Lists the configuration's links for choosing, sorting, adding and deleting, and hands a chosen
 * or new link to a Tlinkeditor. Each row shows the address, the sysop, the groups, the level, and
 * an X for an active link. Deleting first takes the link off every area that has it, then marks
 * the link list modified, and only then removes the link. Save goes through SaveWithMessage.
 */
#include "cfgprog/link_manager.h"

#include "cfgprog/config_save.h"
#include "cfgprog/field_checks.h"
#include "cfgprog/link_editor.h"
#include "config/areas.h"
#include "config/configuration.h"
#include "config/links.h"

Tcfgchooselinkform::Tcfgchooselinkform(Tlinkeditor* Editor, QWidget* Parent)
    : TListManager(Editor, Parent, "cfgchooselinkform", "PLX32 Link Manager",
                   {"Nodenr", "Name", "Group", "Level", "Active"}, {120, 200, 0, 0, 0}) {
  // Sorting reorders the link list itself through ReSort, not only the rows shown.
  AddSortMenu(
      {{"&Last Name", lsSysop}, {"Name", lsFullName}, {"&Nodenr.", lsAddress}, {"&Level", lsLevel}},
      [](uint8_t Mode) {
        if (ActiveCfg && ActiveCfg->LinkList) ActiveCfg->LinkList->ReSort(Mode);
      });
}

TCollection* Tcfgchooselinkform::List() const {
  return ActiveCfg ? ActiveCfg->LinkList : nullptr;
}

std::vector<std::string> Tcfgchooselinkform::Cells(void* Record) const {
  auto* link = static_cast<TLinkRec*>(Record);
  return {AddrField(link->Addr), link->Sysop, link->Groups, std::to_string(link->Level),
          link->HasFlag(lfActive) ? "X" : "-"};
}

TLinkRec* Tcfgchooselinkform::ChooseOneLink() {
  return static_cast<TLinkRec*>(ChooseOne());
}

void Tcfgchooselinkform::Insert1Click() {
  if (!ActiveCfg || !ActiveCfg->LinkList || !editor_) return;
  auto* link = new TLinkRec;
  // The new blank link is put in the list before it is edited.
  ActiveCfg->LinkList->Insert(link);
  EditNew(link);
}

void Tcfgchooselinkform::Delete1Click() {
  // A negative index returns without changing anything.
  int32_t index = AskDelete("Link");
  if (index < 0) return;
  TLinkRec* link = ActiveCfg->LinkList->LinkAt(index);
  // No area may keep a link that no longer exists.
  if (ActiveCfg->AreaList) {
    for (int32_t i = 0; i < ActiveCfg->AreaList->Count(); ++i) {
      TAreaRec* area = ActiveCfg->AreaList->AreaAt(i);
      // Only areas that actually held the link are marked modified.
      if (area->DisconnectLink(link)) area->Modified = 1;
    }
  }
  ActiveCfg->LinkList->Modified = 1;
  Remove(index);
}

void Tcfgchooselinkform::Save1Click() {
  SaveWithMessage(this);
}
