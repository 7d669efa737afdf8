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
  // The editor writes the whole list, with what was inserted or deleted.
  if (editor_)
    editor_->OnSaved = [this] {
      changed_ = false;
      FormActivate();
    };
}

TCollection* Tchooseuplinkform::List() const {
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
  ActiveCfg->UplinkList->Insert(uplink);
  changed_ = true;
  EditNew(uplink);
}

void Tchooseuplinkform::Delete1Click() {
  int32_t index = AskDelete("Uplink");
  if (index < 0) return;
  changed_ = true;
  Remove(index);
}

void Tchooseuplinkform::Save1Click() {
  SaveUplinks();
}

bool Tchooseuplinkform::SaveUplinks() {
  if (!WriteWithMessage(this, [] { ActiveCfg->WriteUplinkIni(); })) return false;
  changed_ = false;
  return true;
}
