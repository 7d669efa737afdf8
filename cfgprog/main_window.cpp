#include "cfgprog/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QVBoxLayout>

#include "cfgprog/area_editor.h"
#include "cfgprog/area_manager.h"
#include "cfgprog/bbs_exports/mailbox_export.h"
#include "cfgprog/config_save.h"
#include "cfgprog/group_editor.h"
#include "cfgprog/link_editor.h"
#include "cfgprog/link_manager.h"
#include "config/areas.h"
#include "config/configuration.h"
#include "config/language.h"
#include "config/links.h"
#include "toss/tosser.h"
#include "ui/dialogs.h"
#include "ui/ring_memo.h"

TCfgMainForm::TCfgMainForm(TTossBase* Config) : Cfg(Config) {
  setObjectName("CfgMainForm");
  setWindowTitle(QString::fromStdString(("PLXCfg/32 v" + ProgVersion).substr(0, 20)));
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  auto* memo1 = new QLabel("Pellix/32", central);
  memo1->setObjectName("Memo1");
  memo1->setEnabled(false);
  layout->addWidget(memo1, 0, Qt::AlignRight);
  cfglogwin = new ui::TRingMemo(central);
  cfglogwin->setObjectName("cfglogwin");
  layout->addWidget(cfglogwin);
  setCentralWidget(central);
  previousMsgOut_ = MsgOut;
  if (!Cfg) Cfg = new TTossBase(cmConfigProgram);
  MsgOut = [this](int16_t Level, std::string_view Text, uint16_t Detail) {
    CfgWindowMsgOut(Level, Text, Detail);
  };
  linkeditor = new Tlinkeditor(this);
  cfgchooselinkform = new Tcfgchooselinkform(linkeditor, this);
  Areaeditor = new TAreaeditor(cfgchooselinkform, linkeditor, this);
  cfgchooseareaform = new Tcfgchooseareaform(Areaeditor, this);
  GroupEditor = new TGroupEditor(this);
  cfgchoosegroupform = new Tcfgchoosegroupform(GroupEditor, this);
  BuildMenus();
  resize(640, 400);
}

TCfgMainForm::~TCfgMainForm() {
  MsgOut = previousMsgOut_;
  delete Cfg;
}

void TCfgMainForm::CfgWindowMsgOut(int16_t, std::string_view Text, uint16_t) {
  cfglogwin->Add(Text);
}

void TCfgMainForm::BuildMenus() {
  auto notAvailable = [this] { ui::MessageBox(this, LangText(2209), "PLXCfg32"); };
  QMenu* setup = menuBar()->addMenu("&Setup");
  setup->addAction("&Group", [this] { cfgchoosegroupform->show(); })->setObjectName("Group1");
  setup->addAction("&Exit", this, &QWidget::close)->setObjectName("Exit1");
  QMenu* links = menuBar()->addMenu("&Linkmanager");
  links
      ->addAction("&Edit Link",
                  [this] {
                    cfgchooselinkform->showNormal();
                    cfgchooselinkform->raise();
                  })
      ->setObjectName("Edit1");
  QMenu* areas = menuBar()->addMenu("&Areamanager");
  areas
      ->addAction("&Edit Area",
                  [this] {
                    cfgchooseareaform->showNormal();
                    cfgchooseareaform->raise();
                  })
      ->setObjectName("Edit2");
  areas->addAction("&Test Netmail Routing", [this] { TestNetmailRouting1Click(); })
      ->setObjectName("TestNetmailRouting1");
  areas
      ->addAction("&Reset Area Statistik",
                  [this] {
                    if (Cfg && Cfg->AreaList &&
                        ui::MessageBox(this, "Reset all area counters", "Reset Area Statistic",
                                       ui::Buttons::YesNo) == ui::Answer::Yes)
                      Cfg->AreaList->ResetStatistics();
                  })
      ->setObjectName("ResetAreaStatistik1");
  QMenu* exporting = menuBar()->addMenu("&Export");
  for (const char* item : {"Auto Export Setup", "&Areas.BBS", "&GoldEd Cfg", "&TimeEd Cfg",
                           "&Squish Cfg", "&Mailbox", "&User defined Area List"})
    if (std::string_view(item) == "&Mailbox")
      exporting->addAction(item, [this] { MailboxExport(Cfg, Cfg->Mailbox); })
          ->setObjectName("Mailbox1");
    else
      exporting->addAction(item, notAvailable);
  QMenu* importing = menuBar()->addMenu("&Import");
  for (const char* item : {"&Areas.BBS", "&Squish Cfg"}) importing->addAction(item, notAvailable);
  QMenu* help = menuBar()->addMenu("&Help");
  help->addAction("A&uthor", [this] {
    ui::MessageBox(this, "Pellix/32 is written and kept by the Pellix developers.", "Author");
  });
  help->addAction("&About...", [this] {
    std::string line = ("     Pellix/32   v" + ProgVersion).substr(0, 27);
    ui::MessageBox(this, line + "     \n\n     for Linux\n\n     The Pellix developers", "About");
  });
}

std::string TCfgMainForm::RouteText(const std::string& Dest) {
  TNetAddr addr{};
  ParseAddr(Dest, TNetAddr{}, addr);
  TLinkRec* via = Cfg ? Cfg->RouteNetmail(addr) : nullptr;
  return "Route Msgs for " + Dest + "\nTo " + (via ? AddrToAddrStr(via->Addr) : "Unknown");
}

void TCfgMainForm::TestNetmailRouting1Click() {
  if (!Cfg) return;
  std::string dest;
  while (ui::InputQuery(this, "Test Netmail Routing", "Destination Nodenr", dest)) {
    ui::MessageBox(this, RouteText(dest), "Routing Test");
    dest.clear();
  }
}

void TCfgMainForm::closeEvent(QCloseEvent* Event) {
  if (Cfg && ConfigChanged(*Cfg)) {
    if (ui::MessageBox(this, LangText(2210), "PLXCfg32", ui::Buttons::YesNo, ui::Icon::Question) ==
        ui::Answer::Yes) {
      if (!SaveWithMessage(this)) {
        Event->ignore();
        return;
      }
    } else {
      DiscardChanges(*Cfg);
    }
  }
  QApplication::closeAllWindows();
  Event->accept();
}
