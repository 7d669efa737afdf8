/*
 * Builds the main window around one configuration object. The constructor takes or creates Cfg,
 * sends the program's message output into the log memo, and creates the editor and manager forms,
 * each editor before the chooser or form that receives it. BuildMenus wires the menus to those
 * forms, so it runs last. The exports and imports come from small tables, one entry per menu item.
 * Closing hands changed configuration to SaveWithMessage and stays open when that fails; the
 * destructor restores the earlier message output and releases Cfg.
 */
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
#include "cfgprog/settings_akas.h"
#include "cfgprog/settings_aliases.h"
#include "cfgprog/settings_area_list_export.h"
#include "cfgprog/settings_auto_export.h"
#include "cfgprog/settings_flags.h"
#include "cfgprog/settings_limits.h"
#include "cfgprog/settings_packers.h"
#include "cfgprog/settings_paths.h"
#include "cfgprog/settings_routing.h"
#include "cfgprog/uplink_editor.h"
#include "cfgprog/uplink_manager.h"
#include "config/area_imports.h"
#include "config/areas.h"
#include "config/configuration.h"
#include "config/language.h"
#include "config/links.h"
#include "toss/tosser.h"
#include "ui/dialogs.h"
#include "ui/ring_memo.h"

TCfgMainForm::TCfgMainForm(TTossBase* Config) : Cfg(Config) {
  setObjectName("CfgMainForm");
  // The title is cut to 20 characters: "PLXCfg/32 v" takes 11, which leaves at most 9 for
  // ProgVersion.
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
  // The earlier output is kept so the destructor can restore it; messages sent while Cfg is built
  // below still go to that earlier output.
  previousMsgOut_ = MsgOut;
  // A configuration-mode object is created only when none was passed; the destructor releases Cfg
  // in both cases.
  if (!Cfg) Cfg = new TTossBase(cmConfigProgram);
  MsgOut = [this](int16_t Level, std::string_view Text, uint16_t Detail) {
    CfgWindowMsgOut(Level, Text, Detail);
  };
  // Order matters: the link editor and link chooser exist before the area editor, which takes
  // both, and the area chooser exists before the alias form that uses it.
  linkeditor = new Tlinkeditor(this);
  cfgchooselinkform = new Tcfgchooselinkform(linkeditor, this);
  Areaeditor = new TAreaeditor(cfgchooselinkform, linkeditor, this);
  cfgchooseareaform = new Tcfgchooseareaform(Areaeditor, this);
  GroupEditor = new TGroupEditor(this);
  cfgchoosegroupform = new Tcfgchoosegroupform(GroupEditor, this);
  CfgAliasForm = new TCfgAliasForm(cfgchooseareaform, this);
  cfgpathform = new Tcfgpathform(this);
  CfgAkaForm = new TCfgAkaForm(this);
  cfgrouteform = new Tcfgrouteform(this);
  cfgLimitForm = new TcfgLimitForm(this);
  cfgzipform = new Tcfgzipform(this);
  cfgflagform = new Tcfgflagform(this);
  cfgflexexform = new Tcfgflexexform(this);
  UplinkEditor = new TUplinkEditor(this);
  chooseuplinkform = new Tchooseuplinkform(UplinkEditor, this);
  cfgautoexport = new Tcfgautoexport(this);
  // Runs after every form exists, because the showing helper copies each form pointer at the
  // moment the menu is built.
  BuildMenus();
  resize(640, 400);
}

TCfgMainForm::~TCfgMainForm() {
  // Restored before Cfg is released, so messages sent during the release no longer go through the
  // handler bound to this window.
  MsgOut = previousMsgOut_;
  delete Cfg;
}

// Level and Detail are ignored; only the text reaches the log memo.
void TCfgMainForm::CfgWindowMsgOut(int16_t, std::string_view Text, uint16_t) {
  cfglogwin->Add(Text);
}

void TCfgMainForm::BuildMenus() {
  // Returns an action that restores Form from a minimized state, shows it and brings it to the
  // front.
  auto showing = [](QWidget* Form) {
    return [Form] {
      Form->showNormal();
      Form->raise();
    };
  };
  QMenu* setup = menuBar()->addMenu("&Setup");
  setup->addAction("&Akas", showing(CfgAkaForm))->setObjectName("Akas1");
  // The group chooser is only shown, not restored and raised like the other forms.
  setup->addAction("&Group", [this] { cfgchoosegroupform->show(); })->setObjectName("Group1");
  setup->addAction("&Flags", showing(cfgflagform))->setObjectName("Flags1");
  setup->addAction("&Aliasnames", showing(CfgAliasForm))->setObjectName("Aliasnames1");
  setup->addAction("&Directories", showing(cfgpathform))->setObjectName("DirectoriesMain1");
  setup->addAction("&Limits", showing(cfgLimitForm))->setObjectName("Limits1");
  setup->addAction("&Compressors", showing(cfgzipform))->setObjectName("Compressors1");
  setup->addAction("&Exit", this, &QWidget::close)->setObjectName("Exit1");
  QMenu* links = menuBar()->addMenu("&Linkmanager");
  links
      ->addAction("&Edit Link",
                  [this] {
                    // The link and area managers are opened here as plain managers, not through
                    // their choosing calls, so EditCurrent opens the editor.
                    cfgchooselinkform->showNormal();
                    cfgchooselinkform->raise();
                  })
      ->setObjectName("Edit1");
  links->addAction("Uplinkmanager", showing(chooseuplinkform))->setObjectName("Uplinkmanager1");
  QMenu* areas = menuBar()->addMenu("&Areamanager");
  areas
      ->addAction("&Edit Area",
                  [this] {
                    cfgchooseareaform->showNormal();
                    cfgchooseareaform->raise();
                  })
      ->setObjectName("Edit2");
  areas->addAction("&Netmail-Routing", showing(cfgrouteform))->setObjectName("RoutingNetmail1");
  areas->addAction("&Test Netmail Routing", [this] { TestNetmailRouting1Click(); })
      ->setObjectName("TestNetmailRouting1");
  areas
      ->addAction(QString::fromStdString(LangWindowText(3463, "&Reset Area Statistics")),
                  [this] {
                    // Nothing happens without a configuration or an area list; the counters are
                    // reset only after Yes.
                    if (Cfg && Cfg->AreaList &&
                        ui::MessageBox(this, "Reset all area counters", "Reset Area Statistic",
                                       ui::Buttons::YesNo) == ui::Answer::Yes)
                      Cfg->AreaList->ResetStatistics();
                  })
      ->setObjectName("ResetAreaStatistik1");
  QMenu* exporting = menuBar()->addMenu("&Export");
  exporting->addAction("Auto Export Setup", showing(cfgautoexport))
      ->setObjectName("AutoExportSetup1");
  // The four area exports are placed between the auto export setup and the mailbox entry.
  AddAreaExports(*exporting);
  exporting->addAction("&Mailbox", [this] { MailboxExport(Cfg, Cfg->Mailbox); })
      ->setObjectName("Mailbox1");
  exporting->addAction("&User defined Area List", showing(cfgflexexform))
      ->setObjectName("UserdefinedAreaList1");
  AddAreaImports(*menuBar()->addMenu("&Import"));
  QMenu* help = menuBar()->addMenu("&Help");
  help->addAction("A&uthor", [this] {
    ui::MessageBox(this, "Pellix/32 is written and kept by the Pellix developers.", "Author");
  });
  help->addAction("&About...", [this] {
    std::string line = ("     Pellix/32   v" + ProgVersion).substr(0, 27);
    ui::MessageBox(this, line + "     \n\n     for Linux\n\n     The Pellix developers", "About");
  });
}

namespace {

using TExportOp = void (TCfgBase::*)(std::string_view, TAreaList*);
using TImportOp = TImportResult (*)(TCfgBase*, std::string_view);

}  // namespace

void TCfgMainForm::AddAreaExports(QMenu& Menu) {
  // The default file name of each entry: the configured one, or a fixed name.
  struct TEntry {
    const char* Item;
    const char* Name;
    const char* Title;
    // A member pointer to the configured file name; it is read on each click, so a name changed
    // meanwhile is picked up.
    std::string TCfgBase::*Configured;
    const char* Fallback;
    TExportOp Export;
  };
  // Static, so the entries outlive the menu and the lambdas can safely hold references to them.
  static constexpr TEntry kEntries[] = {
      {"&Areas.BBS", "ExpAreasBBS", "Export Areas.bbs", &TCfgBase::AreasBbs, "",
       &TCfgBase::ExportAreasBbs},
      {"&GoldEd Cfg", "GoldEdCfg1", "Export GoldEd Cfg", &TCfgBase::GoldEdCfg, "",
       &TCfgBase::ExportGoldEdCfg},
      {"&TimeEd Cfg", "TimeEdCfg1", "Export TimEd Cfg", &TCfgBase::TimEdCfg, "timedplx.cfg",
       &TCfgBase::ExportTimEdCfg},
      {"&Squish Cfg", "SquishCfg1", "Export Squish Cfg", &TCfgBase::SquishCfg, "squish.cfg",
       &TCfgBase::ExportSquishCfg},
  };
  for (const TEntry& e : kEntries) {
    Menu.addAction(e.Item,
                   [this, &e] {
                     if (!Cfg) return;
                     // A copy: the name typed in the dialog is used for this export only and is
                     // not stored back. Example: with TimEdCfg empty the dialog offers
                     // timedplx.cfg, while Areas.BBS and GoldEd start with an empty field.
                     std::string name = Cfg->*e.Configured;
                     if (name.empty()) name = e.Fallback;
                     // Cancel or an empty name skips the export; the export works on Cfg's area
                     // list.
                     if (ui::InputQuery(this, e.Title, "File name", name) && !name.empty())
                       (Cfg->*e.Export)(name, Cfg->AreaList);
                   })
        ->setObjectName(e.Name);
  }
}

void TCfgMainForm::AddAreaImports(QMenu& Menu) {
  struct TEntry {
    const char* Item;
    const char* Name;
    const char* Title;
    const char* Filter;
    TImportOp Import;
  };
  // Static for the same reason as the export table: the lambdas hold references to these entries.
  static constexpr TEntry kEntries[] = {
      {"&Areas.BBS", "AreasBBS1", "Import AREAS.BBS", ".BBS|*.BBS|All (*.*)|*.*|", ImportAreasBbs},
      {"&Squish Cfg", "SquishCfg2", "Import Squish Config", "*.CFG|*.CFG|All (*.*)|*.*|",
       ImportSquishCfg},
  };
  for (const TEntry& e : kEntries) {
    Menu.addAction(
            e.Item,
            [this, &e] {
              if (!Cfg) return;
              // When no file is chosen, no question is asked; the import runs only when the
              // question is answered Ok.
              std::optional<std::string> file = ui::OpenFileName(this, e.Title, e.Filter);
              if (file && ui::MessageBox(this,
                                         "Import areas and links (create new and overwrite/modify "
                                         "existing areas)",
                                         "Open Error", ui::Buttons::OkCancel) == ui::Answer::Ok)
                e.Import(Cfg, *file);
            })
        ->setObjectName(e.Name);
  }
}

std::string TCfgMainForm::RouteText(const std::string& Dest) {
  TNetAddr addr{};
  ParseAddr(Dest, TNetAddr{}, addr);
  // Without Cfg, or when RouteNetmail finds no link, the second line reads "To Unknown".
  TLinkRec* via = Cfg ? Cfg->RouteNetmail(addr) : nullptr;
  return "Route Msgs for " + Dest + "\nTo " + (via ? AddrToAddrStr(via->Addr) : "Unknown");
}

void TCfgMainForm::TestNetmailRouting1Click() {
  if (!Cfg) return;
  std::string dest;
  while (ui::InputQuery(this, "Test Netmail Routing", "Destination Nodenr", dest)) {
    ui::MessageBox(this, RouteText(dest), "Routing Test");
    // Cleared so that each new question starts with an empty field; the loop ends at the first
    // cancel.
    dest.clear();
  }
}

void TCfgMainForm::closeEvent(QCloseEvent* Event) {
  // Changed link and area lists are written back without a question. A list
  // that cannot be written keeps the window open, with the changes, until it
  // can. The uplinks are written only by their manager's "&Save".
  if (Cfg && ConfigChanged(*Cfg) && !SaveWithMessage(this)) {
    Event->ignore();
    return;
  }
  // Closes the other top-level windows, such as the record editors shown as separate windows,
  // before this one is accepted.
  QApplication::closeAllWindows();
  Event->accept();
}
