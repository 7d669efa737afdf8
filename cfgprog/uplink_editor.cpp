/*
 * Edits one uplink record in a form: zone, address, group, area manager, area list file and the
 * defaults for new areas. DataToScreen fills the edits from Uplink(). ScreenToData checks every
 * field through a TFieldReader and changes the record only after all of them pass. It then
 * refreshes the record's sort key and writes the uplink ini through WriteWithMessage before
 * calling Saved(). Button3 opens a file dialog for the area list name.
 */
#include "cfgprog/uplink_editor.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "cfgprog/config_save.h"
#include "cfgprog/field_checks.h"
#include "cfgprog/settings_form.h"
#include "config/configuration.h"
#include "config/groups.h"
#include "ui/controls.h"
#include "ui/dialogs.h"

TUplinkEditor::TUplinkEditor(QWidget* Parent)
    : TRecordEditor(Parent, "UplinkEditor", "PLX32 Uplink Editor") {
  auto* fields = new QFormLayout;
  f_zone = AddEdit(this, fields, "f_zone", "Zone");
  f_aka = AddEdit(this, fields, "f_aka", "Uplink Aka");
  f_group = new ui::TComboBox(this, "f_group");
  // The group list is filled afresh each time it drops down, so groups added in the meantime show
  // up.
  f_group->OnDropDown = [this] { f_group->SetItems(GroupTagTexts()); };
  fields->addRow(ui::NewLabel(this, "", "Group", f_group), f_group);
  f_areamgr = new ui::TComboBox(this, "f_areamgr");
  // These are offered names only; ScreenToData takes any text up to 20 characters.
  f_areamgr->SetItems({"AreaMgr", "AreaFix", "ConfMgr"});
  fields->addRow(ui::NewLabel(this, "", "Area Manager", f_areamgr), f_areamgr);
  f_arealist = new ui::TEdit(this, "f_arealist");
  Button3 = ui::NewButton(this, "Button3", "Area List Filename");
  fields->addRow(Button3, f_arealist);
  auto* defaults = new QLabel("Area Defaults", this);
  QFont bold = defaults->font();
  bold.setBold(true);
  defaults->setFont(bold);
  fields->addRow(defaults);
  f_readlevel = AddEdit(this, fields, "f_readlevel", "Read Level");
  f_writelevel = AddEdit(this, fields, "f_writelevel", "Write Level");
  f_maxmsg = AddEdit(this, fields, "f_maxmsg", "Max. Messages");
  f_minmsg = AddEdit(this, fields, "f_minmsg", "Min. Messages");
  f_daysold = AddEdit(this, fields, "f_daysold", "Max. Message Age");
  auto* top = new QVBoxLayout(this);
  top->addLayout(fields);
  AddButtons(top, "Button1", "Save", "Button2");
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
}

void TUplinkEditor::DataToScreen() {
  TUplinkRec* uplink = Uplink();
  // With no record selected, the edits keep what they already showed.
  if (!uplink) return;
  f_zone->SetText(std::to_string(uplink->Zone));
  f_aka->SetText(AddrToAddrStr(uplink->Addr));
  f_group->SetText(LetterField(uplink->Group));
  f_areamgr->SetText(uplink->Mgr);
  f_arealist->SetText(uplink->EchoListFile);
  f_readlevel->SetText(std::to_string(uplink->ReadLevel));
  f_writelevel->SetText(std::to_string(uplink->WriteLevel));
  f_maxmsg->SetText(std::to_string(uplink->AreaMaxMsgs));
  f_minmsg->SetText(std::to_string(uplink->AreaMinMsgs));
  f_daysold->SetText(std::to_string(uplink->AreaDaysOld));
}

bool TUplinkEditor::ScreenToData() {
  TUplinkRec* uplink = Uplink();
  // Without a configuration or a current record, nothing is read or written.
  if (!ActiveCfg || !uplink) return false;
  TFieldReader in(this);
  // Reads a field as a number from 0 to 65535 for the uint16_t members.
  auto word = [&in](const ui::TEdit* Field, const char* Label) {
    return static_cast<uint16_t>(in.Number(Field, Label, 0, 65535));
  };
  // plxuplnk.ini drops an uplink without a zone.
  auto zone = static_cast<uint16_t>(in.Number(f_zone, "Zone", 1, 65535));
  // A result of 0 is refused here with the range 1 - 65535.
  if (zone == 0) in.Refuse("Zone", 2202, "1 - 65535");
  TNetAddr addr = in.Address(f_aka->Text(), "Uplink Aka");
  // An address whose zone is 0 is refused, and the text is quoted as typed.
  if (addr.Zone == 0) in.Refuse("Uplink Aka", 2203, f_aka->Text());
  std::string group = Trim(in.Text(f_group, "Group", 1));  // case-sensitive
  std::string mgr = Trim(in.Text(f_areamgr, "Area Manager", 20));
  // Stored with surrounding blanks dropped and backslashes turned into slashes.
  std::string listFile = FileText(in, f_arealist, "Area List Filename");
  uint16_t readLevel = word(f_readlevel, "Read Level");
  uint16_t writeLevel = word(f_writelevel, "Write Level");
  uint16_t maxMsgs = word(f_maxmsg, "Max. Messages");
  uint16_t minMsgs = word(f_minmsg, "Min. Messages");
  uint16_t daysOld = word(f_daysold, "Max. Message Age");
  if (!in.Ok()) return false;
  uplink->Zone = zone;
  uplink->Addr = addr;
  uplink->Group = FieldLetter(group, uplink->Group);
  uplink->Mgr = mgr;
  uplink->EchoListFile = listFile;
  uplink->ReadLevel = readLevel;
  uplink->WriteLevel = writeLevel;
  uplink->AreaMaxMsgs = maxMsgs;
  uplink->AreaMinMsgs = minMsgs;
  uplink->AreaDaysOld = daysOld;
  uplink->SetSortKey();
  // If writing fails, this returns false without calling Saved(), and the record in memory keeps
  // the new values.
  if (!WriteWithMessage(this, [] { ActiveCfg->WriteUplinkIni(); })) return false;
  return Saved();
}

void TUplinkEditor::Button3Click() {
  std::optional<std::string> name =
      ui::OpenFileName(this, "Area List Filename",
                       "All (*.*)|*.*|Text (*.txt)|*.txt|ASCII (*.asc)|asc|Textfile (*.doc)|*.doc|",
                       f_arealist->Text());
  // Cancelling the dialog leaves the edit as it was.
  if (name) f_arealist->SetText(*name);
}
