// The own addresses, one a line; the first is the main address.
#pragma once

#include "cfgprog/settings_form.h"

namespace ui {
class TMemo;
}

class TCfgAkaForm : public TSettingsForm {
 public:
  explicit TCfgAkaForm(QWidget* Parent = nullptr);

  void DataToScreen(TCfgBase& Cfg) override;
  bool ScreenToData(TCfgBase& Cfg, TFieldReader& In) override;
  void WriteData(TCfgBase& Cfg) override;

  ui::TMemo* akalist;
};
