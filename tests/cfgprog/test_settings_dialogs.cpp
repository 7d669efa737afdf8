// The settings forms and the uplink forms of the configuration program: what
// they save is what the next start of the tosser reads, and what a file
// cannot hold is refused with a message.
#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <set>

#include "cfgprog/config_save.h"
#include "cfgprog/main_window.h"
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
#include "config/areas.h"
#include "config/groups.h"
#include "config/links.h"
#include "support/archive_type.h"
#include "tests/toss/tossnode.h"
#include "tests/ui/uitest.h"
#include "toss/tosser.h"
#include "ui/check_list_box.h"
#include "ui/controls.h"
#include "ui/memo.h"
#include "ui/string_grid.h"

namespace {

using tossnode::A;

// Fixture for every test below. SetUp writes a fresh scratch node, and Open builds the main form
// over it. Reload drops the form and reads the saved files into a new configuration. boxTexts
// keeps the text of each message box answered through AnswerNextBox, so tests can count refusals
// and look at their wording.
class SettingsTest : public ::testing::Test {
 protected:
  // The application object must exist before any form is built. Saving the node first gives Open
  // and the pellix.ini comparisons files to read.
  void SetUp() override {
    uitest::App();
    node.Save();
  }
  // With no Cfg the form gets its own configuration; passing one, as the lock test does with
  // BusyCfg, lets a test change how the configuration behaves. The ASSERT returns only from Open,
  // so callers go on even if it fails.
  void Open(TTossBase* Cfg = nullptr) {
    form = std::make_unique<TCfgMainForm>(Cfg);
    ASSERT_NE(form->Cfg, nullptr);
  }
  // Closes the program and builds the configuration as the tosser does.
  TTossBase& Reload() {
    // The form is destroyed before the new configuration is built, so the new one reads whatever
    // the form left on disk. The reference returned stays valid until fresh is reset or Reload
    // runs again.
    form.reset();
    fresh = std::make_unique<TTossBase>(0);
    return *fresh;
  }
  // Looks the field up by object name, first as an edit and then as a combo box. A name that
  // matches neither records a non-fatal failure naming the field, and the test goes on.
  static void Set(QWidget* Form, const char* Name, const std::string& Text) {
    if (auto* edit = Form->findChild<ui::TEdit*>(Name)) return edit->SetText(Text);
    if (auto* box = Form->findChild<ui::TComboBox*>(Name)) return box->SetText(Text);
    ADD_FAILURE() << Name;
  }
  // Answers the next message box with Button, keeping its text.
  void AnswerNextBox(QMessageBox::StandardButton Button = QMessageBox::Ok) {
    // The text is stored before the button is clicked, so it is kept even though clicking closes
    // the box. The ASSERT leaves only the handler, so a non-message-box modal is not clicked.
    uitest::WhenModalOpens([this, Button](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      boxTexts.push_back(box->text().toStdString());
      box->button(Button)->click();
    });
  }
  // Saves Form expecting a refusal of Value in Field; what the refusal said.
  template <class F>
  std::string Refused(F* Form, const char* Field, const std::string& Value) {
    // Closing and showing again comes before Set, so nothing the form does on showing can
    // overwrite the bad value.
    Form->close();
    Form->show();
    Set(Form, Field, Value);
    // Exactly one new box is expected per refused save. When none opened, the empty string is
    // returned instead of the previous box's text.
    size_t before = boxTexts.size();
    AnswerNextBox();
    EXPECT_FALSE(Form->Save()) << Field << "=" << Value;
    EXPECT_EQ(boxTexts.size(), before + 1) << Field << "=" << Value;
    return boxTexts.size() > before ? boxTexts.back() : std::string();
  }

  // Scratch node whose files the form reads and writes. Every test starts from its saved state.
  tossnode::Node node;
  tossnode::ArgsEnv args{{}};
  std::unique_ptr<TCfgMainForm> form;
  // Configuration built by Reload; tests that loop reset it before reloading.
  std::unique_ptr<TTossBase> fresh;
  // Filled only by AnswerNextBox handlers, in the order the boxes opened.
  std::vector<std::string> boxTexts;
};

// Indices start at 1 and stop at the first one GetAka cannot fill. Each address is formatted with
// A, for example "2:240/5".
std::vector<std::string> Akas(TCfgBase& Cfg) {
  std::vector<std::string> akas;
  TNetAddr a;
  for (int32_t i = 1; Cfg.GetAka(i, a); ++i) akas.push_back(A(a));
  return akas;
}

// Each menu action is looked up by object name and triggered, and its form must then be visible.
// Each form is closed before the next, so every check sees only the form its own action opened.
TEST_F(SettingsTest, EachMenuEntryShowsItsForm) {
  Open();
  const std::pair<const char*, QWidget*> entries[] = {
      {"Akas1", form->CfgAkaForm},
      {"Flags1", form->cfgflagform},
      {"Aliasnames1", form->CfgAliasForm},
      {"DirectoriesMain1", form->cfgpathform},
      {"Limits1", form->cfgLimitForm},
      {"Compressors1", form->cfgzipform},
      {"Uplinkmanager1", form->chooseuplinkform},
      {"RoutingNetmail1", form->cfgrouteform},
      {"AutoExportSetup1", form->cfgautoexport},
      {"UserdefinedAreaList1", form->cfgflexexform}};
  for (const auto& [action, shown] : entries) {
    auto* item = form->findChild<QAction*>(action);
    ASSERT_NE(item, nullptr) << action;
    item->trigger();
    EXPECT_TRUE(shown->isVisible()) << action;
    shown->close();
  }
}

// Dupe days is typed into the first limit edit, then Escape is pressed. The form must close with
// pellix.ini unchanged and DupeDays not taken from the edit.
TEST_F(SettingsTest, EscapeClosesASettingsFormAsCancelDoes) {
  Open();
  std::string ini = node.Read("pellix.ini");
  TcfgLimitForm* f = form->cfgLimitForm;
  f->show();
  // The form must be the active window for the key to reach it. When nothing has focus, the key
  // goes to the form itself.
  QApplication::setActiveWindow(f);
  ASSERT_TRUE(QTest::qWaitForWindowActive(f));
  f->LimitEdits[0]->SetText("99");
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : f, Qt::Key_Escape);
  EXPECT_FALSE(f->isVisible());
  EXPECT_EQ(node.Read("pellix.ini"), ini);
  EXPECT_NE(form->Cfg->DupeDays, 99);
}

TEST_F(SettingsTest, OwnAddressesAreWhatTheTosserReads) {
  Open();
  form->CfgAkaForm->show();
  EXPECT_EQ(form->CfgAkaForm->akalist->toPlainText().toStdString(), "2:240/1");
  // A repeated address and empty lines add nothing.
  form->CfgAkaForm->akalist->setPlainText("2:240/5\n\n2:240/1\n 1:2/3.4 \n2:240/5");
  form->CfgAkaForm->SaveButton->click();
  EXPECT_FALSE(form->CfgAkaForm->isVisible());
  EXPECT_EQ(Akas(Reload()), (std::vector<std::string>{"2:240/5", "2:240/1", "1:2/3.4"}));
}

TEST_F(SettingsTest, OwnAddressesThatDoNotReadAreRefusedNotDropped) {
  Open();
  form->CfgAkaForm->show();
  // A line that is not an address, an address with no zone, empty text and blank lines. Each must
  // open one box and leave the in-memory list at 2:240/1.
  for (const char* text : {"2:240/1\nnot an address", "2:240/1\n240/9", "", "\n \n"}) {
    form->CfgAkaForm->akalist->setPlainText(text);
    AnswerNextBox();
    EXPECT_FALSE(form->CfgAkaForm->Save()) << text;
    EXPECT_EQ(Akas(*form->Cfg), std::vector<std::string>{"2:240/1"}) << text;
  }
  EXPECT_EQ(boxTexts.size(), 4u);
}

TEST_F(SettingsTest, PathsMailerAndNetmailFolderAreWhatTheTosserReads) {
  Open();
  Tcfgpathform* f = form->cfgpathform;
  f->show();
  EXPECT_EQ(f->PathEdits[0]->Text(), node.Path("work/"));
  // Directories get their "/"; the import and echotoss logs and AREAS.BBS
  // are files and stay as typed.
  const std::set<size_t> files = {4, 5, 15};
  std::vector<std::string> expected;
  // For example, index 2 is typed as ".../p2" and expected back as ".../p2/". The set above
  // decides between the two forms.
  for (size_t i = 0; i < f->PathEdits.size(); ++i) {
    std::string typed = node.Path("p" + std::to_string(i));
    f->PathEdits[i]->SetText(typed);
    expected.push_back(files.count(i) ? typed : typed + "/");
  }
  // A path typed with "\" is stored with "/"; an empty work path is the
  // configuration directory, as the reader takes it.
  f->PathEdits[1]->SetText(node.Path("hudson") + "\\");
  expected[1] = node.Path("hudson/");
  f->PathEdits[0]->SetText("");
  expected[0] = node.Base();
  Set(f, "f_loglevel", "3");
  f->MailerGroup->SetItemIndex(3);   // McMail
  f->MailboxGroup->SetItemIndex(4);  // Maximus 3.0
  f->areasbbsexport->setChecked(true);
  // Typed in lower case; the tosser reads it back as 'J'. Likewise "sent.mail" comes back as
  // "SENT.MAIL".
  Set(f, "nmtyp", "j");
  Set(f, "nmpath", node.Path("netmail/jam"));
  Set(f, "f_defaultzone", "2");
  Set(f, "f_copysentnmarea", "sent.mail");
  f->f_copysentnmflag->setChecked(true);
  // Clicked before saving. After it, the reloaded area-manager sender name is expected to be
  // "Pellix".
  f->findChild<QPushButton*>("SetDefaultButton")->click();
  ASSERT_TRUE(f->Save());

  TTossBase& cfg = Reload();
  // Member pointers in the order of PathEdits, so expected[i] is compared with the field edit i
  // fills. The size check makes an edit without a field, or a field without an edit, fail.
  const std::string TCfgBase::*fields[] = {
      &TCfgBase::WorkPath,     &TCfgBase::HmbPath,    &TCfgBase::EzyMsgBase,
      &TCfgBase::JamLog,       &TCfgBase::ImportLog,  &TCfgBase::EchoTossLog,
      &TCfgBase::LogPath,      &TCfgBase::Inbound,    &TCfgBase::UnsecInbound,
      &TCfgBase::LocalInbound, &TCfgBase::Outbound,   &TCfgBase::TmpInbound,
      &TCfgBase::TmpOutbound,  &TCfgBase::MailerPath, &TCfgBase::SemaphorePath,
      &TCfgBase::AreasBbs,     &TCfgBase::MailBoxPath};
  ASSERT_EQ(std::size(fields), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(cfg.*fields[i], expected[i]) << i;
  EXPECT_EQ(cfg.LogLevel, 3);
  EXPECT_EQ(cfg.Mailer, mtMcMail);
  EXPECT_EQ(cfg.Mailbox, mbxMaximus);
  EXPECT_TRUE(cfg.HasOption(optAutoExportAreasBBS));
  EXPECT_EQ(cfg.NetmailBaseTyp, 'J');
  EXPECT_EQ(cfg.NetmailPath, node.Path("netmail/jam"));
  EXPECT_EQ(cfg.DefaultZone, 2);
  EXPECT_EQ(cfg.SentArea, "SENT.MAIL");
  EXPECT_TRUE(cfg.HasOption(optCopySentNetmail));
  EXPECT_EQ(cfg.AreaMgrMsgFrom, "Pellix");
}

// Each radio index must map to the code in the same place of these arrays. Both arrays end in 0.
TEST_F(SettingsTest, EveryMailerAndMailboxChoiceIsWhatTheTosserReads) {
  // The codes of the radio buttons, in their order on the form.
  const uint16_t mailers[] = {mtBinkley,   mtFrontDoor, mtXenia,        mtMcMail,
                              mtInterMail, mtTMail,     mtTMailBinkley, 0};
  const uint16_t mailboxes[] = {mbxRemoteAccess, mbxProBoard, mbxPB212,  mbxEzycom, mbxMaximus,
                                mbxRA250,        mbxEzy120,   mbxEzy148, mbxPB215,  mbxConcord,
                                mbxTelegard310,  mbxDMS40,    0};
  // Thirteen mailbox choices, with the mailer index wrapping over the eight mailer choices. For
  // example, i = 8 gives m = 0 and i = 12 gives m = 4, so every mailer is also saved once. Each
  // round builds a new form and drops the previous reload.
  for (size_t i = 0; i < std::size(mailboxes); ++i) {
    SCOPED_TRACE(i);
    size_t m = i % std::size(mailers);
    Open();
    form->cfgpathform->show();
    form->cfgpathform->MailerGroup->SetItemIndex(static_cast<int>(m));
    form->cfgpathform->MailboxGroup->SetItemIndex(static_cast<int>(i));
    ASSERT_TRUE(form->cfgpathform->Save());
    TTossBase& cfg = Reload();
    EXPECT_EQ(cfg.Mailer, mailers[m]);
    EXPECT_EQ(cfg.Mailbox, mailboxes[i]);
    fresh.reset();
  }
}

TEST_F(SettingsTest, PathFormRefusesWhatPellixIniCannotHold) {
  Open();
  Tcfgpathform* f = form->cfgpathform;
  std::string ini = node.Read("pellix.ini");
  // A 61-character sent-mail area, a 61-character sender name, a non-numeric log level, zone
  // 65536, two netmail type letters, and a 256-character path.
  const std::pair<const char*, std::string> cases[] = {{"f_copysentnmarea", std::string(61, 'A')},
                                                       {"f_areamgr_fromname", std::string(61, 'n')},
                                                       {"f_loglevel", "loud"},
                                                       {"f_defaultzone", "65536"},
                                                       {"nmtyp", "JS"},
                                                       {"secin", "/" + std::string(255, 'i')}};
  for (const auto& [field, value] : cases) Refused(f, field, value);
  // Besides the file staying as it was, the in-memory sent area must not take the refused 61
  // letters.
  EXPECT_EQ(node.Read("pellix.ini"), ini);
  EXPECT_EQ(form->Cfg->SentArea, "");
}

TEST_F(SettingsTest, AliasesAreWhatTheTosserReads) {
  Open();
  TCfgAliasForm* f = form->CfgAliasForm;
  f->show();
  // SetCell and Cell take the column first and then the row. Column 0 holds the name and column 1
  // the area, and rows 2 and 4 stay empty.
  ui::TStringGrid* grid = f->Aliastable;
  EXPECT_EQ(grid->RowCount(), 100);
  grid->SetCell(0, 1, "John Doe");
  // Typed in lower case, yet read back as the message area's tag.
  grid->SetCell(1, 1, "pellix.msg");
  grid->SetCell(0, 3, "Sysop");
  // An area that does not exist is reported; the alias stays, without it.
  grid->SetCell(0, 5, "Lost Soul");
  grid->SetCell(1, 5, "NO.SUCH.AREA");
  // The area manager, opened by a double click, fills in the area.
  grid->SetRow(3);
  // Row 0 of the chooser is skipped. Return picks the row whose first cell is the JAM area's tag.
  uitest::WhenModalOpens([](QWidget* chooser) {
    auto* areas = chooser->findChild<ui::TStringGrid*>("StringGrid1");
    for (int r = 1; r < areas->RowCount(); ++r)
      if (areas->Cell(0, r) == tossnode::kJamArea) areas->SetRow(r);
    QTest::keyClick(areas, Qt::Key_Return);
  });
  grid->OnDblClick();
  EXPECT_EQ(grid->Cell(1, 3), tossnode::kJamArea);
  ASSERT_TRUE(f->Save());
  // The unknown tag goes to the log window, not to a box, so the save still succeeds.
  EXPECT_NE(form->cfglogwin->toPlainText().toStdString().find("NO.SUCH.AREA"), std::string::npos);

  TTossBase& cfg = Reload();
  // The aliases are read by a separate call on the fresh configuration. Empty grid rows give no
  // alias, hence three.
  cfg.ReadAliasCfg();
  ASSERT_EQ(cfg.AliasCount(), 3);
  std::string tag;
  const std::pair<const char*, const char*> expected[] = {
      {"JOHN DOE", tossnode::kMsgArea}, {"SYSOP", tossnode::kJamArea}, {"LOST SOUL", ""}};
  for (const auto& [name, area] : expected) {
    // Only the tag is checked. Lost Soul, saved without its unknown area, must give an empty tag.
    cfg.FindAlias(name, tag);
    EXPECT_EQ(tag, area) << name;
  }
}

TEST_F(SettingsTest, AliasNamesTheFileCannotHoldAreRefused) {
  node.Write("plxalias.cfg", "KEEP ME, PELLIX.JAM\n");
  Open();
  TCfgAliasForm* f = form->CfgAliasForm;
  // A two-letter name, one with a comma, and one with semicolons. Each replaces the previous one
  // in the same cell, so each save sees only the current name. The refusal must quote the name.
  for (const char* name : {"AB", "Doe, John", "A;B;C"}) {
    f->show();
    f->Aliastable->SetCell(0, 2, name);
    AnswerNextBox();
    EXPECT_FALSE(f->Save()) << name;
    EXPECT_NE(boxTexts.back().find(name), std::string::npos) << boxTexts.back();
  }
  // The refused saves leave the file as written before Open, and the one alias read from it stays
  // in memory.
  EXPECT_EQ(node.Read("plxalias.cfg"), "KEEP ME, PELLIX.JAM\n");
  EXPECT_EQ(form->Cfg->AliasCount(), 1);
}

TEST_F(SettingsTest, RoutingFileIsWrittenWithABackupAndTakenAtOnce) {
  node.Write("plxroute.cfg", "2:240/4 3:*\n");
  Open();
  Tcfgrouteform* f = form->cfgrouteform;
  // The route from the starting file is in effect before the editor is opened.
  EXPECT_NE(form->RouteText("3:1/1").find("To 2:240/4"), std::string::npos);
  f->show();
  // The editor shows the file without its last newline; saving adds it back.
  EXPECT_EQ(f->editor->toPlainText().toStdString(), "2:240/4 3:*");
  f->editor->setPlainText("; routes\n2:240/3 3:* 4:*");
  ASSERT_TRUE(f->Save());
  EXPECT_EQ(node.Read("plxroute.cfg"), "; routes\n2:240/3 3:* 4:*\n");
  EXPECT_EQ(node.Read("plxroute.bak"), "2:240/4 3:*\n");
  // The routing test and the tosser both route by the new file.
  EXPECT_EQ(form->RouteText("3:1/1"), "Route Msgs for 3:1/1\nTo 2:240/3");
  // Zone 4 is routed only by the new "4:*", so reaching the expected link shows the fresh
  // configuration reads the saved file. The fields are zone, net, node, point, as in 3:1/1 below.
  TLinkRec* via = Reload().RouteNetmail(TNetAddr{4, 1, 1, 0});
  ASSERT_NE(via, nullptr);
  EXPECT_EQ(via->Addr, tossnode::kDown3);
}

TEST_F(SettingsTest, RoutingLineLongerThanTheRouterReadsIsRefused) {
  node.Write("plxroute.cfg", "2:240/4 3:*\n");
  Open();
  form->cfgrouteform->show();
  // "2:240/3 " plus 248 digits plus ":*" makes a 258-character line.
  form->cfgrouteform->editor->setPlainText(
      QString::fromStdString("2:240/3 " + std::string(248, '4') + ":*"));
  AnswerNextBox();
  EXPECT_FALSE(form->cfgrouteform->Save());
  EXPECT_EQ(node.Read("plxroute.cfg"), "2:240/4 3:*\n");
}

TEST_F(SettingsTest, LimitsAreWhatTheTosserReads) {
  Open();
  TcfgLimitForm* f = form->cfgLimitForm;
  f->show();
  // In the order of the form: dupe days, CRC count, CRC age, run time, hold
  // days, message, packet and archive size, disk space, open files.
  const int64_t values[] = {30, 5000, 60, 45, 7, 200000, 100000, 64000, 200000000, 13};
  // Ten edits in the order of the values; a count mismatch stops before any are filled.
  ASSERT_EQ(f->LimitEdits.size(), std::size(values));
  for (size_t i = 0; i < std::size(values); ++i)
    f->LimitEdits[i]->SetText(std::to_string(values[i]));
  ASSERT_TRUE(f->Save());
  TTossBase& cfg = Reload();
  const int64_t read[] = {
      cfg.DupeDays,   cfg.DupeMaxSaveMsgs, cfg.DupeMaxSaveDays, cfg.MaxTime,      cfg.HoldDays,
      cfg.MaxMsgSize, cfg.MaxPktSize,      cfg.MaxZipSize,      cfg.MinDiskSpace, cfg.MaxFilesOpen};
  for (size_t i = 0; i < std::size(values); ++i) EXPECT_EQ(read[i], values[i]) << i;
}

TEST_F(SettingsTest, LimitsTheReaderWouldChangeAreRefused) {
  Open();
  TcfgLimitForm* f = form->cfgLimitForm;
  std::string ini = node.Read("pellix.ini");
  // The test above saves 100000, 64000, 200000000 and 13 for packet size, archive size, disk space
  // and open files. Here 50000, 1000, 200000001 and 12 are refused, along with 65536, -1, one past
  // the largest 32-bit signed value, and a word.
  const std::pair<const char*, const char*> cases[] = {
      {"f_maxpktsize", "50000"},      {"f_maxarchivesize", "1000"}, {"f_mindiskfree", "200000001"},
      {"f_maxfilesopen", "12"},       {"f_dupeage", "65536"},       {"f_dupeCRCcount", "-1"},
      {"f_maxmsgsize", "2147483648"}, {"f_maxruntime", "soon"}};
  for (const auto& [field, value] : cases) Refused(f, field, value);
  EXPECT_EQ(node.Read("pellix.ini"), ini);
}

TEST_F(SettingsTest, PackerCommandsOfEveryArchiverAreWhatTheTosserReads) {
  Open();
  Tcfgzipform* f = form->cfgzipform;
  f->show();
  const std::pair<const char*, TArcType> archivers[] = {
      {"zip", atZip}, {"arj", atArj}, {"arc", atArc}, {"lha", atLha}, {"rar", atRar},
      {"sqz", atSqz}, {"uc2", atUc2}, {"hyp", atHyp}, {"zoo", atZoo}};
  // Object names join the table letter, the field and the archiver, for example "wextract_zip" or
  // "dlistchr_arj". Every command carries its own table and archiver, so a swap between tables
  // shows.
  for (char table : {'w', 'd'}) {
    for (const auto& [name, type] : archivers) {
      std::string suffix = std::string(1, table) + name;
      Set(f, (std::string(1, table) + "extract_" + name).c_str(), "/bin/x-" + suffix + " %a %p");
      Set(f, (std::string(1, table) + "pack_" + name).c_str(), "/bin/a-" + suffix + " %a %f");
      Set(f, (std::string(1, table) + "listchr_" + name).c_str(), "@" + suffix);
    }
  }
  Set(f, "wpackerdir", "/opt/win");
  // The Windows folder is typed without a trailing "/" and read back with one. The DOS folder
  // already has it and must not get a second.
  Set(f, "dpackerdir", "/opt/dos/");
  ASSERT_TRUE(f->Save());
  TTossBase& cfg = Reload();
  EXPECT_EQ(cfg.WinPackerPath, "/opt/win/");
  EXPECT_EQ(cfg.PackerPath, "/opt/dos/");
  for (const auto& [name, type] : archivers) {
    for (const auto& [table, packers] :
         {std::pair{'w', &cfg.WinPackers}, std::pair{'d', &cfg.DosPackers}}) {
      std::string suffix = std::string(1, table) + name;
      // The packer tables are indexed by archiver code less one.
      const TPackerRec& p = (*packers)[type - 1];
      EXPECT_EQ(p.Extract, "/bin/x-" + suffix + " %a %p");
      EXPECT_EQ(p.Add, "/bin/a-" + suffix + " %a %f");
      EXPECT_EQ(p.ListSign, "@" + suffix);
    }
  }
}

TEST_F(SettingsTest, PackerListCharactersOverEightAreRefused) {
  Open();
  // Nine characters, one over eight. The box names the archiver in upper case, and no packer file
  // is created.
  std::string text = Refused(form->cfgzipform, "dlistchr_arj", "123456789");
  EXPECT_NE(text.find("ARJ"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(node.Path("plxzip.ini")));
}

TEST_F(SettingsTest, FlagsAreWhatTheTosserReads) {
  // 0x555555 sets bits 0, 2, ..., 22, and 0x2AAAAA sets bits 1, 3, ..., 21. Together they put each
  // of the 23 boxes in both states. Options must equal the pattern, so no other bit may be set.
  for (uint32_t pattern : {0x555555u, 0x2AAAAAu}) {
    SCOPED_TRACE(pattern);
    // The previous round saved its flags, so the node's files are written again before each round.
    node.Save();
    Open();
    Tcfgflagform* f = form->cfgflagform;
    f->show();
    ASSERT_EQ(f->FlagBox->Count(), 23);
    for (int i = 0; i < 23; ++i) f->FlagBox->SetChecked(i, pattern & (1u << i));
    ASSERT_TRUE(f->Save());
    EXPECT_EQ(Reload().Options, pattern);
    fresh.reset();
  }
}

TEST_F(SettingsTest, AutoExportSwitchesAndNamesAreWhatTheTosserReads) {
  // The AreasBBS export starts switched on, so the first check box must show it.
  node.IniExtra = "[PLXFLAGS]\nAutoExportAreasBBS=1\n";
  node.Save();
  Open();
  // Set after Open but before the form is shown, so the name checked just below comes from the
  // in-memory configuration.
  form->Cfg->AreasBbs = "/old/areas.bbs";
  Tcfgautoexport* f = form->cfgautoexport;
  f->show();
  EXPECT_TRUE(f->Checks[0]->isChecked());
  EXPECT_EQ(f->Names[0]->Text(), "/old/areas.bbs");
  // Unchecked here, the switch of the path form is off as well.
  const bool on[] = {false, true, true, false};
  const char* names[] = {"/bbs/areas.bbs", "/ed/timed.cfg", "/ed/golded.cfg", "/sq/squish.cfg"};
  for (int i = 0; i < 4; ++i) {
    f->Checks[i]->setChecked(on[i]);
    f->Names[i]->SetText(names[i]);
  }
  ASSERT_TRUE(f->Save());
  form->cfgpathform->show();
  EXPECT_FALSE(form->cfgpathform->areasbbsexport->isChecked());
  TTossBase& cfg = Reload();
  const uint32_t bits[] = {optAutoExportAreasBBS, optAutoExportTimEdCfg, optAutoExportGoldEdCfg,
                           optAutoExportSquishCfg};
  const std::string* files[] = {&cfg.AreasBbs, &cfg.TimEdCfg, &cfg.GoldEdCfg, &cfg.SquishCfg};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(cfg.HasOption(bits[i]), on[i]) << i;
    EXPECT_EQ(*files[i], names[i]) << i;
  }
}

TEST_F(SettingsTest, AutoExportsChosenRunWhenTheAreaListIsSaved) {
  Open();
  Tcfgautoexport* f = form->cfgautoexport;
  f->show();
  const bool on[] = {true, false, false, true};
  const char* files[] = {"areas.bbs", "timed.cfg", "golded.cfg", "squish.cfg"};
  for (int i = 0; i < 4; ++i) {
    f->Checks[i]->setChecked(on[i]);
    f->Names[i]->SetText(node.Path(files[i]));
  }
  ASSERT_TRUE(f->Save());
  // Marking the area list modified makes the save write it and run the chosen exports. An
  // unchecked export must leave no file, and a checked one must list the Squish area.
  form->Cfg->AreaList->Modified = 1;
  ASSERT_TRUE(SaveWithMessage(form.get()));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(node.Exists(files[i]), on[i]) << files[i];
    if (on[i]) {
      EXPECT_NE(node.Read(files[i]).find(tossnode::kSquishArea), std::string::npos) << files[i];
    }
  }
}

TEST_F(SettingsTest, AreaListByTemplateIsExportedAndKept) {
  const char kTemplate[] = "[NAME               ] ; [DESC ]";
  Open();
  Tcfgflexexform* f = form->cfgflexexform;
  f->show();
  std::string list = node.Path("arealist.txt");
  for (const auto& [name, text] :
       {std::pair{"f_name", std::string("My areas")}, std::pair{"f_filename", list},
        std::pair{"f_template", std::string(kTemplate)}}) {
    // Each edit is cleared, then filled by simulated typing instead of SetText.
    auto* edit = f->findChild<ui::TEdit*>(name);
    edit->clear();
    uitest::Type(edit, QString::fromStdString(text));
  }
  // The save button both writes the list file and stores the three values that the reload checks.
  f->SaveButton->click();
  std::string written = node.Read("arealist.txt");
  EXPECT_NE(written.find(tossnode::kJamArea), std::string::npos) << written;
  TTossBase& cfg = Reload();
  EXPECT_EQ(cfg.ExportName, "My areas");
  EXPECT_EQ(cfg.ExportFileName, list);
  EXPECT_EQ(cfg.ExportTemplate, kTemplate);
}

TEST_F(SettingsTest, SettingsAreNotWrittenWhileAnotherProgramHoldsTheLock) {
  // Acquiring the lock fails and releasing it succeeds. The save must stop before writing, keep
  // the form open, and give one box naming the busy file.
  struct BusyCfg : TTossBase {
    BusyCfg() : TTossBase(cmConfigProgram) {}
    bool BusyLock(bool Acquire) override { return !Acquire; }
  };
  Open(new BusyCfg);
  std::string ini = node.Read("pellix.ini");
  form->cfgLimitForm->show();
  Set(form->cfgLimitForm, "f_maxruntime", "30");
  AnswerNextBox();
  EXPECT_FALSE(form->cfgLimitForm->Save());
  EXPECT_TRUE(form->cfgLimitForm->isVisible());
  EXPECT_EQ(node.Read("pellix.ini"), ini);
  ASSERT_EQ(boxTexts.size(), 1u);
  EXPECT_NE(boxTexts[0].find("pellix.bsy"), std::string::npos) << boxTexts[0];
}

// ---- uplinks ----

TEST_F(SettingsTest, NewUplinkIsWhatTheTosserReads) {
  // A group file with a single group, so the group list of the editor has exactly one entry.
  node.Write("plxgroup.ini", "[Group1]\nTag=A\nDesc=Fido\n");
  Open();
  Tchooseuplinkform* manager = form->chooseuplinkform;
  TUplinkEditor* ed = form->UplinkEditor;
  manager->show();
  // Insert in the manager's grid opens the editor on a new uplink whose address and zone are zero.
  QTest::keyClick(manager->StringGrid1, Qt::Key_Insert);
  ASSERT_TRUE(ed->isVisible());
  EXPECT_EQ(ed->f_aka->Text(), "0:0/0");
  EXPECT_EQ(ed->f_zone->Text(), "0");
  Set(ed, "f_zone", "2");
  Set(ed, "f_aka", "2:240/2");
  ed->f_group->showPopup();
  EXPECT_EQ(ed->f_group->count(), 1);
  ed->f_group->hidePopup();
  Set(ed, "f_group", "a");
  Set(ed, "f_areamgr", "AreaFix");
  // The file dialog starts on the file named and gives back the one chosen.
  node.Write("fidonet.na", "FIDO.ECHO\n");
  Set(ed, "f_arealist", node.Path("fidonet.na"));
  uitest::WhenModalOpens([this](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->selectedFiles().value(0).toStdString(), node.Path("fidonet.na"));
    dialog->selectFile(QString::fromStdString(node.Path("other.na")));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  // Written before the button is clicked, so the file chosen in the dialog exists.
  node.Write("other.na", "");
  ed->Button3->click();
  EXPECT_EQ(ed->f_arealist->Text(), node.Path("other.na"));
  // Set back to the first list, so the saved uplink keeps fidonet.na and not the one the dialog
  // chose.
  Set(ed, "f_arealist", node.Path("fidonet.na"));
  const char* numbers[] = {"f_readlevel", "f_writelevel", "f_maxmsg", "f_minmsg", "f_daysold"};
  // The five numbers become 10, 20, 30, 40 and 50.
  for (int i = 0; i < 5; ++i) Set(ed, numbers[i], std::to_string(10 * (i + 1)));
  ed->findChild<QPushButton*>("Button1")->click();
  EXPECT_FALSE(ed->isVisible());
  // Row 1 of the grid is the first uplink: column 1 holds its address and column 3 its manager.
  EXPECT_EQ(manager->StringGrid1->Cell(1, 1), "2:240/2");
  EXPECT_EQ(manager->StringGrid1->Cell(3, 1), "AreaFix");

  TTossBase& cfg = Reload();
  ASSERT_EQ(cfg.UplinkList->Count(), 1);
  auto* u = static_cast<TUplinkRec*>(cfg.UplinkList->At(0));
  EXPECT_EQ(u->Zone, 2);
  EXPECT_EQ(u->Addr, tossnode::kUplink);
  EXPECT_EQ(u->Group, 'a');  // as typed: group letters have case
  EXPECT_EQ(u->Mgr, "AreaFix");
  EXPECT_EQ(u->EchoListFile, node.Path("fidonet.na"));
  const uint16_t read[] = {u->ReadLevel, u->WriteLevel, u->AreaMaxMsgs, u->AreaMinMsgs,
                           u->AreaDaysOld};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(read[i], 10 * (i + 1)) << numbers[i];
}

// Two uplinks: 2:240/2 with AreaMgr and 3:1/1 with AreaFix.
const char kTwoUplinks[] =
    "[UpLink1]\nZONE=2\nAKA=2:240/2\nGROUP=A\nMGR=AreaMgr\nECHOLISTFILE=/na/two.na\n"
    "[UpLink2]\nZONE=3\nAKA=3:1/1\nGROUP=B\nMGR=AreaFix\nECHOLISTFILE=/na/three.na\n";

TEST_F(SettingsTest, UplinkEditorRefusesWhatTheUplinkCannotHold) {
  node.Write("plxuplnk.ini", kTwoUplinks);
  Open();
  TUplinkEditor* ed = form->UplinkEditor;
  auto* first = static_cast<TUplinkRec*>(form->Cfg->UplinkList->At(0));
  // Zone 0 or empty, an unreadable address, a 21-character manager, two group letters, 70000
  // (which does not fit the uint16_t levels) and a negative age.
  const std::pair<const char*, std::string> cases[] = {
      {"f_zone", "0"},         {"f_zone", ""},
      {"f_aka", "no address"}, {"f_areamgr", std::string(21, 'M')},
      {"f_group", "AB"},       {"f_readlevel", "70000"},
      {"f_daysold", "-1"}};
  for (const auto& [field, value] : cases) {
    // Each case reloads the editor from the first uplink, so only the one bad field differs. The
    // record must keep its zone and manager.
    ed->SetUplink(first);
    ed->DataToScreen();
    Set(ed, field, value);
    AnswerNextBox();
    EXPECT_FALSE(ed->ScreenToData()) << field << "=" << value;
    EXPECT_EQ(first->Zone, 2);
    EXPECT_EQ(first->Mgr, "AreaMgr");
  }
  EXPECT_EQ(boxTexts.size(), std::size(cases));
  // Nothing saves the uplinks here, so the file stays as written.
  EXPECT_EQ(node.Read("plxuplnk.ini"), kTwoUplinks);
}

// Deletes the uplink of the first row of the manager, answering the question
// with Button.
void DeleteFirstUplink(Tchooseuplinkform* Manager, QMessageBox::StandardButton Button) {
  // Row 0 of the grid is not an uplink; row 1 is the first one. The question's text must match
  // exactly.
  Manager->show();
  Manager->StringGrid1->SetRow(1);
  uitest::WhenModalOpens([Button](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), "Delete Uplink ?");
    box->button(Button)->click();
  });
  QTest::keyClick(Manager->StringGrid1, Qt::Key_Delete);
}

TEST_F(SettingsTest, DeletedUplinkIsGoneOnlyWhenSaved) {
  node.Write("plxuplnk.ini", kTwoUplinks);
  Open();
  Tchooseuplinkform* manager = form->chooseuplinkform;
  // Answering No keeps both uplinks. Yes removes the first from memory only, leaving 3:1/1 in row
  // 1.
  DeleteFirstUplink(manager, QMessageBox::No);
  EXPECT_EQ(form->Cfg->UplinkList->Count(), 2);
  DeleteFirstUplink(manager, QMessageBox::Yes);
  ASSERT_EQ(form->Cfg->UplinkList->Count(), 1);
  EXPECT_EQ(manager->StringGrid1->Cell(1, 1), "3:1/1");
  // Left without saving: the file is as it was.
  QTest::keyClick(manager->StringGrid1, Qt::Key_Escape);
  EXPECT_FALSE(manager->isVisible());
  EXPECT_EQ(node.Read("plxuplnk.ini"), kTwoUplinks);
  manager->show();
  ASSERT_TRUE(manager->SaveUplinks());
  TTossBase& cfg = Reload();
  ASSERT_EQ(cfg.UplinkList->Count(), 1);
  EXPECT_EQ(static_cast<TUplinkRec*>(cfg.UplinkList->At(0))->Addr, (TNetAddr{3, 1, 1, 0}));
}

// The uplinks are written by the uplink manager's "&Save" alone: a deletion
// not saved is lost when the program ends, without a question.
TEST_F(SettingsTest, AnUplinkDeletionNotSavedIsLostOnClosing) {
  node.Write("plxuplnk.ini", kTwoUplinks);
  Open();
  DeleteFirstUplink(form->chooseuplinkform, QMessageBox::Yes);
  // The count is taken after the deletion's question. Closing the main form must add no box, leave
  // the file unchanged, and a reload still finds both uplinks.
  const size_t asked = boxTexts.size();
  form->close();
  EXPECT_EQ(boxTexts.size(), asked);
  EXPECT_EQ(node.Read("plxuplnk.ini"), kTwoUplinks);
  EXPECT_EQ(Reload().UplinkList->Count(), 2);
}

}  // namespace
