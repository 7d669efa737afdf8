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
  // Writes plxuplnk.ini, with what was inserted or deleted; false when
  // nothing could be written. Nothing else writes it: closing the program
  // forgets an insertion or deletion not saved.
  bool SaveUplinks();

 protected:
  TCollection* List() const override;
  std::vector<std::string> Cells(void* Record) const override;
};
