// `make screenshots`: every window of the suite in each of its states, filled
// from a sample node, saved as one PNG per state into the folder given as the
// first argument. scripts/screenshots runs it under Xvfb at 100% and 200%
// (QT_SCALE_FACTOR); the second argument names the scale in the file names.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cfgprog/area_editor.h"
#include "cfgprog/area_manager.h"
#include "cfgprog/config_save.h"
#include "cfgprog/group_editor.h"
#include "cfgprog/link_editor.h"
#include "cfgprog/link_manager.h"
#include "cfgprog/list_manager.h"
#include "cfgprog/main_window.h"
#include "cleaner/window/main_form.h"
#include "config/areas.h"
#include "config/groups.h"
#include "config/links.h"
#include "msgbase/open_base.h"
#include "poster/window/main_form.h"
#include "tests/toss/tossnode.h"
#include "tests/ui/uitest.h"
#include "toss/tosser.h"
#include "toss/window/main_form.h"
#include "ui/check_list_box.h"
#include "ui/controls.h"

namespace {

// Set once by main from the arguments and used in every picture's file name.
std::string OutDir;
std::string Scale;
// Counts pictures that could not be written and every unreadable fault; any count above zero makes
// main return 1.
int Failures = 0;

// The smallest screen every window must fit, in the pixels of 100% scale
// (at 200% the screen is twice as large, and so is every window).
constexpr int kScreenWidth = 1366;
constexpr int kScreenHeight = 768;

std::string Text(const QString& S) {
  return S.toStdString();
}

// What a sysop could not read on Form as it stands: a window larger than the
// smallest screen, a caption or a value wider than its control, a column
// title wider than its column. One line per fault.
std::vector<std::string> Unreadable(QWidget& Form) {
  std::vector<std::string> faults;
  // Builds one fault line from what is unreadable, the text shown and the pixels it needs against
  // those it has.
  auto fault = [&faults](const std::string& What, const QString& Shown, int Needs, int Has) {
    faults.push_back(What + " \"" + Text(Shown) + "\" needs " + std::to_string(Needs) +
                     " pixels, has " + std::to_string(Has));
  };
  // The frame geometry counts the window's title bar and border, so the whole window must fit the
  // screen.
  QSize size = Form.frameGeometry().size();
  if (size.width() > kScreenWidth || size.height() > kScreenHeight)
    faults.push_back("window " + std::to_string(size.width()) + "x" +
                     std::to_string(size.height()) + " exceeds " + std::to_string(kScreenWidth) +
                     "x" + std::to_string(kScreenHeight));
  for (QWidget* w : Form.findChildren<QWidget*>()) {
    // Hidden widgets are skipped, and so are those inside another top-level window, such as a
    // dialog parented to Form, which gets its own shot.
    if (!w->isVisible() || w->window() != &Form) continue;
    QFontMetrics fm = w->fontMetrics();
    if (auto* label = qobject_cast<QLabel*>(w)) {
      // Word-wrapped labels can grow in height instead, so only single-line labels are measured
      // against their minimum size hint.
      if (!label->wordWrap() && label->width() < label->minimumSizeHint().width())
        fault("label", label->text(), label->minimumSizeHint().width(), label->width());
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      if (!button->text().isEmpty() && button->width() < button->minimumSizeHint().width())
        fault("caption", button->text(), button->minimumSizeHint().width(), button->width());
    } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
      // The group box must be 16 pixels wider than the title text measured in its own font.
      int needs = fm.horizontalAdvance(box->title()) + 16;
      if (box->width() < needs) fault("frame title", box->title(), needs, box->width());
    } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
      // Only column headers are checked; row headers are skipped.
      if (header->orientation() != Qt::Horizontal) continue;
      auto* model = header->model();
      for (int i = 0; model && i < header->count(); ++i) {
        if (header->isSectionHidden(i)) continue;
        QString title = model->headerData(i, Qt::Horizontal).toString();
        // A section narrower than its size hint cuts off its title.
        if (header->sectionSize(i) < header->sectionSizeHint(i))
          fault("column title", title, header->sectionSizeHint(i), header->sectionSize(i));
      }
    } else if (auto* grid = qobject_cast<QTableWidget*>(w)) {
      for (int r = 0; r < grid->rowCount(); ++r) {
        for (int c = 0; c < grid->columnCount(); ++c) {
          QTableWidgetItem* cell = grid->item(r, c);
          if (!cell || grid->isColumnHidden(c)) continue;
          // Each visible cell's text plus 8 pixels must fit its column; empty cells have no item
          // and are skipped.
          int needs = fm.horizontalAdvance(cell->text()) + 8;
          if (grid->columnWidth(c) < needs)
            fault("cell", cell->text(), needs, grid->columnWidth(c));
        }
      }
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      // Masked fields show no readable text, and the line edit inside a combo box is measured
      // through the combo box itself.
      if (edit->echoMode() != QLineEdit::Normal || qobject_cast<QComboBox*>(w->parent())) continue;
      int needs = fm.horizontalAdvance(edit->text()) + 10;
      if (!edit->text().isEmpty() && edit->width() < needs)
        fault("value", edit->text(), needs, edit->width());
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
      int needs = fm.horizontalAdvance(combo->currentText()) + 32;
      if (!combo->currentText().isEmpty() && combo->width() < needs)
        fault("value", combo->currentText(), needs, combo->width());
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
      // sizeHintForColumn gives the width the entries need; the first entry's text only names the
      // list in the fault.
      int needs = list->sizeHintForColumn(0);
      if (list->count() > 0 && list->viewport()->width() < needs)
        fault("list entry", list->item(0)->text(), needs, list->viewport()->width());
      // Row space is the first row's height times the count, for example 12 entries of 20 pixels
      // need 240, and is checked only for check list boxes.
      int rowsNeed = list->count() * (list->count() > 0 ? list->sizeHintForRow(0) : 0);
      if (dynamic_cast<ui::TCheckListBox*>(w) && list->viewport()->height() < rowsNeed)
        fault("list of " + std::to_string(list->count()) + " entries", list->objectName(), rowsNeed,
              list->viewport()->height());
    }
  }
  return faults;
}

void Shot(QWidget& Form, const std::string& State) {
  // Pending events run first so layout and painting are done before the grab.
  QCoreApplication::processEvents();
  std::string name = OutDir + "/" + State + "@" + Scale + "x.png";
  if (Form.grab().save(QString::fromStdString(name))) {
    std::printf("%s\n", name.c_str());
  } else {
    std::fprintf(stderr, "cannot write %s\n", name.c_str());
    ++Failures;
  }
  for (const std::string& f : Unreadable(Form)) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), f.c_str());
    ++Failures;
  }
}

void WaitUntil(const std::function<bool()>& Done) {
  // Polls up to 3000 times at 10 milliseconds, about 30 seconds, and simply returns when Done
  // never becomes true; the next shot then shows the window as it is.
  for (int i = 0; i < 3000 && !Done(); ++i) QTest::qWait(10);
}

void UplinkPacket(tossnode::Node& Node, const std::string& Tag, int N) {
  // The serial runs on across every call, so each sample subject stays distinct: the tosser's
  // three packets of four carry messages 1 to 12 and the Squish packet 13 to 15.
  static int serial = 0;
  // msgs owns the messages while raw lends WritePacket plain pointers to them.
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
  QCoreApplication::processEvents();
  // The window counts as centred when its centre is within 2 pixels, by Manhattan distance, of the
  // available screen's centre.
  QPoint off = form.frameGeometry().center() - form.screen()->availableGeometry().center();
  if (off.manhattanLength() > 2) {
    std::fprintf(stderr, "tosser window not centred: %d,%d off\n", off.x(), off.y());
    ++Failures;
  }
  Shot(form, "tosser_start");
  // Only the toss and scan functions stay chosen before Button1 starts the run.
  for (QCheckBox* b : form.findChildren<QCheckBox*>()) b->setChecked(false);
  form.findChild<QCheckBox*>("fc_toss")->setChecked(true);
  form.findChild<QCheckBox*>("fc_scan")->setChecked(true);
  form.findChild<QPushButton*>("Button1")->click();
  // The red dot shows before the run has reported anything.
  Shot(form, "tosser_running");
  // Waits for the run to finish so the last shot shows its results.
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
  // Sends the echomail and waits for the send to end before the next shot.
  form.findChild<QPushButton*>("SMailButton")->click();
  WaitUntil([&] { return !form.Running(); });
  Shot(form, "poster_after_send");
  // Choosing index 0 and calling ChooseMailTypClick directly switches the form for the netmail
  // shot, where destination and origin are then filled.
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
  // Button1 starts a run; once it ends, Button3Click runs with the single-area field emptied,
  // before the last shot.
  form.findChild<QPushButton*>("Button1")->click();
  WaitUntil([&] { return !form.Running(); });
  form.findChild<ui::TComboBox*>("f_PackOneArea")->SetText("");
  form.Button3Click();
  Shot(form, "cleaner_after_pack");
}

// The demo node as a sysop keeps it: named links, two groups, an uplink for
// area requests, a routing file and the usual limits.
void WriteConfigNode(tossnode::Node& Node) {
  // Goes on the [PLXLIMITS] section the node writes last.
  Node.IniExtra =
      "MaxMsgSize=65524\nMaxPktSize=1000000\nMaxZipSize=1000000\nDupeMaxSaveDays=30\n"
      "DupeMaxSaveMsgs=5000\n[MAILER]\nMailer=BINKLEY\n[PLXFLAGS]\nMultiline=1\n"
      "CRCDupeCheck=1\nPathDupeCheck=1\nReturnReceipt=1\n"
      "[AREAMGR]\nAreaMgrMsgFrom=Pellix Areafix\n";
  // Links[0] gets the uplink's settings and Links[1] a point's.
  Node.Links[0].Extra +=
      "comment=uplink, polled by binkd\nmgrpwd=MGRSECRET\npacker=Z\n"
      "PackNetmail=1\nAutocreate=1\nmaxpktsize=250000\n";
  Node.Links[1].Extra += "comment=point system\narcmailstatus=H\n";
  Node.Areas.push_back({"PELLIX.HUDSON", 'H', 'E', {tossnode::kUplink}, "Nr=7\n", 'B'});
  for (tossnode::AreaDef& a : Node.Areas) {
    if (a.Tag == tossnode::kJamArea)
      a.Extra +=
          "Desc=Pellix support echo\nOrigin=The sample node\nMaxmsgs=500\nDaysold=60\n"
          "Uplink=2:240/2\nLastMsgRcvd=14.12.26\n";
  }
  Node.Save();
  std::string ini = Node.Read("pellix.ini");
  // The insert goes right after the 10 characters of the [PLXPATH] header, so the Hudson and log
  // paths join that section.
  ini.insert(ini.find("[PLXPATH]\n") + 10,
             "HMBPath=" + Node.Path("hudson/") + "\nLogPath=" + Node.Path("log/") + "\n");
  Node.Write("pellix.ini", ini);
  Node.Write("plxgroup.ini", "[Group1]\nTag=A\nDesc=FidoNet echoes\nAreaBaseTyp=J\nAreaPath=" +
                                 Node.Path("areas/") +
                                 "\nUpLink=2:240/2\n[Group2]\nTag=B\nDesc=Local areas\n");
  Node.Write("plxuplnk.ini", "[UpLink1]\nZONE=2\nAKA=2:240/2\nGROUP=A\nMGR=AreaFix\nECHOLISTFILE=" +
                                 Node.Path("fidonet.na") +
                                 "\nREADLEVEL=10\nWRITELEVEL=10\nAREAMAXMSGS=500\n");
  Node.Write("plxroute.cfg", "; routing of 2:240/1\n2:240/2 2:250/* 1:* 3:*\n2:240/3 2:240/3.*\n");
  Node.Write("plxalias.cfg", "SYSOP, PELLIX.JAM\n");
}

// A page's title as part of a file name: "In/Outbound" gives "in_outbound".
std::string PageName(const QString& Title) {
  // For example "&In/Outbound" drops the &, lowers to "in/outbound" and turns the slash into _,
  // giving "in_outbound"; any non-ASCII character becomes _ too.
  std::string name;
  for (QChar c : Title.toLower()) {
    if (c == '&') continue;
    name += c.isLetterOrNumber() && c.unicode() < 128 ? static_cast<char>(c.unicode()) : '_';
  }
  return name;
}

// Shoots the next modal dialog as Name, then Answer runs on it.
void ShootModal(const std::string& Name, const std::function<void(QWidget*)>& Answer) {
  // Must be called before the call that opens the dialog; the shot is taken first, then Answer,
  // which as used here closes the dialog so that call can return.
  uitest::WhenModalOpens([Name, Answer](QWidget* Dialog) {
    Shot(*Dialog, Name);
    Answer(Dialog);
  });
}

void Reject(QWidget* Dialog) {
  if (auto* d = qobject_cast<QDialog*>(Dialog)) d->reject();
}

void ConfigProgram() {
  tossnode::Node node;
  WriteConfigNode(node);
  TCfgMainForm form;
  const char* names[] = {"Anna Berger", "J\x81rgen Kamp", "Mia Vogt"};
  // At most three links are renamed, one per sample name.
  for (int32_t i = 0; i < form.Cfg->LinkList->Count() && i < 3; ++i)
    form.Cfg->LinkList->LinkAt(i)->Sysop = names[i];
  form.cfglogwin->Add("PLXCfg/32 ready: 3 links, " + std::to_string(form.Cfg->AreaList->Count()) +
                      " areas");
  form.show();
  Shot(form, "cfgprog_main");
  // Records every form already pictured so the sweep over the other forms skips it.
  std::set<QWidget*> shot;
  auto shoot = [&](QWidget* Form, const std::string& Name) {
    Form->show();
    Shot(*Form, Name);
    Form->hide();
    shot.insert(Form);
  };
  shoot(form.cfgchooselinkform, "cfgprog_link_manager");
  form.linkeditor->SetLink(form.Cfg->LinkList->FindByAddr(tossnode::kUplink));
  shoot(form.linkeditor, "cfgprog_link_editor");
  shoot(form.cfgchooseareaform, "cfgprog_area_manager");
  form.Areaeditor->SetArea(form.Cfg->FindAreaByTag(tossnode::kJamArea));
  form.Areaeditor->show();
  // Registered before InsertLink, which opens the link chooser as a modal dialog; the area editor
  // is pictured after the chooser has been rejected.
  ShootModal("cfgprog_link_chooser", Reject);
  form.Areaeditor->InsertLink();
  shoot(form.Areaeditor, "cfgprog_area_editor");
  ShootModal("cfgprog_area_chooser", Reject);
  form.cfgchooseareaform->chooseonearea();
  shoot(form.cfgchoosegroupform, "cfgprog_group_manager");
  form.GroupEditor->setgroup(static_cast<TGroupRec*>(form.Cfg->GroupList->At(0)));
  shoot(form.GroupEditor, "cfgprog_group_editor");
  // The routing test: the question, then the answer.
  ShootModal("cfgprog_routing_test", [](QWidget* Dialog) {
    auto* input = qobject_cast<QInputDialog*>(Dialog);
    input->setTextValue("2:250/7");
    ShootModal("cfgprog_routing_answer", [](QWidget* Box) {
      Reject(Box);
      ShootModal("cfgprog_routing_test_again", Reject);
    });
    input->accept();
  });
  form.TestNetmailRouting1Click();
  // An export asks for the file, showing the one configured.
  form.Cfg->AreasBbs = node.Path("bbs/areas.bbs");
  ShootModal("cfgprog_export_prompt", Reject);
  form.findChild<QAction*>("ExpAreasBBS")->trigger();
  // Every other form of the program, as it fills itself when shown: a
  // manager, then its editor on the manager's first record; a form with
  // pages once for each page.
  auto others = [&] {
    // Collects the named top-level windows not yet pictured; it runs afresh for each pass so that
    // forms shot in the first pass drop out.
    std::vector<QWidget*> forms;
    for (QWidget* w : form.findChildren<QWidget*>())
      if (w->isWindow() && !shot.count(w) && !w->objectName().isEmpty()) forms.push_back(w);
    return forms;
  };
  auto nameOf = [](QWidget* W) { return "cfgprog_" + W->objectName().toStdString(); };
  for (QWidget* w : others()) {
    if (auto* manager = dynamic_cast<TListManager*>(w)) {
      shoot(w, nameOf(w));
      // After its own shot the manager opens its editor on its current record; that editor is
      // pictured in the second pass.
      manager->EditCurrent();
    }
  }
  for (QWidget* w : others()) {
    // A form with pages gets one picture per page, named after the page title; any other form gets
    // one.
    QTabWidget* pages = w->findChild<QTabWidget*>();
    if (!pages) {
      shoot(w, nameOf(w));
      continue;
    }
    w->show();
    for (int i = 0; i < pages->count(); ++i) {
      pages->setCurrentIndex(i);
      Shot(*w, nameOf(w) + "_" + PageName(pages->tabText(i)));
    }
    w->hide();
    shot.insert(w);
  }
  // The names above are for the pictures only.
  DiscardChanges(*form.Cfg);
}

}  // namespace

int main(int argc, char** argv) {
  // Both the folder and the scale name are required.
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
  ConfigProgram();
  return Failures == 0 ? 0 : 1;
}
