// The alias names and the areas their messages are copied to.
#pragma once

#include "cfgprog/settings_form.h"

class Tcfgchooseareaform;

namespace ui {
class TStringGrid;
}

class TCfgAliasForm : public TSettingsForm {
 public:
  TCfgAliasForm(Tcfgchooseareaform* AreaChooser, QWidget* Parent = nullptr);

  void DataToScreen(TCfgBase& Cfg) override;
  bool ScreenToData(TCfgBase& Cfg, TFieldReader& In) override;
  void WriteData(TCfgBase& Cfg) override;

  ui::TStringGrid* Aliastable;

 private:
  // Puts the tag of an area chosen in the area manager into the current row.
  void ChooseArea();

  Tcfgchooseareaform* chooser_;
};
