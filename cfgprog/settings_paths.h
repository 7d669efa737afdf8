// The directories and files of the node, the mailer and bulletin-board
// program, the netmail folder and the area manager's sender name.
#pragma once

#include <vector>

#include "cfgprog/settings_form.h"

class QCheckBox;
class QTabWidget;

namespace ui {
class TComboBox;
class TEdit;
class TRadioGroup;
}  // namespace ui

class Tcfgpathform : public TSettingsForm {
 public:
  explicit Tcfgpathform(QWidget* Parent = nullptr);

  void DataToScreen(TCfgBase& Cfg) override;
  bool ScreenToData(TCfgBase& Cfg, TFieldReader& In) override;
  void WriteData(TCfgBase& Cfg) override;

  QTabWidget* PageControl1;
  std::vector<ui::TEdit*> PathEdits;  // in the order of the path table
  ui::TEdit* f_loglevel;
  QCheckBox* areasbbsexport;
  ui::TRadioGroup* MailerGroup;
  ui::TRadioGroup* MailboxGroup;
  ui::TComboBox* nmtyp;
  ui::TEdit* nmpath;
  ui::TEdit* f_defaultzone;
  ui::TEdit* f_copysentnmarea;
  QCheckBox* f_copysentnmflag;
  ui::TEdit* f_areamgr_fromname;
};
