/*
 * Edits one link record of ActiveCfg's link list in a three-column dialog. DataToScreen fills the
 * edits, the packet type radio group and three check lists from the TLinkRec. ScreenToData reads
 * every field through a TFieldReader and also refuses a node number without a zone, or one already
 * held by another link. Only when all fields are accepted does it write them into the record and
 * mark both the record and the list modified. MailStatus holds the echomail packet status in its
 * low four bits and the answer message status in its high four, and each is shown as three check
 * items of which at most one is set.
 */
#include "cfgprog/link_editor.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <limits>
#include <optional>

#include "cfgprog/field_checks.h"
#include "config/configuration.h"
#include "config/language.h"
#include "config/links.h"
#include "support/archive_type.h"
#include "ui/check_list_box.h"
#include "ui/controls.h"

namespace {

// The item order matches kStatusBits, so item i stands for kStatusBits[i].
const std::vector<std::string> kStatusItems = {"Hold", "Direct", "Crash"};
// Item i is flag bit 1 << i, so the order of these texts fixes which bit each check sets.
const std::vector<std::string> kFlagItems = {"Active",
                                             "Check Pkt Password",
                                             "Send Error Msg ",
                                             "Create Areas",
                                             "Uplink Manager",
                                             "Pack Netmail",
                                             "Pack Hold Netmail",
                                             "Fill ArcMail Packet",
                                             "AutoConnect to New Areas",
                                             "Notify",
                                             "File Attach granted",
                                             "AreaMgr Password change",
                                             "AreaMgr New Area Info",
                                             "ArcMail 0.60 Packet Names",
                                             "Read Only"};
constexpr uint8_t kStatusBits[] = {msHold, msDirect, msCrash};

void ShowStatus(ui::TCheckListBox* Box, uint8_t Nibble) {
  // Only the item whose bit equals the whole nibble is checked. A nibble of 0, or any value not in
  // kStatusBits, shows all three unchecked.
  for (int i = 0; i < 3; ++i) Box->SetChecked(i, Nibble == kStatusBits[i]);
}

// The packer letter as the field shows it: the archive's name ("ZIP" for Z).
// A letter of no known archiver is shown as it stands, so a save keeps it.
std::string PackerField(char Packer) {
  if (Packer == 0 || Packer == ' ') return {};
  std::string name = ArcExtOfLetter(Packer);
  return name.empty() ? std::string(1, Packer) : name;
}

// The packer letter of the field: the letter of the archive named, a blank
// for an empty field, the link's own letter when the field still shows it;
// nothing (refused) for a name of no known archiver.
std::optional<char> ReadPacker(TFieldReader& In, const ui::TEdit* Field, char Current) {
  std::string text = Trim(Field->Text());
  // An empty field stores a blank, which PackerField shows as empty again.
  if (text.empty()) return ' ';
  if (TArcType type = ArcTypeOfExt(text); type != atUnknown) return ArcLetterOfType(type);
  // A letter of no known archiver, shown as itself, is given back unchanged rather than refused.
  if (text == PackerField(Current)) return Current;
  In.Refuse("Mail Archive Type", 3453, text);
  return std::nullopt;
}

// The status of the checked items: the last checked wins, none clears it.
uint8_t ReadStatus(const ui::TCheckListBox* Box) {
  uint8_t nibble = 0;
  // With Hold and Crash both checked, the loop ends on Crash, so the nibble is msCrash.
  for (int i = 0; i < 3; ++i)
    if (Box->Checked(i)) nibble = kStatusBits[i];
  return nibble;
}

}  // namespace

Tlinkeditor::Tlinkeditor(QWidget* Parent)
    : TRecordEditor(Parent, "linkeditor", "PLX32 Link Editor") {
  auto* fields = new QFormLayout;
  f_sysop = AddEdit(this, fields, "f_sysop", "Name");
  f_comment = AddEdit(this, fields, "f_comment", "Comment");
  f_aka = AddEdit(this, fields, "f_aka", "Node Number");
  f_ownaka =
      new ui::TComboBox(this, "f_ownaka", LangWindowText(3464, "Sender's node number").c_str());
  f_ownaka->SetDropDownCount(15);
  // The own akas are read again each time the list opens.
  f_ownaka->OnDropDown = [this] { f_ownaka->SetItems(OwnAkaTexts()); };
  fields->addRow(ui::NewLabel(this, "", "Use Aka", f_ownaka), f_ownaka);
  f_pktpwd = AddEdit(this, fields, "f_pktpwd", "Packet Password");
  f_mgrpwd = AddEdit(this, fields, "f_mgrpwd", "Areamgr Password");
  // Both passwords are masked while typed.
  f_pktpwd->setEchoMode(QLineEdit::Password);
  f_mgrpwd->setEchoMode(QLineEdit::Password);
  f_group = AddEdit(this, fields, "f_group", "Group");
  f_level = AddEdit(this, fields, "f_level", "User Level", "User/node security level ");
  f_packer = AddEdit(this, fields, "f_packer", "Mail Archive Type", "ZIP ARJ RAR ARC LHA ZOO");
  f_maxzipsize = AddEdit(this, fields, "f_maxzipsize", "Max Archive Size");
  f_maxpktsize = AddEdit(this, fields, "f_maxpktsize", "Max Packet Size");
  f_pkttyp = new ui::TRadioGroup(this, "f_pkttyp", "Packet Type", {"unknown", "2", "2+"});
  EchoPktCheckBox = new ui::TCheckListBox(this, "EchoPktCheckBox", kStatusItems);
  NetmailStatusCheckBox = new ui::TCheckListBox(this, "NetmailStatusCheckBox", kStatusItems);
  FlagListBox = new ui::TCheckListBox(this, "FlagListBox", kFlagItems);
  // Three columns, so that the form fits a screen of 768 lines with every
  // flag in view: the fields, the packet kind and status, the flags.
  auto* middle = new QVBoxLayout;
  middle->addWidget(f_pkttyp);
  middle->addWidget(ui::NewLabel(this, "", "Echomail-Packets", EchoPktCheckBox));
  middle->addWidget(EchoPktCheckBox);
  middle->addWidget(ui::NewLabel(this, "", "Answer Messages", NetmailStatusCheckBox));
  middle->addWidget(NetmailStatusCheckBox);
  middle->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(FlagListBox);
  AddButtons(right, "SaveButton", "&Save", "Button2");
  auto* top = new QHBoxLayout(this);
  top->addLayout(fields);
  top->addLayout(middle);
  top->addLayout(right);
}

void Tlinkeditor::DataToScreen() {
  TLinkRec* link = Link();
  if (!link) return;
  f_sysop->SetText(link->Sysop);
  f_comment->SetText(link->Comment);
  f_aka->SetText(AddrField(link->Addr));
  f_ownaka->SetText(AddrField(link->UseAka));
  f_pktpwd->SetText(link->PktPwd);
  f_mgrpwd->SetText(link->MgrPwd);
  f_group->SetText(link->Groups);
  f_level->SetText(std::to_string(link->Level));
  f_packer->SetText(PackerField(link->Packer));
  f_maxzipsize->SetText(std::to_string(link->MaxZipSize));
  f_maxpktsize->SetText(std::to_string(link->MaxPktSize));
  // Capability 2 selects "2", 3 selects "2+", and any other value selects "unknown"; ScreenToData
  // maps the index back through caps.
  f_pkttyp->SetItemIndex(link->Capability == 2 ? 1 : link->Capability == 3 ? 2 : 0);
  ShowStatus(EchoPktCheckBox, link->MailStatus & 0xF);
  // The upper four bits of MailStatus are the answer message status.
  ShowStatus(NetmailStatusCheckBox, link->MailStatus >> 4);
  // Only as many flag bits as FlagListBox has items are shown, and ScreenToData sets only those;
  // higher bits are left as they are.
  for (int i = 0; i < FlagListBox->Count(); ++i) FlagListBox->SetChecked(i, link->HasFlag(1u << i));
}

bool Tlinkeditor::ScreenToData() {
  TLinkRec* link = Link();
  if (!link) return false;
  TFieldReader in(this);
  // The sizes are stored as int32_t, so Number limits them to its largest value.
  constexpr int64_t kMaxLong = std::numeric_limits<int32_t>::max();
  std::string sysop = in.Text(f_sysop, "Name", 40);
  std::string comment = in.Text(f_comment, "Comment", 40);
  TNetAddr addr = in.Address(f_aka->Text(), "Node Number");
  TNetAddr useAka = in.Address(f_ownaka->Text(), "Use Aka");
  // A packet carries 8 characters of its password.
  std::string pktPwd = in.Text(f_pktpwd, "Packet Password", 8);
  std::string mgrPwd = in.Text(f_mgrpwd, "Areamgr Password", 15);
  std::string groups = in.Text(f_group, "Group", 15);
  auto level = static_cast<uint16_t>(in.Number(f_level, "User Level", 0, 65535));
  // The stored letter is passed along so that an unknown letter still shown in the field is kept.
  std::optional<char> packer = ReadPacker(in, f_packer, link->Packer);
  auto maxZip = static_cast<int32_t>(in.Number(f_maxzipsize, "Max Archive Size", 0, kMaxLong));
  auto maxPkt = static_cast<int32_t>(in.Number(f_maxpktsize, "Max Packet Size", 0, kMaxLong));
  // The search for a duplicate uses the address as read, even when that address was refused.
  TLinkRec* same =
      ActiveCfg && ActiveCfg->LinkList ? ActiveCfg->LinkList->FindByAddr(addr) : nullptr;
  // Address accepts an empty field as the zero address, so a link without a node number is refused
  // here.
  if (addr.Zone == 0) in.Refuse("Node Number", 2203, f_aka->Text());
  // Another link with the same address refuses the save; finding the edited link itself does not.
  if (same && same != link) in.Refuse("Node Number", 2204, AddrToAddrStr(addr));
  if (!in.Ok()) return false;  // a refused packer name too
  link->Modified = 1;
  link->Sysop = sysop;
  link->Comment = comment;
  link->Addr = addr;
  link->UseAka = useAka;
  // Passwords are stored upper case, whatever case was typed.
  link->PktPwd = StUpcase(pktPwd);
  link->MgrPwd = StUpcase(mgrPwd);
  link->Groups = groups;  // group letters are case-sensitive
  link->Level = level;
  // packer holds a value here, because a refused name made Ok return false above.
  link->Packer = *packer;
  link->MaxZipSize = maxZip;
  link->MaxPktSize = maxPkt;
  const uint16_t caps[] = {0, 2, 3};
  // An ItemIndex of -1, with nothing picked, stores 0, as index 0 does.
  link->Capability = f_pkttyp->ItemIndex() < 0 ? 0 : caps[f_pkttyp->ItemIndex()];
  link->SetArcMailStatus(ReadStatus(EchoPktCheckBox));
  link->SetMsgMailStatus(ReadStatus(NetmailStatusCheckBox));
  for (int i = 0; i < FlagListBox->Count(); ++i) link->SetFlag(1u << i, FlagListBox->Checked(i));
  // This list mark is what ConfigChanged tests, so a later save writes this link.
  if (ActiveCfg && ActiveCfg->LinkList) ActiveCfg->LinkList->Modified = 1;
  return Saved();
}
