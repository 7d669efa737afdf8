/*
 * Edits the name, file name and template of the user defined area list. Its "Export" button stores
 * the three values and writes the list at once; the main ini is written only when a field was
 * edited.
 */
#include "cfgprog/settings_area_list_export.h"

#include <QFormLayout>
#include <QVBoxLayout>

#include "cfgprog/field_checks.h"
#include "config/areas.h"
#include "config/configuration.h"
#include "ui/controls.h"

Tcfgflexexform::Tcfgflexexform(QWidget* Parent)
    : TSettingsForm(Parent, "cfgflexexform", "Export Area List", "Export") {
  auto* fields = new QFormLayout;
  Body->addLayout(fields);
  f_name = AddEdit(this, fields, "f_name", "Name");
  f_filename = AddEdit(this, fields, "f_filename", "FileName");
  f_template = AddEdit(this, fields, "f_template", "Template");
}

void Tcfgflexexform::DataToScreen(TCfgBase& Cfg) {
  f_name->SetText(Cfg.ExportName);
  f_filename->SetText(Cfg.ExportFileName);
  f_template->SetText(Cfg.ExportTemplate);
}

bool Tcfgflexexform::ScreenToData(TCfgBase& Cfg, TFieldReader& In) {
  std::string name = Trim(In.Text(f_name, "Name", 255));
  std::string fileName = FileText(In, f_filename, "FileName");
  // The line written for each area, taken as typed: its blanks are column widths.
  std::string templ = In.Text(f_template, "Template", 255);
  if (!In.Ok()) return false;
  // A save with no edited field still exports, but it leaves WriteData nothing to write.
  changed_ = f_name->isModified() || f_filename->isModified() || f_template->isModified();
  Cfg.ExportName = name;
  Cfg.ExportFileName = fileName;
  Cfg.ExportTemplate = templ;
  // Without an area list the values are stored but nothing is exported.
  if (Cfg.AreaList) Cfg.AreaList->ExportAreaList(name, templ, fileName);
  return true;
}

void Tcfgflexexform::WriteData(TCfgBase& Cfg) {
  if (changed_) Cfg.WriteMainIni();
}
