// The uplink manager: the uplinks in a grid, opening the uplink editor.
#pragma once

#include "cfgprog/list_manager.h"

class TUplinkEditor;

class Tchooseuplinkform : public TListManager {
 public:
  Tchooseuplinkform(TUplinkEditor* Editor, QWidget* Parent = nullptr);

  // A new uplink, all zero, shown in the editor.
  void Insert1Click() override;
  // Asks, then deletes the uplink (written by a save only).
  void Delete1Click() override;
  void Save1Click() override;
  // Writes plxuplnk.ini; false when nothing could be written.
  bool SaveUplinks();
  // Whether an insertion or deletion is not written yet.
  bool Changed() const { return changed_; }

 protected:
  TCollection* List() const override;
  std::vector<std::string> Cells(void* Record) const override;

 private:
  bool changed_ = false;
};
