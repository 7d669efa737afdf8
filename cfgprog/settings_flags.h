// The option switches of the tosser, one check box each.
#pragma once

#include "cfgprog/settings_form.h"

namespace ui {
class TCheckListBox;
}

class Tcfgflagform : public TSettingsForm {
 public:
  explicit Tcfgflagform(QWidget* Parent = nullptr);

  void DataToScreen(TCfgBase& Cfg) override;
  bool ScreenToData(TCfgBase& Cfg, TFieldReader& In) override;
  void WriteData(TCfgBase& Cfg) override;

  // Item i stands for the option bit 1 << i.
  ui::TCheckListBox* FlagBox;
};
