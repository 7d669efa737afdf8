// The area list by template: its name, file and template line, exported at
// once and kept in pellix.ini when changed.
#pragma once

#include "cfgprog/settings_form.h"

class Tcfgflexexform : public TSettingsForm {
 public:
  explicit Tcfgflexexform(QWidget* Parent = nullptr);

  void DataToScreen(TCfgBase& Cfg) override;
  bool ScreenToData(TCfgBase& Cfg, TFieldReader& In) override;
  void WriteData(TCfgBase& Cfg) override;

  ui::TEdit* f_name;
  ui::TEdit* f_filename;
  ui::TEdit* f_template;

 private:
  bool changed_ = false;
};
