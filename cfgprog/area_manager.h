// The area manager: the areas in a grid, opening the area editor; other forms
// use it to choose one area.
#pragma once

#include "cfgprog/list_manager.h"

class TAreaRec;
class TAreaeditor;

class Tcfgchooseareaform : public TListManager {
 public:
  Tcfgchooseareaform(TAreaeditor* Editor, QWidget* Parent = nullptr);

  // Shows the grid modally as a chooser; the chosen area, or nullptr.
  TAreaRec* chooseonearea();

  void Insert1Click() override;
  // Asks, then deletes the area, and with a second question its base's files.
  void Delete1Click() override;
  void Save1Click() override;

 protected:
  TCollection* List() const override;
  std::vector<std::string> Cells(void* Record) const override;
};
