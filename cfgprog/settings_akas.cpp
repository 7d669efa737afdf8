/*
 * Edits the node's own addresses as the lines of a memo. Reading back checks each line as an
 * address, drops repeats, and replaces the configuration's list only when every check passed;
 * WriteData then writes the main ini.
 */
#include "cfgprog/settings_akas.h"

#include <QVBoxLayout>
#include <algorithm>

#include "cfgprog/field_checks.h"
#include "config/configuration.h"
#include "ui/memo.h"

TCfgAkaForm::TCfgAkaForm(QWidget* Parent)
    : TSettingsForm(Parent, "CfgAkaForm", "PLX32 Aka Edit", "&Save") {
  akalist = new ui::TMemo(this, "akalist");
  Body->addWidget(akalist);
}

void TCfgAkaForm::DataToScreen(TCfgBase&) {
  akalist->SetLines(OwnAkaTexts());
}

bool TCfgAkaForm::ScreenToData(TCfgBase& Cfg, TFieldReader& In) {
  std::optional<std::vector<std::string>> lines = akalist->Lines();
  if (!lines) In.Refuse("Aka", 2220, "");
  std::vector<TNetAddr> akas;
  for (const std::string& line : lines ? *lines : std::vector<std::string>{}) {
    if (Trim(line).empty()) continue;
    // A line that is no address is refused, not dropped: the node would
    // lose an address without a word.
    TNetAddr a = In.Address(line, "Aka");
    // Repeats are dropped at their first position, so the first line stays the main address: lines
    // A, B, A give A, B.
    if (std::find(akas.begin(), akas.end(), a) == akas.end()) akas.push_back(a);
  }
  // A memo holding only blank lines is refused, so at least one address is kept.
  if (lines && akas.empty()) In.Refuse("Aka", 2221, "");
  if (!In.Ok()) return false;
  // Reached only after every check passed; the old list is freed and rebuilt in line order.
  if (Cfg.AkaList) Cfg.AkaList->FreeAll();
  for (const TNetAddr& a : akas) Cfg.AddAka(a);
  return true;
}

void TCfgAkaForm::WriteData(TCfgBase& Cfg) {
  Cfg.WriteMainIni();
}
