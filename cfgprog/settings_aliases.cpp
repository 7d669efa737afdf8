/*
 * Shows the aliases in a grid of 99 editable rows below the title row, reading them again through
 * ReadAliasCfg each time the grid is filled; a double click fills the area column from the area
 * chooser. Reading back checks each name first, then clears all MaxAliases slots and adds the rows
 * in grid order. WriteData writes them through WriteAliasCfg.
 */
#include "cfgprog/settings_aliases.h"

#include <QVBoxLayout>

#include "cfgprog/area_manager.h"
#include "cfgprog/field_checks.h"
#include "config/areas.h"
#include "config/configuration.h"
#include "ui/string_grid.h"

namespace {

constexpr int kRows = 100;  // with the title row
// The alias file reader skips shorter names.
constexpr size_t kMinAliasName = 3;

}  // namespace

TCfgAliasForm::TCfgAliasForm(Tcfgchooseareaform* AreaChooser, QWidget* Parent)
    : TSettingsForm(Parent, "CfgAliasForm", "PLX32 Alias Edit", "&Save"), chooser_(AreaChooser) {
  Aliastable =
      new ui::TStringGrid(this, "Aliastable", {"AliasName", "AliasArea"}, {134, 171}, false, true);
  Aliastable->SetRowCount(kRows);
  Aliastable->OnDblClick = [this] { ChooseArea(); };
  Body->addWidget(Aliastable);
  resize(360, 420);
}

void TCfgAliasForm::DataToScreen(TCfgBase& Cfg) {
  Aliastable->SetRowCount(1);
  Aliastable->SetRowCount(kRows);
  Cfg.ReadAliasCfg();
  std::string name, tag;
  // Aliases are numbered from 1, so alias i goes into row i; aliases past the 99th are not shown.
  for (int32_t i = 1; i <= Cfg.AliasCount() && i < kRows; ++i) {
    Cfg.AliasName(i, name);
    Cfg.AliasTarget(i, tag);
    Aliastable->SetCell(0, i, name);
    Aliastable->SetCell(1, i, tag);
  }
}

void TCfgAliasForm::ChooseArea() {
  int row = Aliastable->Row();
  // Nothing happens without a chooser, or when the title row is current.
  if (!chooser_ || row < 1) return;
  // A chooser left without a choice leaves the cell as it was.
  if (TAreaRec* area = chooser_->chooseonearea()) Aliastable->SetCell(1, row, area->GetTag());
}

bool TCfgAliasForm::ScreenToData(TCfgBase& Cfg, TFieldReader& In) {
  std::vector<std::pair<std::string, std::string>> aliases;
  for (int row = 1; row < Aliastable->RowCount(); ++row) {
    std::string name = Trim(Aliastable->Cell(0, row));
    if (name.empty()) continue;
    // The file holds "name, area ; comment" a line.
    if (name.size() < kMinAliasName || name.find_first_of(",;") != std::string::npos)
      In.Refuse("AliasName", 2222, name);
    // The area tag is stored upper-cased and may be empty.
    aliases.emplace_back(name, StUpcase(Trim(Aliastable->Cell(1, row))));
  }
  // A refused name leaves every stored alias unchanged.
  if (!In.Ok()) return false;
  for (int i = 0; i < MaxAliases; ++i) {
    Cfg.AliasNames[i].clear();
    Cfg.AliasTargets[i].clear();
  }
  Cfg.AliasNum = 0;
  // An area that does not exist is reported, and the alias kept without it.
  for (const auto& [name, tag] : aliases) Cfg.AddAlias(name, tag);
  return true;
}

void TCfgAliasForm::WriteData(TCfgBase& Cfg) {
  Cfg.WriteAliasCfg();
}
