#include "cfgprog/config_save.h"

#include "config/areas.h"
#include "config/configuration.h"
#include "config/language.h"
#include "config/links.h"
#include "ui/dialogs.h"

bool ConfigChanged(TCfgBase& Cfg) {
  return (Cfg.LinkList && Cfg.LinkList->IsModified()) ||
         (Cfg.AreaList && Cfg.AreaList->IsModified());
}

TSaveResult SaveConfiguration(TCfgBase& Cfg) {
  if (!Cfg.BusyLock(true)) return TSaveResult::Busy;
  bool ok = true;
  if (Cfg.LinkList && Cfg.LinkList->IsModified()) {
    ok = Cfg.LinkList->WriteIni(Cfg.BasePath + "plxlink.ini") &&
         Cfg.LinkList->WritePlx(Cfg.BasePath + "plxlink.plx");
    for (int32_t i = 0; ok && i < Cfg.LinkList->Count(); ++i) Cfg.LinkList->LinkAt(i)->Modified = 0;
  }
  if (ok && Cfg.AreaList && Cfg.AreaList->IsModified()) {
    ok = Cfg.AreaList->WriteIni(Cfg.BasePath + "plxarea.ini");
    if (ok) {
      Cfg.WriteAreaData();
      Cfg.AutoExport();
      for (int32_t i = 0; i < Cfg.AreaList->Count(); ++i) Cfg.AreaList->AreaAt(i)->Modified = 0;
    }
  }
  Cfg.BusyLock(false);
  return ok ? TSaveResult::Saved : TSaveResult::Failed;
}

void DiscardChanges(TCfgBase& Cfg) {
  if (Cfg.LinkList) {
    Cfg.LinkList->Modified = 0;
    for (int32_t i = 0; i < Cfg.LinkList->Count(); ++i) Cfg.LinkList->LinkAt(i)->Modified = 0;
  }
  if (Cfg.AreaList) {
    Cfg.AreaList->Modified = 0;
    for (int32_t i = 0; i < Cfg.AreaList->Count(); ++i) Cfg.AreaList->AreaAt(i)->Modified = 0;
  }
}

void FreeItemAt(TCollection& List, int32_t Index) {
  void* item = List.At(Index);
  List.AtDelete(Index);
  List.FreeItem(item);
}

bool SaveWithMessage(QWidget* Form) {
  if (!ActiveCfg) return false;
  TSaveResult result = SaveConfiguration(*ActiveCfg);
  if (result == TSaveResult::Saved) return true;
  ui::MessageBox(Form, LangText(result == TSaveResult::Busy ? 2205 : 2206), "Error",
                 ui::Buttons::Ok, ui::Icon::Error);
  return false;
}

bool SaveGroups(TCfgBase& Cfg) {
  if (!Cfg.BusyLock(true)) return false;
  Cfg.WriteGroupIni();
  Cfg.BusyLock(false);
  return true;
}
