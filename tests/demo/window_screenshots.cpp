// `make screenshots`: every window of the suite in each of its states, filled
// from a sample node, saved as one PNG per state into the folder given as the
// first argument. scripts/screenshots runs it under Xvfb at 100% and 200%
// (QT_SCALE_FACTOR); the second argument names the scale in the file names.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <functional>
#include <string>

#include "cleaner/window/main_form.h"
#include "msgbase/open_base.h"
#include "poster/window/main_form.h"
#include "tests/toss/tossnode.h"
#include "tests/ui/uitest.h"
#include "toss/window/main_form.h"
#include "ui/controls.h"

namespace {

std::string OutDir;
std::string Scale;
int Failures = 0;

void Shot(QWidget& Form, const std::string& State) {
  QCoreApplication::processEvents();
  std::string name = OutDir + "/" + State + "@" + Scale + "x.png";
  if (Form.grab().save(QString::fromStdString(name))) {
    std::printf("%s\n", name.c_str());
  } else {
    std::fprintf(stderr, "cannot write %s\n", name.c_str());
    ++Failures;
  }
}

void WaitUntil(const std::function<bool()>& Done) {
  for (int i = 0; i < 3000 && !Done(); ++i) QTest::qWait(10);
}

void UplinkPacket(tossnode::Node& Node, const std::string& Tag, int N) {
  static int serial = 0;
  std::vector<std::unique_ptr<TMemMsg>> msgs;
  std::vector<TMemMsg*> raw;
  for (int i = 0; i < N; ++i) {
    msgs.push_back(tossnode::Echo(Tag, "Sample message " + std::to_string(++serial)));
    raw.push_back(msgs.back().get());
  }
  tossnode::WritePacket(Node.Dir("in"), tossnode::kUplink, tossnode::kOwn, "UPLINK", raw);
}

void TosserWindow() {
  tossnode::Node node;
  node.IniExtra = "[PLXFLAGS]\nLogLevel=1\n";
  node.Save();
  for (int i = 0; i < 3; ++i) UplinkPacket(node, tossnode::kJamArea, 4);
  UplinkPacket(node, tossnode::kSquishArea, 3);
  TplxMainForm form;
  form.show();
  Shot(form, "tosser_start");
  for (QCheckBox* b : form.findChildren<QCheckBox*>()) b->setChecked(false);
  form.findChild<QCheckBox*>("fc_toss")->setChecked(true);
  form.findChild<QCheckBox*>("fc_scan")->setChecked(true);
  form.findChild<QPushButton*>("Button1")->click();
  // The red dot shows before the run has reported anything.
  Shot(form, "tosser_running");
  WaitUntil([&] { return !form.Running(); });
  Shot(form, "tosser_after_toss");
}

void PosterWindow() {
  tossnode::Node node;
  node.Save();
  node.Write("notice.txt", "The node moves to a new machine on Sunday.\n");
  TPLXPostMainForm form;
  form.show();
  form.findChild<ui::TComboBox*>("Zieledit")->SetText(tossnode::kJamArea);
  form.findChild<QLineEdit*>("filenameedit")
      ->setText(QString::fromStdString(node.Path("notice.txt")));
  form.findChild<ui::TComboBox*>("FromEdit")->SetText("J\x81rgen Sysop");
  form.findChild<ui::TEdit*>("ToEdit")->SetText("All");
  form.findChild<ui::TEdit*>("SubjEdit")->SetText("Maintenance on Sunday");
  Shot(form, "poster_echomail");
  form.findChild<QPushButton*>("SMailButton")->click();
  WaitUntil([&] { return !form.Running(); });
  Shot(form, "poster_after_send");
  form.findChild<ui::TRadioGroup*>("ChooseMailTyp")->SetItemIndex(0);
  form.ChooseMailTypClick();
  form.findChild<ui::TComboBox*>("DestEdit")->SetText(tossnode::A(tossnode::kDown3));
  form.findChild<ui::TComboBox*>("OrigEdit")->SetText(tossnode::A(tossnode::kOwn));
  form.findChild<ui::TEdit*>("ToEdit")->SetText("Sysop 2:240/3");
  Shot(form, "poster_netmail");
}

void CleanerWindow() {
  tossnode::Node node;
  for (tossnode::AreaDef& a : node.Areas)
    if (a.Tag == tossnode::kJamArea) a.Extra = "Maxmsgs=10\nMinmsgs=5\n";
  node.Save();
  TAbsMsgBase* base = OpenOrCreateMsgBase('J', node.AreaBase(tossnode::kJamArea), 0);
  for (int i = 1; base && i <= 12; ++i) {
    auto m = tossnode::Echo(tossnode::kJamArea, "Sample message " + std::to_string(i));
    base->WriteMsg(m.get());
  }
  CloseMsgBase(base);
  TClnMainForm form;
  form.show();
  Shot(form, "cleaner_start");
  form.findChild<QPushButton*>("Button1")->click();
  WaitUntil([&] { return !form.Running(); });
  form.findChild<ui::TComboBox*>("f_PackOneArea")->SetText("");
  form.Button3Click();
  Shot(form, "cleaner_after_pack");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: window_screenshots FOLDER SCALE\n");
    return 2;
  }
  OutDir = argv[1];
  Scale = argv[2];
  QDir().mkpath(QString::fromStdString(OutDir));
  QApplication app(argc, argv);
  InitCfgUnit();
  uitest::ArgsEnv noArgs;  // the windows read no command line here
  TosserWindow();
  PosterWindow();
  CleanerWindow();
  return Failures == 0 ? 0 : 1;
}
