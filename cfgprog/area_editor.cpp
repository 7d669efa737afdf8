/*
 * Builds the area editor as a form with labelled fields on the left and, on the right, the flag
 * boxes, the link grid, the last-traffic line and the buttons. DataToScreen copies the record that
 * Area() returns into the widgets. ScreenToData reads every field through a TFieldReader and
 * refuses an empty tag or one that another area uses. Only when every check passes does it write
 * the values back, mark the area modified and finish with Saved(). Each grid row keeps its
 * TLinkRec pointer, which the double-click, Insert and Delete handlers read back. InsertLink and
 * DeleteLink change the area's links and then redraw the grid through ShowLinks.
 */
#include "cfgprog/area_editor.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "cfgprog/area_base_type.h"
#include "cfgprog/field_checks.h"
#include "cfgprog/link_editor.h"
#include "cfgprog/link_manager.h"
#include "config/areas.h"
#include "config/configuration.h"
#include "config/groups.h"
#include "config/links.h"
#include "ui/check_list_box.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/string_grid.h"
#include "utils/dates.h"

namespace {

// Item i stands for flag bit 1 << i in DataToScreen and ScreenToData, so the order must not
// change; "Passive", at index 4, is bit 16.
const std::vector<std::string> kFlagItems = {"Kill SeenBy Kludges",
                                             "Kill Path Kludges",
                                             "Reset Echoscan Aka",
                                             "Check Sender Aka",
                                             "Passive",
                                             "Import SeenBy Kludges",
                                             "Import Path Kludges",
                                             "Do NOT export to BBS",
                                             "Mandatory Area",
                                             "Read Only Area"};

// Makes a combo box with its hint, adds it as a labelled row of Layout and returns it so the
// caller can fill and keep it.
ui::TComboBox* AddCombo(QWidget* Form, QFormLayout* Layout, const char* Name, const char* Label,
                        const char* Hint = "") {
  auto* box = new ui::TComboBox(Form, Name, Hint);
  Layout->addRow(ui::NewLabel(Form, "", Label, box), box);
  return box;
}

}  // namespace

TAreaeditor::TAreaeditor(Tcfgchooselinkform* LinkChooser, Tlinkeditor* LinkEditor, QWidget* Parent)
    : TRecordEditor(Parent, "Areaeditor", "PLX32 Area Editor"),
      chooser_(LinkChooser),
      linkEditor_(LinkEditor) {
  auto* fields = new QFormLayout;
  f_AreaTag = AddEdit(this, fields, "f_AreaTag", "Name", "Area name / Echo tag");
  f_desc = AddEdit(this, fields, "f_desc", "Description");
  f_path = AddEdit(this, fields, "f_path", "Path");
  f_nr = AddEdit(this, fields, "f_nr", "Number", "Area number");
  f_typ = AddCombo(this, fields, "f_typ", "AreaType", "E=Echo L=local N=Netmail");
  f_typ->SetItems({"E", "L", "N", "P", "*", "B", "D"});
  f_basetyp = new TAreaBaseType(this, "f_basetyp");
  fields->addRow(ui::NewLabel(this, "", "BaseType", f_basetyp), f_basetyp);
  f_group = AddCombo(this, fields, "f_group", "Group");
  // The group letters are fetched each time the list opens, so they follow the groups as they are
  // at that moment.
  f_group->OnDropDown = [this] { f_group->SetItems(GroupTagTexts()); };
  f_writelevel = AddEdit(this, fields, "f_writelevel", "Write Level");
  f_readlevel = AddEdit(this, fields, "f_readlevel", "Read Level",
                        "min user/node level to allow read access");
  f_maxmsgs = AddEdit(this, fields, "f_maxmsgs", "Max. Msgs");
  f_minmsgs =
      AddEdit(this, fields, "f_minmsgs", "Min Msgs", "min msg's remaining after cleaning area");
  f_msgage = AddEdit(this, fields, "f_msgage", "Max. Msg Age");
  f_ownaka = AddCombo(this, fields, "f_ownaka", "Own Aka", "Own node number for this area");
  f_ownaka->SetDropDownCount(15);
  // Rebuilt on every drop-down from the node's own addresses, with fifteen lines visible.
  f_ownaka->OnDropDown = [this] { f_ownaka->SetItems(OwnAkaTexts()); };
  f_uplink = AddCombo(this, fields, "f_uplink", "Uplink");
  // The uplink addresses come from the active configuration each time the list opens; without a
  // configuration or uplink list the list is empty.
  f_uplink->OnDropDown = [this] {
    std::vector<std::string> ups;
    if (ActiveCfg && ActiveCfg->UplinkList)
      for (void* u : ActiveCfg->UplinkList->Items)
        ups.push_back(AddrToAddrStr(static_cast<TUplinkRec*>(u)->Addr));
    f_uplink->SetItems(ups);
  };
  f_origin = AddEdit(this, fields, "f_origin", "Origin");
  f_rulefile = AddEdit(this, fields, "f_rulefile", "Rule File");
  auto* pick = ui::NewButton(this, "rulefilepick", "pick");
  // A cancelled file dialog gives no name and leaves the field as it was.
  connect(pick, &QPushButton::clicked, this, [this] {
    if (auto name = ui::OpenFileName(this, "Area Rule File")) f_rulefile->SetText(*name);
  });
  fields->addRow(pick);
  Flaglistbox = new ui::TCheckListBox(this, "Flaglistbox", kFlagItems);
  f_links = new ui::TStringGrid(this, "f_links", {}, {150}, true, false);
  // Opens the link editor for the link stored in the current row; a row without a link, such as in
  // an empty grid, does nothing.
  f_links->OnDblClick = [this] {
    void* link = f_links->RowObject(f_links->Row());
    if (link && linkEditor_) linkEditor_->Open(link);
  };
  // Insert adds a link, Delete removes the selected one, and Return or Enter acts like a
  // double-click.
  f_links->OnKeyDown = [this](int Key) {
    if (Key == Qt::Key_Insert) InsertLink();
    if (Key == Qt::Key_Delete) DeleteLink();
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) f_links->OnDblClick();
  };
  f_lasttraffic = new QLabel(this);
  f_lasttraffic->setObjectName("f_lasttraffic");
  auto* right = new QVBoxLayout;
  right->addWidget(Flaglistbox);
  right->addWidget(ui::NewLabel(this, "", "Links", f_links));
  right->addWidget(f_links);
  right->addWidget(f_lasttraffic);
  AddButtons(right, "SaveButton", "&Save", "Button2");
  auto* top = new QHBoxLayout(this);
  top->addLayout(fields);
  top->addLayout(right);
}

// Sizes the grid to the area's link count (0 without an area) and fills each row with the link's
// address, keeping the TLinkRec pointer as the row object that the handlers use.
void TAreaeditor::ShowLinks() {
  TAreaRec* area = Area();
  int n = area ? area->Links->Count() : 0;
  f_links->SetRowCount(n);
  for (int i = 0; i < n; ++i) {
    TLinkRec* link = area->Links->LinkAt(i);
    f_links->SetCell(0, i, AddrToAddrStr(link->Addr));
    f_links->SetRowObject(i, link);
  }
}

// Without an area nothing changes on screen; numbers are shown as decimal text.
void TAreaeditor::DataToScreen() {
  TAreaRec* area = Area();
  if (!area) return;
  f_AreaTag->SetText(area->GetTag());
  f_desc->SetText(area->Desc);
  f_path->SetText(area->GetBasePath());
  f_nr->SetText(std::to_string(area->Nr));
  f_typ->SetText(LetterField(area->Typ));
  f_basetyp->SetText(LetterField(area->BaseTyp));
  f_group->SetText(LetterField(area->Group));
  f_writelevel->SetText(std::to_string(area->WriteLevel));
  f_readlevel->SetText(std::to_string(area->ReadLevel));
  f_maxmsgs->SetText(std::to_string(area->MaxMsgs));
  f_minmsgs->SetText(std::to_string(area->MinMsgs));
  f_msgage->SetText(std::to_string(area->DaysOld));
  f_ownaka->SetText(AddrField(area->MainAka));
  f_uplink->SetText(AddrField(area->Uplink));
  f_origin->SetText(area->Origin);
  f_rulefile->SetText(area->RuleFile);
  // With ten items this reads bits 0 to 9 of the area's flags.
  for (int i = 0; i < Flaglistbox->Count(); ++i) Flaglistbox->SetChecked(i, area->HasFlag(1u << i));
  // A LastMsgRcvd of 0 is shown as "none".
  f_lasttraffic->setText(QString::fromStdString(
      "Last Traffic: " +
      (area->LastMsgRcvd == 0 ? std::string("none") : DateToString(area->LastMsgRcvd))));
  ShowLinks();
}

// Every field is read before any check ends the method, so the reader collects all errors at once;
// the record itself is only touched after in.Ok().
bool TAreaeditor::ScreenToData() {
  TAreaRec* area = Area();
  if (!area) return false;
  TFieldReader in(this);
  // The tag is trimmed and upper-cased, so " foo " is stored and compared as "FOO".
  std::string tag = StUpcase(Trim(in.Text(f_AreaTag, "Name", 60)));
  std::string desc = in.Text(f_desc, "Description", 60);
  std::string path = in.Text(f_path, "Path", TAreaRec::kMaxPath);
  // The reader limits each number to 0..65535, so the cast to uint16_t keeps the value.
  auto nr = static_cast<uint16_t>(in.Number(f_nr, "Number", 0, 65535));
  std::string typ = in.Text(f_typ, "AreaType", 1);
  std::string baseTyp = StUpcase(in.Text(f_basetyp, "BaseType", 1));
  std::string group = in.Text(f_group, "Group", 1);  // case-sensitive
  auto writeLevel = static_cast<uint16_t>(in.Number(f_writelevel, "Write Level", 0, 65535));
  auto readLevel = static_cast<uint16_t>(in.Number(f_readlevel, "Read Level", 0, 65535));
  auto maxMsgs = static_cast<uint16_t>(in.Number(f_maxmsgs, "Max. Msgs", 0, 65535));
  auto minMsgs = static_cast<uint16_t>(in.Number(f_minmsgs, "Min Msgs", 0, 65535));
  auto daysOld = static_cast<uint16_t>(in.Number(f_msgage, "Max. Msg Age", 0, 65535));
  TNetAddr mainAka = in.Address(f_ownaka->Text(), "Own Aka");
  TNetAddr uplink = in.Address(f_uplink->Text(), "Uplink");
  std::string origin = in.Text(f_origin, "Origin", 60);
  std::string ruleFile = in.Text(f_rulefile, "Rule File", 79);
  // The area's own tag is no conflict: only another area with the same tag is refused.
  if (tag.empty()) in.Refuse("Name", 2207, "");
  TAreaRec* same = ActiveCfg ? ActiveCfg->FindAreaByTag(tag) : nullptr;
  if (same && same != area) in.Refuse("Name", 2208, tag);
  // On any failed check the area keeps all its old values.
  if (!in.Ok()) return false;
  area->Modified = 1;
  area->Tag = tag;
  area->Desc = desc;
  area->Path = path;
  area->Nr = nr;
  // An empty type or base type leaves the old letter in place; otherwise the single letter allowed
  // by the length limit is taken.
  if (!typ.empty()) area->Typ = typ[0];
  if (!baseTyp.empty()) area->BaseTyp = baseTyp[0];
  area->Group = FieldLetter(group, area->Group);
  area->WriteLevel = writeLevel;
  area->ReadLevel = readLevel;
  area->MaxMsgs = maxMsgs;
  area->MinMsgs = minMsgs;
  area->DaysOld = daysOld;
  area->MainAka = mainAka;
  area->Uplink = uplink;
  area->Origin = origin;
  area->RuleFile = ruleFile;
  // Writes back the same bit for each item that DataToScreen read.
  for (int i = 0; i < Flaglistbox->Count(); ++i) area->SetFlag(1u << i, Flaglistbox->Checked(i));
  // The result is the one Saved() returns.
  return Saved();
}

// Needs an area, a chooser and a configuration; the area is marked modified only when ConnectLink
// reports a change, and the grid is redrawn either way.
void TAreaeditor::InsertLink() {
  TAreaRec* area = Area();
  if (!area || !chooser_ || !ActiveCfg) return;
  TLinkRec* link = chooser_->ChooseOneLink();
  if (link && area->ConnectLink(link, ActiveCfg->LinkList)) area->Modified = 1;
  ShowLinks();
}

// Removes the link stored in the selected row; an empty row disconnects nothing, and the grid is
// redrawn either way.
void TAreaeditor::DeleteLink() {
  TAreaRec* area = Area();
  if (!area) return;
  auto* link = static_cast<TLinkRec*>(f_links->RowObject(f_links->Row()));
  if (link && area->DisconnectLink(link)) area->Modified = 1;
  ShowLinks();
}
