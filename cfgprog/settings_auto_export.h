// Which area lists for editors and trackers are written again whenever the
// area list is saved, and their file names.
#pragma once

#include "cfgprog/settings_form.h"

class QCheckBox;

class Tcfgautoexport : public TSettingsForm {
 public:
  explicit Tcfgautoexport(QWidget* Parent = nullptr);

  void DataToScreen(TCfgBase& Cfg) override;
  bool ScreenToData(TCfgBase& Cfg, TFieldReader& In) override;
  void WriteData(TCfgBase& Cfg) override;

  QCheckBox* Checks[4];
  ui::TEdit* Names[4];
};
