// The link manager: the links in a grid, opening the link editor; the area
// editor also uses it to choose one link.
#pragma once

#include "cfgprog/list_manager.h"

class TLinkRec;
class Tlinkeditor;

class Tcfgchooselinkform : public TListManager {
 public:
  Tcfgchooselinkform(Tlinkeditor* Editor, QWidget* Parent = nullptr);

  // Shows the grid modally as a chooser; the link of the current row, or
  // nullptr when the chooser was left with Escape or "&Exit".
  TLinkRec* ChooseOneLink();

  void Insert1Click() override;
  // Asks, then disconnects the link from every area and deletes it.
  void Delete1Click() override;
  void Save1Click() override;

 protected:
  TCollection* List() const override;
  std::vector<std::string> Cells(void* Record) const override;
};
