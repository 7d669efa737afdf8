/*
 * Shows the cleaner's window, in which each of the Pack, Pack All, Pack One and Link buttons
 * starts one CleanMain run in the background, with flags from the kind check boxes. The form
 * replaces the global MsgOut, so a run's lines reach both the window log and the form's ring memo.
 * Only one run is started at a time, and a close asked for during a run waits until it finishes.
 * The constructor swaps in MsgOut and ProgName, and the destructor waits for the run and restores
 * both.
 */
#include "cleaner/window/main_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "cleaner/cleaner.h"
#include "config/areas.h"
#include "config/configuration.h"
#include "platform/env.h"
#include "toss/window/window_log.h"
#include "ui/background_run.h"
#include "ui/controls.h"
#include "ui/ring_memo.h"

namespace {

struct KindBox {
  const char* Name;
  const char* Caption;
  const char* Hint;
  bool Checked;
  int32_t Bit;
};

// Each box has its object name, caption, hint, initial state and flag bit; CheckBoxFlags finds the
// boxes by Name. Link and New start unchecked, and the four kinds start checked.
constexpr KindBox kBoxes[] = {
    {"cb_link", "Link", "", false, cfLink},
    {"cb_onlynew", "New", "Only areas with new imported msgs (Import.Log)", false, cfNew},
    {"cb_onmsg", "Fido *.MSG", "Work on Fido *.msg areas", true, cfMsg},
    {"cb_onhmb", "Hudson", "Work on HMB areas", true, cfHudson},
    {"cb_onjam", "JAM", "Work on JAM areas", true, cfJam},
    {"cb_onsquish", "Squish", "Work on Squish areas", true, cfSquish},
};

}  // namespace

TClnMainForm::TClnMainForm(QWidget* Parent) : QWidget(Parent), run_(new ui::TBackgroundRun(this)) {
  setObjectName("ClnMainForm");
  run_->setObjectName("CleanRun");
  BuildControls();
  // Lines are reported from the run's thread and connected with the form as context, so they are
  // added to the ring memo on the form's thread; a Level below 0 is shown as an error.
  connect(run_, &ui::TBackgroundRun::Reported, this, [this](const QByteArray& Text, int Level) {
    if (Level < 0)
      PLXLogWin->AddError(Text.toStdString());
    else
      PLXLogWin->Add(Text.toStdString());
  });
  connect(run_, &ui::TBackgroundRun::Finished, this, [this](int) {
    f_busy->hide();
    // A close asked for during the run takes effect now.
    if (closeWanted_) close();
  });
  // The previous output is saved for the destructor to restore.
  previousMsgOut_ = MsgOut;
  MsgOut = [this](int16_t Level, std::string_view Text, uint16_t Detail) {
    CleanerMsgOut(Level, Text, Detail);
  };
  PLXLogWin->setmaxlines(100);
  // The title is cut to 22 characters.
  setWindowTitle(QString::fromStdString(("PLXClean/32 v" + ProgVersion).substr(0, 22)));
  platform::OsVersion version;
  if (DosEnv()->GetOsVersion(&version) == 0) MsgOut(0, platform::OsVersionLine(version), 0);

  // The areas to choose from for Pack One; the object of every run, the
  // first included, carries the cleaner's name into the log.
  previousProgName_ = ProgName;
  ProgName = "PLXCLEAN";
  // The configuration is read here only for the area tags, and it is released before any run
  // starts.
  auto cfg = std::make_unique<TCfgBase>(0);
  std::vector<std::string> tags;
  // Without an AreaList the choice list stays empty.
  for (int32_t i = 0; cfg->AreaList && i < cfg->AreaList->Count(); ++i)
    tags.push_back(cfg->AreaList->AreaAt(i)->GetTag());
  cfg.reset();
  f_PackOneArea->SetItems(tags);
}

TClnMainForm::~TClnMainForm() {
  // The destructor waits before restoring, so a pass cannot call the form's output after the form
  // is gone.
  run_->Wait();
  ProgName = previousProgName_;
  MsgOut = previousMsgOut_;
}

void TClnMainForm::BuildControls() {
  auto* menu = new QMenuBar(this);
  menu->setObjectName("MainMenu1");
  QMenu* file = menu->addMenu("&File");
  QAction* exit = file->addAction("E&xit");
  exit->setObjectName("File1");
  exit->setStatusTip("Exit program");
  connect(exit, &QAction::triggered, this, &QWidget::close);

  auto* pack = ui::NewButton(this, "Button1", "Pack");
  auto* packAll = ui::NewButton(this, "Button2", "Pack All");
  auto* packOne = ui::NewButton(this, "Button3", "Pack One");
  auto* link = ui::NewButton(this, "Button4", "Link");
  f_PackOneArea = new ui::TComboBox(this, "f_PackOneArea", "Choose area for Pack-One area");
  f_PackOneArea->SetDropDownCount(20);
  f_busy = ui::NewBusyDot(this, "f_busy", "still working");
  connect(pack, &QPushButton::clicked, this, &TClnMainForm::Button1Click);
  connect(packAll, &QPushButton::clicked, this, &TClnMainForm::Button2Click);
  connect(packOne, &QPushButton::clicked, this, &TClnMainForm::Button3Click);
  connect(link, &QPushButton::clicked, this, &TClnMainForm::Button4Click);

  auto* grid = new QGridLayout;
  grid->addWidget(pack, 0, 0);
  grid->addWidget(packAll, 0, 1);
  grid->addWidget(link, 0, 2);
  grid->addWidget(f_busy, 0, 3, Qt::AlignCenter);
  grid->addWidget(packOne, 1, 0);
  grid->addWidget(f_PackOneArea, 1, 1, 1, 3);
  auto* boxes = new QHBoxLayout;
  for (const KindBox& b : kBoxes)
    boxes->addWidget(ui::NewCheckBox(this, b.Name, b.Caption, b.Hint, b.Checked));
  boxes->addStretch();
  grid->addLayout(boxes, 2, 0, 1, 4);
  grid->setColumnStretch(3, 1);

  PLXLogWin = new ui::TRingMemo(this);
  PLXLogWin->setObjectName("PLXLogWin");
  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(menu);
  layout->addLayout(grid);
  layout->addWidget(PLXLogWin, 1);
  resize(600, 400);
}

// Sets or clears each box's bit in options_ from its check state; any other bits of options_ stay
// as they are.
int32_t TClnMainForm::CheckBoxFlags() {
  for (const KindBox& b : kBoxes) {
    if (findChild<QCheckBox*>(b.Name)->isChecked())
      options_ |= b.Bit;
    else
      options_ &= ~b.Bit;
  }
  return options_;
}

bool TClnMainForm::Running() const {
  return run_->Running();
}

void TClnMainForm::Clean(int32_t Word, const std::string& Tag) {
  // A press while a run is on, or after a close was asked for, is ignored.
  if (run_->Running() || closeWanted_) return;
  f_busy->show();
  // Word and Tag are captured by value, because the run outlives the click.
  run_->Start([Word, Tag] { return CleanMain(Word, Tag); });
}

void TClnMainForm::Button1Click() {
  Clean(CheckBoxFlags() | cfPack, "");
}

void TClnMainForm::Button2Click() {
  Clean(CheckBoxFlags() | cfPackAll, "");
}

void TClnMainForm::Button4Click() {
  Clean(CheckBoxFlags() | cfLink, "");
}

void TClnMainForm::Button3Click() {
  if (run_->Running()) return;
  packOneArea_ = f_PackOneArea->Text();
  // An empty area choice only prints a line, and no run starts.
  if (packOneArea_.empty()) {
    MsgOut(0, "No area defined", 0);
    return;
  }
  Clean(CheckBoxFlags() | cfPackOne, packOneArea_);
}

void TClnMainForm::closeEvent(QCloseEvent* Event) {
  if (!run_->Running()) {
    Event->accept();
    return;
  }
  // A base is rewritten whole or not at all: the window goes when the pass is done.
  closeWanted_ = true;
  // Ignoring the event keeps the window open; the Finished handler closes it.
  Event->ignore();
}

// Runs on the thread that reports: the pass's thread during a pass.
void TClnMainForm::CleanerMsgOut(int16_t Level, std::string_view Text, uint16_t Detail) {
  // Report passes the text to the form's thread through the Reported signal, while WindowLogOut
  // runs here on the reporting thread.
  run_->Report(Text, Level);
  WindowLogOut(Level, Text, Detail);
}
