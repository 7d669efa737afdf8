/*
 * Shows the active configuration's uplinks as a grid, one five-column row per record from Cells.
 * Insertions and deletions change the list in memory only, and a save writes plxuplnk.ini through
 * WriteWithMessage.
 */
#include "cfgprog/uplink_manager.h"

#include "cfgprog/config_save.h"
#include "cfgprog/field_checks.h"
#include "cfgprog/uplink_editor.h"
#include "config/configuration.h"
#include "config/groups.h"

Tchooseuplinkform::Tchooseuplinkform(TUplinkEditor* Editor, QWidget* Parent)
    : TListManager(Editor, Parent, "chooseuplinkform", "PLX32 Uplink Manager",
                   {"Zone", "Aka", "Group", "Mgr Name", "Area List File Name"},
                   {40, 150, 80, 100, 380}) {
  resize(width(), 300);
}

TCollection* Tchooseuplinkform::List() const {
  // With no configuration loaded there is no list, so the manager gets null.
  return ActiveCfg ? ActiveCfg->UplinkList : nullptr;
}

std::vector<std::string> Tchooseuplinkform::Cells(void* Record) const {
  auto* uplink = static_cast<TUplinkRec*>(Record);
  return {std::to_string(uplink->Zone), AddrToAddrStr(uplink->Addr), LetterField(uplink->Group),
          uplink->Mgr, uplink->EchoListFile};
}

void Tchooseuplinkform::Insert1Click() {
  if (!ActiveCfg || !ActiveCfg->UplinkList) return;
  auto* uplink = new TUplinkRec;
  // The record joins the list before EditNew opens it.
  ActiveCfg->UplinkList->Insert(uplink);
  EditNew(uplink);
}

void Tchooseuplinkform::Delete1Click() {
  int32_t index = AskDelete("Uplink");
  // A negative index from AskDelete leaves the list untouched.
  if (index < 0) return;
  Remove(index);
}

void Tchooseuplinkform::Save1Click() {
  SaveUplinks();
}

bool Tchooseuplinkform::SaveUplinks() {
  return WriteWithMessage(this, [] { ActiveCfg->WriteUplinkIni(); });
}
