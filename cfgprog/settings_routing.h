// The netmail routing file plxroute.cfg, edited as text.
#pragma once

#include "cfgprog/settings_form.h"

namespace ui {
class TMemo;
}

class Tcfgrouteform : public TSettingsForm {
 public:
  explicit Tcfgrouteform(QWidget* Parent = nullptr);

  void DataToScreen(TCfgBase& Cfg) override;
  bool ScreenToData(TCfgBase& Cfg, TFieldReader& In) override;
  void WriteData(TCfgBase& Cfg) override;

  ui::TMemo* editor;

 private:
  std::vector<std::string> lines_;  // as read from the memo by the last save
};
