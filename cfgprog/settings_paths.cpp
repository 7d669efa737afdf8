/*
 * Edits the node's paths, log level, mailer and mailbox choice, main netmail folder and the area
 * manager's sender name, spread over six tabs. Path and file edits come from kPathFields, whose
 * Tab column picks the page; the other controls are built one by one. The mailer and mailbox radio
 * groups map their position to a code through the TCodeItem tables. ScreenToData reads and checks
 * every value and fills empty defaulted paths from the configuration directory. It changes Cfg
 * only after the reader accepted everything, and WriteData then writes the main ini.
 */
#include "cfgprog/settings_paths.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "cfgprog/area_base_type.h"
#include "cfgprog/field_checks.h"
#include "config/configuration.h"
#include "ui/controls.h"

namespace {

// A directory or file of the configuration and its edit. Dir: kept with a
// trailing "/". Default: what the reader of pellix.ini takes for an empty
// value (relative to the configuration directory), so that what the form
// stores is what the next start reads.
struct TPathField {
  // Index into kTabs of the page that holds the edit.
  int Tab;
  const char* Name;
  const char* Label;
  const char* Hint;
  std::string TCfgBase::*Field;
  bool Dir;
  const char* Default;
};

// A row with this default keeps an empty value empty.
constexpr const char* kNoDefault = nullptr;

// For example, an empty Importlog File is stored as the configuration directory joined with
// import.log.
const TPathField kPathFields[] = {
    {0, "workpath", "Work Path", "", &TCfgBase::WorkPath, true, ""},
    {0, "hmbpath", "Hudson Path", "Path to Hudson message base", &TCfgBase::HmbPath, true,
     kNoDefault},
    {0, "ezypath", "Ezycom Path", "", &TCfgBase::EzyMsgBase, true, kNoDefault},
    {0, "jamlogpath", "Jam Log Path", "", &TCfgBase::JamLog, true, kNoDefault},
    {0, "importlogpath", "Importlog File", "", &TCfgBase::ImportLog, false, "import.log"},
    {0, "echotosspath", "Echotoss File", "", &TCfgBase::EchoTossLog, false, kNoDefault},
    {0, "logpath", "Log Path", "Directory for Pellix log files (pellix.log)", &TCfgBase::LogPath,
     true, ""},
    {1, "secin", "Secure Inbound", "", &TCfgBase::Inbound, true, kNoDefault},
    {1, "unsecin", "Unsecure Inbound", "", &TCfgBase::UnsecInbound, true, kNoDefault},
    {1, "localin", "Local Inbound", "", &TCfgBase::LocalInbound, true, kNoDefault},
    {1, "out", "Outbound", "", &TCfgBase::Outbound, true, kNoDefault},
    {1, "tmpin", "Temp. Inbound (*)", "", &TCfgBase::TmpInbound, true, kNoDefault},
    {1, "tmpout", "Temp. Outbound (*)", "", &TCfgBase::TmpOutbound, true, kNoDefault},
    {2, "mailerpath", "Mailer Path", "", &TCfgBase::MailerPath, true, kNoDefault},
    {2, "semaphorepath", "Semaphore Path", "", &TCfgBase::SemaphorePath, true, ""},
    {2, "areasbbspath", "AreasBBS File", "", &TCfgBase::AreasBbs, false, kNoDefault},
    {3, "mailboxpath", "Mailbox Path", "", &TCfgBase::MailBoxPath, true, kNoDefault},
};

// Captions in page order. The Tab values of kPathFields and the page(n) calls in the constructor
// index this list; for example, 4 is NetMail Folder.
const char* const kTabs[] = {"Path",    "In/Outbound",    "Mailer",
                             "Mailbox", "NetMail Folder", "AreaMgr"};

struct TCodeItem {
  const char* Caption;
  uint16_t Code;
};

// Radio item i shows row i, so ItemIndex and these positions match. The last row, with code 0,
// must stay last because IndexOfCode falls back to it.
const TCodeItem kMailers[] = {
    {"Binkley", mtBinkley},
    {"Frontdoor", mtFrontDoor},
    {"Xenia", mtXenia},
    {"McMail", mtMcMail},
    {"Intermail", mtInterMail},
    {"TMail Frontdoor Mode", mtTMail},
    {"TMail Binkley Mode", mtTMailBinkley},
    {"None / Other", 0},
};

const TCodeItem kMailboxes[] = {
    {"Remote Access 2.0x", mbxRemoteAccess},
    {"Proboard", mbxProBoard},
    {"Proboard 2.12", mbxPB212},
    {"Ezycom", mbxEzycom},
    {"Maximus 3.0", mbxMaximus},
    {"Remote Access 2.50", mbxRA250},
    {"Ezycom 1.20", mbxEzy120},
    {"Ezycom 1.48", mbxEzy148},
    {"Proboard 2.15", mbxPB215},
    {"Concord", mbxConcord},
    {"Telegard 3.10/3.09", mbxTelegard310},
    {"DMS 4.0", mbxDMS40},
    {"None / Other", 0},
};

template <size_t N>
std::vector<std::string> Captions(const TCodeItem (&Items)[N]) {
  std::vector<std::string> captions;
  for (const TCodeItem& i : Items) captions.push_back(i.Caption);
  return captions;
}

// The item of Code; the last ("None / Other") for a code the list lacks.
template <size_t N>
int IndexOfCode(const TCodeItem (&Items)[N], uint16_t Code) {
  for (size_t i = 0; i < N; ++i)
    if (Items[i].Code == Code) return static_cast<int>(i);
  // For example, a mailer code that kMailers lacks returns 7, the None / Other item among its
  // eight rows.
  return N - 1;
}

template <size_t N>
uint16_t CodeAt(const TCodeItem (&Items)[N], int Index) {
  // No selection (-1) or an index out of range gives 0, the None / Other code.
  return Index >= 0 && Index < static_cast<int>(N) ? Items[Index].Code : 0;
}

}  // namespace

Tcfgpathform::Tcfgpathform(QWidget* Parent)
    : TSettingsForm(Parent, "cfgpathform", "PLXCfg32 Path Setup", "&Save") {
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  Body->addWidget(PageControl1);
  // Layouts are kept by page index, so tabs[f.Tab] is the form layout of page f.Tab.
  std::vector<QFormLayout*> tabs;
  for (const char* caption : kTabs) {
    auto* page = new QWidget(PageControl1);
    tabs.push_back(new QFormLayout(page));
    PageControl1->addTab(page, caption);
  }
  // Returns the page widget for a tab index, which is the parent of that page's controls.
  auto page = [this](int Tab) { return PageControl1->widget(Tab); };
  for (const TPathField& f : kPathFields)
    PathEdits.push_back(AddEdit(page(f.Tab), tabs[f.Tab], f.Name, f.Label, f.Hint));
  f_loglevel = AddEdit(page(0), tabs[0], "f_loglevel", "Log Level");
  tabs[1]->addRow(new QLabel("(*) optional", page(1)));
  areasbbsexport = ui::NewCheckBox(page(2), "areasbbsexport", "Auto Export Areas.bbs");
  tabs[2]->addRow(areasbbsexport);
  MailerGroup = new ui::TRadioGroup(page(2), "MailerGroup", "Mailer", Captions(kMailers));
  tabs[2]->addRow(MailerGroup);
  MailboxGroup = new ui::TRadioGroup(page(3), "MailboxGroup", "Mailbox", Captions(kMailboxes));
  tabs[3]->addRow(MailboxGroup);
  auto* heading = new QLabel("Main Netmail Folder", page(4));
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  tabs[4]->addRow(heading);
  nmtyp = new TAreaBaseType(page(4), "nmtyp");
  tabs[4]->addRow(ui::NewLabel(page(4), "", "Base Typ", nmtyp), nmtyp);
  nmpath = AddEdit(page(4), tabs[4], "nmpath", "Base Path");
  f_defaultzone = AddEdit(page(4), tabs[4], "f_defaultzone", "Default Zone");
  f_copysentnmarea = AddEdit(page(4), tabs[4], "f_copysentnmarea", "Copy Sent Netmail To Area");
  f_copysentnmflag =
      ui::NewCheckBox(page(4), "f_copysentnmflag", "Activate Copy Sent Netmail Feature");
  tabs[4]->addRow(f_copysentnmflag);
  f_areamgr_fromname =
      AddEdit(page(5), tabs[5], "f_areamgr_fromname", "Sender (name) of Areagr msg",
              "Sender (Name) used in AreaMgr response messages");
  QPushButton* setDefault = ui::NewButton(page(5), "SetDefaultButton", "Set to Default");
  tabs[5]->addRow(setDefault);
  // This only fills the edit; the value reaches Cfg on save.
  connect(setDefault, &QPushButton::clicked, this,
          [this] { f_areamgr_fromname->SetText("Pellix"); });
  resize(580, 520);
}

void Tcfgpathform::DataToScreen(TCfgBase& Cfg) {
  // Edit i shows the member named by row i.
  for (size_t i = 0; i < PathEdits.size(); ++i) PathEdits[i]->SetText(Cfg.*kPathFields[i].Field);
  f_loglevel->SetText(std::to_string(Cfg.LogLevel));
  areasbbsexport->setChecked(Cfg.HasOption(optAutoExportAreasBBS));
  MailerGroup->SetItemIndex(IndexOfCode(kMailers, Cfg.Mailer));
  MailboxGroup->SetItemIndex(IndexOfCode(kMailboxes, Cfg.Mailbox));
  nmtyp->SetText(LetterField(Cfg.NetmailBaseTyp));
  nmpath->SetText(Cfg.NetmailPath);
  f_defaultzone->SetText(std::to_string(Cfg.DefaultZone));
  f_copysentnmarea->SetText(Cfg.SentArea);
  f_copysentnmflag->setChecked(Cfg.HasOption(optCopySentNetmail));
  f_areamgr_fromname->SetText(Cfg.AreaMgrMsgFrom);
}

bool Tcfgpathform::ScreenToData(TCfgBase& Cfg, TFieldReader& In) {
  std::vector<std::string> paths;
  for (size_t i = 0; i < PathEdits.size(); ++i) {
    const TPathField& f = kPathFields[i];
    std::string value =
        f.Dir ? DirText(In, PathEdits[i], f.Label) : FileText(In, PathEdits[i], f.Label);
    // A defaulted path left empty is stored as its default under BasePath. Rows with kNoDefault
    // stay empty.
    if (value.empty() && f.Default) value = PathJoin(Cfg.BasePath, f.Default);
    paths.push_back(value);
  }
  // Read here but stored only after In.Ok(), like all the values below.
  auto logLevel = static_cast<uint16_t>(In.Number(f_loglevel, "Log Level", 0, 65535));
  // At most one character, upper-cased.
  std::string baseTyp = StUpcase(Trim(In.Text(nmtyp, "Base Typ", 1)));
  std::string netmailPath = FileText(In, nmpath, "Base Path");
  auto defaultZone = static_cast<uint16_t>(In.Number(f_defaultzone, "Default Zone", 0, 65535));
  // The area tag is upper-cased and limited to 60 characters.
  std::string sentArea = StUpcase(Trim(In.Text(f_copysentnmarea, "Copy Sent Netmail To Area", 60)));
  std::string mgrFrom = Trim(In.Text(f_areamgr_fromname, "Sender (name) of Areagr msg", 60));
  if (!In.Ok()) return false;
  for (size_t i = 0; i < paths.size(); ++i) Cfg.*kPathFields[i].Field = paths[i];
  Cfg.LogLevel = logLevel;
  // Radio groups and check boxes are not checked by the reader and are taken as they are.
  Cfg.Mailer = CodeAt(kMailers, MailerGroup->ItemIndex());
  Cfg.Mailbox = CodeAt(kMailboxes, MailboxGroup->ItemIndex());
  Cfg.SetOption(optAutoExportAreasBBS, areasbbsexport->isChecked());
  Cfg.SetOption(optCopySentNetmail, f_copysentnmflag->isChecked());
  // An empty base type keeps the stored letter instead of clearing it.
  if (!baseTyp.empty()) Cfg.NetmailBaseTyp = baseTyp[0];
  Cfg.NetmailPath = netmailPath;
  Cfg.DefaultZone = defaultZone;
  Cfg.SentArea = sentArea;
  Cfg.AreaMgrMsgFrom = mgrFrom;
  return true;
}

void Tcfgpathform::WriteData(TCfgBase& Cfg) {
  Cfg.WriteMainIni();
}
