/*
 * Shows, for four exported lists, a check box for automatic export and an edit for its path. The
 * constructor, DataToScreen and ScreenToData walk the same four-row table by index, and each row
 * ties one control pair to an option bit and a TCfgBase string member. ScreenToData reads all four
 * names before it touches Cfg, so a refused name leaves Cfg as it was. WriteData then writes the
 * main ini.
 */
#include "cfgprog/settings_auto_export.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "cfgprog/field_checks.h"
#include "config/configuration.h"
#include "ui/controls.h"

namespace {

// One row: the object names of the check box and the edit, the check box caption (also used as the
// label when a name is refused), the option bit and the file-name member.
struct TAutoExport {
  const char* CheckName;
  const char* Caption;
  uint32_t Option;
  const char* EditName;
  std::string TCfgBase::*File;
};

const TAutoExport kExports[4] = {
    {"f_expareasbbs", "Auto Export Areas.BBS", optAutoExportAreasBBS, "f_expareasbbsname",
     &TCfgBase::AreasBbs},
    {"f_exptimedcfg", "Auto Export TimeEd Cfg", optAutoExportTimEdCfg, "f_exptimedcfgname",
     &TCfgBase::TimEdCfg},
    {"f_expgoldedcfg", "Auto Export GoldEd 2.5 Cfg", optAutoExportGoldEdCfg, "f_expgoldedcfgname",
     &TCfgBase::GoldEdCfg},
    {"f_expsquishcfg", "Auto Export Squish Cfg", optAutoExportSquishCfg, "f_expsquishcfgname",
     &TCfgBase::SquishCfg},
};

}  // namespace

Tcfgautoexport::Tcfgautoexport(QWidget* Parent)
    : TSettingsForm(Parent, "cfgautoexport", "Auto Export Setup", "Save") {
  auto* grid = new QGridLayout;
  Body->addLayout(grid);
  grid->addWidget(new QLabel("Path + Filename", this), 0, 1);
  for (int i = 0; i < 4; ++i) {
    Checks[i] = ui::NewCheckBox(this, kExports[i].CheckName, kExports[i].Caption);
    Names[i] = new ui::TEdit(this, kExports[i].EditName);
    ui::FitChars(Names[i], 60);
    grid->addWidget(Checks[i], i + 1, 0);
    grid->addWidget(Names[i], i + 1, 1);
  }
}

void Tcfgautoexport::DataToScreen(TCfgBase& Cfg) {
  for (int i = 0; i < 4; ++i) {
    Checks[i]->setChecked(Cfg.HasOption(kExports[i].Option));
    Names[i]->SetText(Cfg.*kExports[i].File);
  }
}

bool Tcfgautoexport::ScreenToData(TCfgBase& Cfg, TFieldReader& In) {
  std::string files[4];
  // All four names are collected first, and Cfg changes only after every one passes.
  for (int i = 0; i < 4; ++i) files[i] = FileText(In, Names[i], kExports[i].Caption);
  if (!In.Ok()) return false;
  for (int i = 0; i < 4; ++i) {
    Cfg.SetOption(kExports[i].Option, Checks[i]->isChecked());
    Cfg.*kExports[i].File = files[i];
  }
  return true;
}

void Tcfgautoexport::WriteData(TCfgBase& Cfg) {
  Cfg.WriteMainIni();
}
