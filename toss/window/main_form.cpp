/*
 * Builds the tosser's window and runs the ticked actions on a thread of their own. The constructor
 * lays out the controls, then puts the window in place of the global MsgOut and ProgressSink, so
 * the run's log lines and progress go to the background run. The background run's Reported,
 * Progressed and Finished signals feed the log window, AppMessage and RunEnded. RunFormCommands
 * turns the ticked boxes into an action word and starts TosserMain with it. Closing during a run
 * only sets StopRequested; the window closes once RunEnded sees the run over.
 */
#include "toss/window/main_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/language.h"
#include "platform/env.h"
#include "toss/main_routine.h"
#include "toss/window/window_log.h"
#include "ui/background_run.h"
#include "ui/controls.h"
#include "ui/ring_memo.h"

namespace {

// Text shown when the window is closed during a run.
constexpr int32_t kStoppingText = 2101;

// Bits is this box's share of the action word: TickedActions ORs the Bits of every ticked box, so
// Auto alone already gives eight action bits, and ticking Toss as well adds nothing.
struct ActionBox {
  const char* Name;
  const char* Caption;
  const char* Hint;
  uint32_t Bits;
};

// In the order they are laid out, five to a row.
constexpr ActionBox kActionBoxes[] = {
    {"fc_toss", "Toss", "Toss incoming mail packets", actToss},
    {"fc_mgr", "Mgr", "Work on areamgr requests", actMgr},
    {"fc_import", "Import", "Import netmails in local netmail areas", actImport},
    {"fc_scan", "Scan", "Scan areas for outgoing messages", actScan},
    {"fc_pack", "Pack", "Scan and pack netmail folder", actPack},
    {"fc_tossii", "TossII", "Two pass toss", actTossII},
    {"fc_auto", "Auto", "Automatic execute most common commands",
     actUnzip | actToss | actScan | actMgr | actPack | actZip | actImport | actTossII},
    {"fc_notify", "Notify", "Send notify messages to links", actNotify},
    {"fc_relink", "Relink", "Send area relink areamgr message to links", actRelink},
    {"fc_sayerr", "SayErr", "Send error messages to links", actSayErr},
    {"fc_bad", "Bad", "Retoss bad messages", actBad},
    {"fc_clean", "Clean", "Clean outbound directory", actClean},
    {"fc_unzip", "UnZip", "Unpack mail packets", actUnzip},
    {"fc_zip", "Zip", "Pack mail packets", actZip},
    {"f_debugmode", "Debug Mode", "Extended log messages", actDebug},
};
// The 15 boxes fill three rows of five, and the Run column takes column 5 across those three rows.
constexpr int kBoxesPerRow = 5;

// A read-only, right-aligned counter starting at "0", no wider than seven digits plus a margin.
ui::TEdit* Counter(QWidget* Parent, const char* Name) {
  auto* edit = new ui::TEdit(Parent, Name);
  edit->setReadOnly(true);
  edit->setAlignment(Qt::AlignRight);
  edit->setText("0");
  edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance("0000000") + 16);
  return edit;
}

}  // namespace

TplxMainForm::TplxMainForm(QWidget* Parent) : QWidget(Parent), run_(new ui::TBackgroundRun(this)) {
  setObjectName("plxmainform");
  run_->setObjectName("TosserRun");
  BuildControls();
  connect(run_, &ui::TBackgroundRun::Reported, this,
          [this](const QByteArray& Text, int) { plxlogwin->Add(Text.toStdString()); });
  connect(run_, &ui::TBackgroundRun::Progressed, this, &TplxMainForm::AppMessage);
  connect(run_, &ui::TBackgroundRun::Finished, this, [this](int) { RunEnded(); });

  // The old MsgOut is kept for the destructor: the new one captures this and must not outlive the
  // window.
  previousMsgOut_ = MsgOut;
  MsgOut = [this](int16_t Level, std::string_view Text, uint16_t Detail) {
    FormMsgOut(Level, Text, Detail);
  };
  previousProgress_ = ProgressSink;
  ProgressSink = [this](uint16_t Msg, int32_t WParam, int32_t LParam) {
    run_->Progress(Msg, WParam, LParam);
  };
  plxlogwin->setmaxlines(100);
  setWindowTitle(QString::fromStdString(("PLX/32 v" + ProgVersion).substr(0, 17)));

  platform::OsVersion version;
  // The OS version line is logged only when GetOsVersion answers 0.
  if (DosEnv()->GetOsVersion(&version) == 0) MsgOut(0, platform::OsVersionLine(version), 0);
  Box("fc_auto")->setChecked(true);
}

TplxMainForm::~TplxMainForm() {
  // Waiting first means the run's thread can no longer call the lambdas that use this window when
  // they are replaced.
  run_->Wait();
  MsgOut = previousMsgOut_;
  ProgressSink = previousProgress_;
}

void TplxMainForm::BuildControls() {
  setToolTip("Execute marked commands");
  auto* panel = new QFrame(this);
  panel->setObjectName("Panel1");
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  auto* grid = new QGridLayout(panel);
  int i = 0;
  for (const ActionBox& b : kActionBoxes) {
    // Box i goes to row i / 5, column i % 5: Notify, at index 7, lands in row 1, column 2.
    grid->addWidget(ui::NewCheckBox(panel, b.Name, b.Caption, b.Hint), i / kBoxesPerRow,
                    i % kBoxesPerRow);
    ++i;
  }
  Button1 = ui::NewButton(panel, "Button1", "Run");
  f_busy = ui::NewBusyDot(panel, "f_busy");
  auto* runColumn = new QVBoxLayout;
  runColumn->addWidget(Button1);
  runColumn->addWidget(f_busy, 0, Qt::AlignHCenter);
  runColumn->addStretch();
  grid->addLayout(runColumn, 0, kBoxesPerRow, 3, 1);
  grid->setColumnStretch(kBoxesPerRow - 1, 1);
  connect(Button1, &QPushButton::clicked, this, &TplxMainForm::RunFormCommands);

  counters_ = new QWidget(this);
  auto* row = new QHBoxLayout(counters_);
  row->setContentsMargins(0, 0, 0, 0);
  f_imported = Counter(counters_, "f_imported");
  f_exported = Counter(counters_, "f_exported");
  f_pktcount = ui::NewProgressBar(counters_, "f_pktcount");
  f_pkttodo = Counter(counters_, "f_pkttodo");
  f_pkttodo->setFrame(false);
  f_pkttodo->setAlignment(Qt::AlignLeft);
  f_pkttodo->clear();
  row->addWidget(ui::NewLabel(counters_, "Label1", "Msg   In"));
  row->addWidget(f_imported);
  row->addWidget(ui::NewLabel(counters_, "Label2", "Out"));
  row->addWidget(f_exported);
  row->addSpacing(12);
  row->addWidget(ui::NewLabel(counters_, "Label3", "Pkt in work"));
  row->addWidget(f_pktcount, 1);
  row->addWidget(f_pkttodo);
  // The counters stay hidden until the first wmPktCount of a toss.
  counters_->hide();

  plxlogwin = new ui::TRingMemo(this);
  plxlogwin->setObjectName("plxlogwin");

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(panel);
  layout->addWidget(counters_);
  layout->addWidget(plxlogwin, 1);
  resize(640, 420);
  ui::CentreOnScreen(this);
}

QCheckBox* TplxMainForm::Box(const char* Name) const {
  // TickedActions uses the result without a check, so each name in kActionBoxes needs its box made
  // in BuildControls.
  return findChild<QCheckBox*>(Name);
}

uint32_t TplxMainForm::TickedActions() const {
  uint32_t word = 0;
  for (const ActionBox& b : kActionBoxes)
    if (Box(b.Name)->isChecked()) word |= b.Bits;
  return word;
}

bool TplxMainForm::Running() const {
  return run_->Running();
}

void TplxMainForm::RunFormCommands() {
  // Clicks are ignored during a run and once a close is pending, so no new run can start after the
  // stop was asked for.
  if (run_->Running() || closeWanted_) return;
  const uint32_t word = TickedActions();
  // Language texts are read only while no run can be loading them.
  if (stoppingText_.empty()) stoppingText_ = LangText(kStoppingText);
  // The run never clears StopRequested, so a stop asked for in an earlier run would end this one
  // at once.
  StopRequested = false;
  f_busy->show();
  // The word is captured by value: the run's thread never reads the check boxes.
  run_->Start([word] { return TosserMain(static_cast<int32_t>(word)); });
}

void TplxMainForm::RunEnded() {
  f_busy->hide();
  // Closing again now finds no run, so closeEvent accepts it.
  if (closeWanted_) close();
}

void TplxMainForm::closeEvent(QCloseEvent* Event) {
  if (!run_->Running()) {
    Event->accept();
    return;
  }
  // Never leave a base half written: the run ends at its next safe point.
  if (!closeWanted_ && !stoppingText_.empty()) plxlogwin->Add(stoppingText_);
  closeWanted_ = true;
  StopRequested = true;
  // Ignoring keeps the window open until RunEnded closes it.
  Event->ignore();
}

// Runs on the thread that reports: the run's thread during a run.
void TplxMainForm::FormMsgOut(int16_t Level, std::string_view Text, uint16_t Detail) {
  run_->Report(Text, Level);
  WindowLogOut(Level, Text, Detail);
}

void TplxMainForm::AppMessage(int Msg, int WParam, int LParam) {
  switch (Msg) {
    // The count sets the bar's maximum; wmPktPosition is 1-based, so the last of 12 packets fills
    // the bar at 12 of 12.
    case wmPktCount:
      counters_->show();
      f_pktcount->setMaximum(WParam);
      f_pkttodo->setText(QString::number(WParam));
      break;
    case wmInOut:
      f_imported->setText(QString::number(WParam));
      f_exported->setText(QString::number(LParam));
      break;
    case wmPktPosition:
      f_pktcount->setValue(WParam);
      break;
    default:
      break;
  }
}
