// The archiver command lines, of the Windows and the DOS table.
#pragma once

#include <vector>

#include "cfgprog/settings_form.h"

class QTabWidget;

class Tcfgzipform : public TSettingsForm {
 public:
  explicit Tcfgzipform(QWidget* Parent = nullptr);

  void DataToScreen(TCfgBase& Cfg) override;
  bool ScreenToData(TCfgBase& Cfg, TFieldReader& In) override;
  void WriteData(TCfgBase& Cfg) override;

  QTabWidget* PageControl1;

 private:
  struct TTableEdits {
    ui::TEdit* Dir;
    // Extract, compress and list character of each archiver shown.
    std::vector<ui::TEdit*> Extract, Add, ListSign;
  };
  TTableEdits tables_[2];  // Windows, Dos
};
