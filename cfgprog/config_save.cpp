/*
 * Writes the configuration program's changes back under the busy lock, or clears their marks.
 * SaveConfiguration and WriteLocked both take the lock, write and give it back, and return Busy
 * without writing when the lock is refused. WriteLocked also puts its own MsgOut handler in place
 * while Write runs, so that any message of negative level turns the result into Failed, and then
 * restores the previous handler. SaveWithMessage and WriteWithMessage run these on ActiveCfg and
 * show a language text when the result is not Saved. DiscardChanges clears the list and item
 * Modified marks that ConfigChanged tests.
 */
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
  bool ok = Cfg.WriteChangedLists();
  // The lock is given back whether or not the write succeeded.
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

namespace {

bool Tell(QWidget* Form, TSaveResult Result) {
  if (Result == TSaveResult::Saved) return true;
  // Language text 2205 is shown for a lock held elsewhere, and 2206 for a failed write.
  ui::MessageBox(Form, LangText(Result == TSaveResult::Busy ? 2205 : 2206), "Error",
                 ui::Buttons::Ok, ui::Icon::Error);
  return false;
}

}  // namespace

bool SaveWithMessage(QWidget* Form) {
  if (!ActiveCfg) return false;
  return Tell(Form, SaveConfiguration(*ActiveCfg));
}

bool SaveGroups(TCfgBase& Cfg) {
  return WriteLocked(Cfg, [&Cfg] { Cfg.WriteGroupIni(); }) != TSaveResult::Busy;
}

TSaveResult WriteLocked(TCfgBase& Cfg, const std::function<void()>& Write) {
  if (!Cfg.BusyLock(true)) return TSaveResult::Busy;
  // The writers of the configuration report a failed write instead of
  // answering it, so their error reports are watched.
  bool failed = false;
  TMsgOutProc outer = MsgOut;
  // The earlier handler is still called, so messages keep reaching it. outer is captured by
  // reference and stays alive until the restore below.
  MsgOut = [&failed, &outer](int16_t Level, std::string_view Text, uint16_t Detail) {
    if (Level < 0) failed = true;
    if (outer) outer(Level, Text, Detail);
  };
  Write();
  // The previous handler is restored before the lock is given back.
  MsgOut = outer;
  Cfg.BusyLock(false);
  return failed ? TSaveResult::Failed : TSaveResult::Saved;
}

bool WriteWithMessage(QWidget* Form, const std::function<void()>& Write) {
  if (!ActiveCfg) return false;
  return Tell(Form, WriteLocked(*ActiveCfg, Write));
}
