/*
 * Shows the tosser's option bits as a checklist whose item i is bit 1 << i. The order of
 * kFlagItems must therefore follow the option bit numbering, and inserting or moving an item
 * shifts every later bit. Loading and storing both walk the list's item count. Storing never
 * refuses a value, so the main ini is always written on save.
 */
#include "cfgprog/settings_flags.h"

#include <QVBoxLayout>

#include "config/configuration.h"
#include "ui/check_list_box.h"

namespace {

const std::vector<std::string> kFlagItems = {
    "Kill 0 Byte Netmails",
    "Kill Sent Netmails",
    "Kill Dupes",
    "Kill Bad Mail",
    "Bounce Netmails Without Known Address",
    "Strict Aka Check in Inbound",
    "Handle File Attach Messages in Binkley Mode",
    "Use Echomail.BBS for Scan",
    "Two Pass Toss (TOSSII)",
    "Multi Line",
    "Path Line Dupe Check",
    "CRC Dupe Check",
    "Seen By Line Dupe Check",
    "Alias Copy",
    "Don't send Info/Error Messages",
    "Send Error Messages immediately",
    "Reply to Receipt Return Requests",
    "Auto Export Areas.bbs",
    "Auto Export TimEd Config",
    "Auto Export GoldEd Config",
    "Auto Export Squish Config",
    "Copy Sent Netmails",
    "Unzip Arcmail in Unsecure Inbound",
};

}  // namespace

Tcfgflagform::Tcfgflagform(QWidget* Parent)
    : TSettingsForm(Parent, "cfgflagform", "PLX32 Flag Edit", "&Save") {
  FlagBox = new ui::TCheckListBox(this, "FlagBox", kFlagItems);
  Body->addWidget(FlagBox);
  resize(420, 600);  // every switch visible without scrolling
}

void Tcfgflagform::DataToScreen(TCfgBase& Cfg) {
  // With 23 items this covers bits 0 to 22. For example, item 2, Kill Dupes, is option bit 4.
  for (int i = 0; i < FlagBox->Count(); ++i) FlagBox->SetChecked(i, Cfg.HasOption(1u << i));
}

bool Tcfgflagform::ScreenToData(TCfgBase& Cfg, TFieldReader&) {
  for (int i = 0; i < FlagBox->Count(); ++i) Cfg.SetOption(1u << i, FlagBox->Checked(i));
  return true;
}

void Tcfgflagform::WriteData(TCfgBase& Cfg) {
  Cfg.WriteMainIni();
}
