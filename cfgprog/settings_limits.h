// The limits of the tosser: dupe checking, run time, message, packet and
// archive sizes, disk space and open files.
#pragma once

#include <vector>

#include "cfgprog/settings_form.h"

class TcfgLimitForm : public TSettingsForm {
 public:
  explicit TcfgLimitForm(QWidget* Parent = nullptr);

  void DataToScreen(TCfgBase& Cfg) override;
  bool ScreenToData(TCfgBase& Cfg, TFieldReader& In) override;
  void WriteData(TCfgBase& Cfg) override;

  std::vector<ui::TEdit*> LimitEdits;  // in the order of the limit table
};
