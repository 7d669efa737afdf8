/*
 * Builds the poster's form and sends one post from it on a background run. The constructor
 * redirects MsgOut into run_->Report, so text that the post routines print comes back through the
 * Reported signal into logwin. If no configuration object exists yet, the constructor makes one
 * and stores it in PostCfg. The send button copies the fields into a TPostRec with getfrompostrec
 * and hands that copy to PostNetmail or PostEchomail. The Finished signal enables the button
 * again. The drop-down lists read PostCfg each time they open, unless a post is running. The
 * destructor waits for the run before it releases the configuration and restores MsgOut.
 */
#include "poster/window/main_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/areas.h"
#include "config/configuration.h"
#include "config/groups.h"
#include "config/language.h"
#include "config/links.h"
#include "ui/background_run.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/ring_memo.h"

// Pairs of a label and a pattern, each followed by a bar; choosetestfileClick passes it to
// ui::OpenFileName.
const char kTextFileFilter[] =
    "All (*.*)|*.*|Text (*.txt)|*.txt|ASCII (*.asc)|*.asc|Textfile (*.doc)|*.doc|";

namespace {

// These match the order of the items that BuildControls gives ChooseMailTyp: index 0 is netmail
// and index 1 is echomail.
constexpr int kNetmail = 0;
constexpr int kEchomail = 1;

// A file name from the file system in a field, and back.
QString ShowFileName(const std::string& Name) {
  // QFile::decodeName and encodeName use the local 8-bit file-name encoding, so a name's bytes
  // survive the round trip through the text field.
  return QFile::decodeName(QByteArray(Name.data(), static_cast<qsizetype>(Name.size())));
}
std::string FileNameOf(const QLineEdit* Field) {
  QByteArray name = QFile::encodeName(Field->text());
  return std::string(name.constData(), static_cast<size_t>(name.size()));
}

// The result of ParseAddr is ignored, and addr starts all zero; TPostRec treats a zero zone and
// net in Orig as "the poster chooses".
TNetAddr AddrOf(const ui::TComboBox* Box) {
  TNetAddr addr{};
  ParseAddr(Box->Text(), TNetAddr{}, addr);
  return addr;
}

}  // namespace

TPLXPostMainForm::TPLXPostMainForm(QWidget* Parent)
    : QWidget(Parent), run_(new ui::TBackgroundRun(this)) {
  setObjectName("PLXPostMainForm");
  run_->setObjectName("PostRun");
  BuildControls();
  // The level argument is dropped; each reported text becomes one log line with a "- " prefix.
  connect(run_, &ui::TBackgroundRun::Reported, this,
          [this](const QByteArray& Text, int) { logwin->Add("- " + Text.toStdString()); });
  // This re-enables the button that SMailButtonClick disabled, whatever exit code the post
  // returned.
  connect(run_, &ui::TBackgroundRun::Finished, this,
          [this](int) { SMailButton->setEnabled(true); });
  // The previous handler is saved so that the destructor can put it back.
  previousMsgOut_ = MsgOut;
  MsgOut = [this](int16_t Level, std::string_view Text, uint16_t) { run_->Report(Text, Level); };
  setWindowTitle(QString::fromStdString("PLXPost/32 v" + ProgVersion));

  // This runs only when arguments follow the program name. The false result of ParseCommandLine is
  // not checked: the form shows whatever the parse filled in, and ParseCommandLine reports its own
  // problems.
  if (DosEnv()->CommandLineArgs().size() > 1) {
    TPostRec rec;
    ParseCommandLine(rec);
    setfrompostrec(rec);
  }
  // A configuration object set up elsewhere is used as it is; only one made here is owned through
  // cfg_.
  if (PostCfg == nullptr) {
    cfg_ = std::make_unique<TCfgBase>(0);
    PostCfg = cfg_.get();
  }
  // Applies the enabled state for the mail type set either by setfrompostrec or by the echomail
  // default.
  ChooseMailTypClick();
}

TPLXPostMainForm::~TPLXPostMainForm() {
  // The wait comes first, so the post thread is done with PostCfg and MsgOut before they are
  // released and restored.
  run_->Wait();
  // PostCfg is cleared only when this window created it, so an outside object is left alone.
  if (cfg_) {
    PostCfg = nullptr;
    cfg_.reset();
  }
  MsgOut = previousMsgOut_;
}

void TPLXPostMainForm::BuildControls() {
  ChooseMailTyp = new ui::TRadioGroup(this, "ChooseMailTyp", " Mail type to send ",
                                      {"Netmail/Group-Mail", "Echomail"},
                                      LangWindowText(3474, "Kind of message").c_str());
  ChooseMailTyp->SetItemIndex(kEchomail);
  ChooseMailTyp->OnClick = [this] { ChooseMailTypClick(); };

  Zieledit = new ui::TComboBox(this, "Zieledit",
                               LangWindowText(3465, "The area the message is sent to").c_str());
  Zieledit->Sorted = true;
  Zieledit->SetDropDownCount(20);
  GroupStrEdit = new ui::TComboBox(
      this, "GroupStrEdit",
      LangWindowText(3466, "Send the message to the links of this group").c_str());
  GroupStrEdit->Sorted = true;
  GroupStrEdit->SetDropDownCount(20);
  filenameedit = new QLineEdit(this);
  filenameedit->setObjectName("filenameedit");
  filenameedit->setToolTip(
      QString::fromStdString(LangWindowText(3467, "The text file that holds the message text")));
  // The filter turns a double click on this field into the file dialog; see eventFilter.
  filenameedit->installEventFilter(this);
  auto* choose = ui::NewButton(this, "choosetestfile", "<Choose",
                               LangWindowText(3468, "Choose the text file").c_str());
  FromEdit = new ui::TComboBox(this, "FromEdit", LangWindowText(3469, "Sender's name").c_str());
  FromEdit->SetDropDownCount(10);
  ToEdit = new ui::TEdit(this, "ToEdit", LangWindowText(3470, "Recipient's name").c_str());
  SubjEdit = new ui::TEdit(
      this, "SubjEdit",
      LangWindowText(3471, "Subject (for netmail, may name a file to attach)").c_str());
  FAttachEdit = ui::NewCheckBox(this, "FAttachEdit", "Subject is File Attachment",
                                "Subject -Text is a filename");
  AttachButton = ui::NewButton(this, "AttachButton", "attach", "Attach File to Netmail");
  OrigEdit =
      new ui::TComboBox(this, "OrigEdit", LangWindowText(3464, "Sender's node number").c_str());
  OrigEdit->SetDropDownCount(10);
  DestEdit =
      new ui::TComboBox(this, "DestEdit", LangWindowText(3472, "Recipient's node number").c_str());
  DestEdit->Sorted = true;
  DestEdit->SetDropDownCount(20);
  SMailButton = ui::NewButton(this, "SMailButton", "Send Mail",
                              LangWindowText(3473, "Write the netmails or echomails").c_str());
  auto* exit = ui::NewButton(this, "ExitButton", "Exit");
  logwin = new ui::TRingMemo(this);
  logwin->setObjectName("logwin");

  Label1 = ui::NewLabel(this, "Label1", "Destination &Area", Zieledit);
  Label3 = ui::NewLabel(this, "Label3", "To Node", DestEdit);
  Label4 = ui::NewLabel(this, "Label4", "&Group", GroupStrEdit);

  auto* grid = new QGridLayout;
  grid->addWidget(ChooseMailTyp, 0, 0, 2, 2);
  grid->addWidget(Label1, 0, 2);
  grid->addWidget(Zieledit, 0, 3);
  grid->addWidget(Label4, 1, 2);
  grid->addWidget(GroupStrEdit, 1, 3);
  grid->addWidget(ui::NewLabel(this, "Label7", "Text Filename", filenameedit), 2, 0);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(filenameedit, 1);
  fileRow->addWidget(choose);
  grid->addLayout(fileRow, 2, 1, 1, 3);
  grid->addWidget(ui::NewLabel(this, "Label5", "&From Name", FromEdit), 3, 0);
  grid->addWidget(FromEdit, 3, 1);
  grid->addWidget(ui::NewLabel(this, "Label2", "From Node", OrigEdit), 3, 2);
  grid->addWidget(OrigEdit, 3, 3);
  grid->addWidget(ui::NewLabel(this, "Label6", "&To Name", ToEdit), 4, 0);
  grid->addWidget(ToEdit, 4, 1);
  grid->addWidget(Label3, 4, 2);
  grid->addWidget(DestEdit, 4, 3);
  grid->addWidget(ui::NewLabel(this, "Label8", "&Subject", SubjEdit), 5, 0);
  auto* subjRow = new QHBoxLayout;
  subjRow->addWidget(SubjEdit, 1);
  subjRow->addWidget(AttachButton);
  grid->addLayout(subjRow, 5, 1, 1, 3);
  grid->addWidget(FAttachEdit, 6, 1, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(SMailButton);
  buttons->addWidget(exit);
  // Exit is the default button, and Escape also closes the window.
  exit->setDefault(true);
  exit->setShortcut(Qt::Key_Escape);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  layout->addWidget(ui::NewLabel(this, "LogLable", "Log Window", logwin));
  layout->addWidget(logwin, 1);
  resize(620, 500);

  connect(SMailButton, &QPushButton::clicked, this, &TPLXPostMainForm::SMailButtonClick);
  connect(exit, &QPushButton::clicked, this, &QWidget::close);
  connect(choose, &QPushButton::clicked, this, &TPLXPostMainForm::choosetestfileClick);
  connect(AttachButton, &QPushButton::clicked, this, &TPLXPostMainForm::AttachButtonClick);
  // This only installs the OnDropDown handlers; no list is read until one opens.
  FillDropDowns();
}

// Each list is filled as it opens, from the configuration object; without one
// (or while a post runs) it stays empty.
void TPLXPostMainForm::FillDropDowns() {
  // Each handler keeps its own copy of Items and rebuilds the list on every opening. The list
  // stays empty while a post runs, because the post thread is then using PostCfg.
  auto fill = [this](ui::TComboBox* Box, auto Items) {
    Box->OnDropDown = [this, Box, Items] {
      std::vector<std::string> list;
      if (PostCfg && !run_->Running()) Items(*PostCfg, list);
      Box->SetItems(list);
    };
  };
  fill(Zieledit, [](TCfgBase& Cfg, std::vector<std::string>& L) {
    // Special areas are left out. A null AreaList gives an empty list.
    for (int32_t i = 0; Cfg.AreaList && i < Cfg.AreaList->Count(); ++i)
      if (!IsSpecialArea(*Cfg.AreaList->AreaAt(i))) L.push_back(Cfg.AreaList->AreaAt(i)->GetTag());
  });
  fill(OrigEdit, [](TCfgBase& Cfg, std::vector<std::string>& L) {
    TNetAddr a{};
    // Akas are numbered from 1, and the loop ends at the first number GetAka rejects.
    for (int32_t i = 1; Cfg.GetAka(i, a); ++i) L.push_back(AddrToAddrStr(a));
  });
  fill(GroupStrEdit, [](TCfgBase& Cfg, std::vector<std::string>& L) {
    for (int32_t i = 0; Cfg.GroupList && i < Cfg.GroupList->Count(); ++i)
      L.push_back(std::string(1, static_cast<TGroupRec*>(Cfg.GroupList->At(i))->Tag));
  });
  fill(FromEdit, [](TCfgBase& Cfg, std::vector<std::string>& L) {
    std::string name;
    // Alias numbers start at 1, and the first empty name ends the list.
    for (int32_t i = 1;; ++i) {
      Cfg.AliasName(i, name);
      if (name.empty()) break;
      L.push_back(name);
    }
  });
  fill(DestEdit, [](TCfgBase& Cfg, std::vector<std::string>& L) {
    for (int32_t i = 0; Cfg.LinkList && i < Cfg.LinkList->Count(); ++i)
      L.push_back(AddrToAddrStr(Cfg.LinkList->LinkAt(i)->Addr));
  });
}

void TPLXPostMainForm::ChooseMailTypClick() {
  // Every control is enabled first, so switching from echomail back to netmail restores the ones
  // echomail disabled. An index that is neither type leaves them all enabled.
  for (QWidget* w : std::initializer_list<QWidget*>{Zieledit, FAttachEdit, GroupStrEdit, Label1,
                                                    Label3, Label4, DestEdit, AttachButton})
    w->setEnabled(true);
  if (ChooseMailTyp->ItemIndex() == kNetmail) {
    // For netmail the area field shows "Netmail" and is locked, and getfrompostrec then copies
    // that text into Area.
    Zieledit->SetText("Netmail");
    Zieledit->setEnabled(false);
    Label1->setEnabled(false);
  } else if (ChooseMailTyp->ItemIndex() == kEchomail) {
    for (QWidget* w : std::initializer_list<QWidget*>{FAttachEdit, AttachButton, GroupStrEdit,
                                                      Label3, Label4, DestEdit})
      w->setEnabled(false);
  }
}

void TPLXPostMainForm::getfrompostrec(TPostRec& Rec) const {
  Rec.IsNetmail = ChooseMailTyp->ItemIndex() == kNetmail ? 1 : 0;
  Rec.Area = Zieledit->Text();
  Rec.FromName = FromEdit->Text();
  Rec.ToName = ToEdit->Text();
  Rec.Subject = SubjEdit->Text();
  Rec.Group = GroupStrEdit->Text();
  Rec.TextFile = FileNameOf(filenameedit);
  Rec.FileAttach = FAttachEdit->isChecked() ? 1 : 0;
  // An empty or unparsable field yields the all-zero address.
  Rec.Orig = AddrOf(OrigEdit);
  Rec.Dest = AddrOf(DestEdit);
}

void TPLXPostMainForm::setfrompostrec(const TPostRec& Rec) {
  Zieledit->SetText(Rec.Area);
  FromEdit->SetText(Rec.FromName);
  ToEdit->SetText(Rec.ToName);
  SubjEdit->SetText(Rec.Subject);
  GroupStrEdit->SetText(Rec.Group);
  filenameedit->setText(ShowFileName(Rec.TextFile));
  FAttachEdit->setChecked(Rec.FileAttach != 0);
  // A zero zone means the record names no address, so the field keeps what it shows.
  if (Rec.Orig.Zone != 0) OrigEdit->SetText(AddrToAddrStr(Rec.Orig));
  if (Rec.Dest.Zone != 0) DestEdit->SetText(AddrToAddrStr(Rec.Dest));
  ChooseMailTyp->SetItemIndex(Rec.IsNetmail ? kNetmail : kEchomail);
}

bool TPLXPostMainForm::Running() const {
  return run_->Running();
}

void TPLXPostMainForm::SMailButtonClick() {
  // A second click during a post is ignored; the button is also disabled until Finished.
  if (run_->Running()) return;
  // The index is below 0 while no mail type is selected.
  if (ChooseMailTyp->ItemIndex() < 0) {
    ui::MessageBox(this, "Choose mail typ first", "", ui::Buttons::Ok, ui::Icon::Error);
    return;
  }
  TPostRec rec;
  getfrompostrec(rec);
  SMailButton->setEnabled(false);
  // rec is captured by value, so editing the form during the run does not affect the post. The
  // lambda is mutable because the post routines take a non-const record. Returning 0 or 1 gives
  // Finished the same codes as the batch run.
  run_->Start([rec]() mutable {
    bool ok = rec.IsNetmail ? PostNetmail(rec) : PostEchomail(rec);
    return ok ? 0 : 1;
  });
}

void TPLXPostMainForm::choosetestfileClick() {
  if (std::optional<std::string> name = ui::OpenFileName(this, "", kTextFileFilter))
    filenameedit->setText(ShowFileName(*name));
}

void TPLXPostMainForm::AttachButtonClick() {
  // No filter is applied here. The chosen name becomes the subject and the attach box is checked,
  // because with FileAttach the subject names the file to send.
  if (std::optional<std::string> name = ui::OpenFileName(this, "")) {
    SubjEdit->SetText(*name);
    FAttachEdit->setChecked(true);
  }
}

bool TPLXPostMainForm::eventFilter(QObject* Watched, QEvent* Event) {
  // Returning true consumes the double click, so the field does not also handle it as text
  // selection.
  if (Watched == filenameedit && Event->type() == QEvent::MouseButtonDblClick) {
    choosetestfileClick();
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}
