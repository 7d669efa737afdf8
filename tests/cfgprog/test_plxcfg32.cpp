// The configuration program on a scratch node: what its forms change is what
// the tosser reads afterwards.
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include <QAction>
#include <QMessageBox>
#include <QPushButton>

#include "cfgprog/area_editor.h"
#include "cfgprog/area_manager.h"
#include "cfgprog/config_save.h"
#include "cfgprog/group_editor.h"
#include "cfgprog/link_editor.h"
#include "cfgprog/link_manager.h"
#include "cfgprog/main_window.h"
#include "cfgprog/settings_akas.h"
#include "cfgprog/settings_aliases.h"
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
#include "config/language.h"
#include "config/links.h"
#include "support/file_helpers.h"
#include "support/ini_file.h"
#include "tests/toss/tossnode.h"
#include "tests/ui/uitest.h"
#include "toss/actions.h"
#include "toss/tosser.h"
#include "ui/check_list_box.h"
#include "ui/controls.h"
#include "ui/memo.h"
#include "ui/string_grid.h"

namespace {

using tossnode::A;

constexpr TNetAddr kNewLink{2, 240, 7, 0};

// Fixture for every test here. SetUp saves a fresh scratch node, Open builds the main window on
// it, and boxTexts collects the text of each message box that AnswerNextBox answers, in the order
// they open. Tests that change node.Links or node.IniExtra call node.Save again before Open, so
// the window reads the changed files.
class CfgProgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application object is set up before any form is built.
    uitest::App();
    node.Save();
  }
  // The main window on the node, its configuration built in configuration mode.
  void Open(TTossBase* Cfg = nullptr) {
    // Cfg goes to the form as given. Tests pass a fresh LockWatchingCfg here to watch the busy
    // lock.
    form = std::make_unique<TCfgMainForm>(Cfg);
    // An ASSERT in a helper only leaves Open, not the calling test, so a failure here is followed
    // by the test's own steps.
    ASSERT_NE(form->Cfg, nullptr);
    ASSERT_NE(form->Cfg->LinkList, nullptr);
  }
  template <class W>
  W* Child(QWidget* Form, const char* Name) {
    return uitest::Child<W>(*Form, Name);
  }
  void SetText(QWidget* Form, const char* Name, const std::string& Text) {
    // An edit is tried first, then a combo box with that object name. A name that is neither
    // records a failure and the test goes on.
    if (auto* edit = Form->findChild<ui::TEdit*>(Name)) return edit->SetText(Text);
    if (auto* box = Form->findChild<ui::TComboBox*>(Name)) return box->SetText(Text);
    ADD_FAILURE() << Name;
  }
  // Selects the row whose first cell is Text.
  static void SelectRow(ui::TStringGrid* Grid, const std::string& Text) {
    // The search starts below the fixed header rows, and the first matching row wins. The current
    // row set here is the one that a following Delete1Click or key press acts on.
    for (int r = Grid->FixedRows(); r < Grid->RowCount(); ++r)
      if (Grid->Cell(0, r) == Text) return Grid->SetRow(r);
    ADD_FAILURE() << "no row " << Text;
  }
  // Both lookups return nullptr when nothing matches, which several tests assert on, for example
  // after a deletion.
  TAreaRec* Area(const std::string& Tag) { return form->Cfg->FindAreaByTag(Tag); }
  TLinkRec* Link(const TNetAddr& Addr) { return form->Cfg->LinkList->FindByAddr(Addr); }
  // Answers the next message box with Button, keeping its text.
  void AnswerNextBox(QMessageBox::StandardButton Button) {
    // The callback must be registered before the call that opens the box, because the box runs
    // modally and blocks that call.
    uitest::WhenModalOpens([this, Button](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      // The text is kept before clicking so that tests can check which question or refusal was
      // shown.
      boxTexts.push_back(box->text().toStdString());
      if (QAbstractButton* b = box->button(Button)) return b->click();
      ADD_FAILURE() << "no such button: " << boxTexts.back();
      // When the box lacks the wanted button, rejecting it still ends its modal loop, so the test
      // can carry on instead of waiting.
      box->reject();
    });
  }
  // Adds a link through the link manager and its editor.
  void AddLink(const TNetAddr& Addr, const std::string& Pwd) {
    // Insert1Click opens the link editor on a new record. The fields are then filled by object
    // name, and SaveButton stores the record in the configuration's link list.
    form->cfgchooselinkform->Insert1Click();
    Tlinkeditor* ed = form->linkeditor;
    SetText(ed, "f_aka", A(Addr));
    SetText(ed, "f_sysop", "New Sysop");
    SetText(ed, "f_ownaka", A(tossnode::kOwn));
    SetText(ed, "f_pktpwd", Pwd);
    SetText(ed, "f_group", "A");
    SetText(ed, "f_level", "10");
    // Checks the entry at index 1 of the editor's flag list.
    Child<ui::TCheckListBox>(ed, "FlagListBox")->SetChecked(1, true);
    Child<QPushButton>(ed, "SaveButton")->click();
  }

  // Scratch node: its files are what the program reads and writes, and what node.Run tosses
  // against.
  tossnode::Node node;
  tossnode::ArgsEnv args{{}};
  std::unique_ptr<TCfgMainForm> form;
  // Filled only by AnswerNextBox and by the callback in the area deletion test, one entry per box.
  std::vector<std::string> boxTexts;
};

// The stored form of every link and area, in list order.
std::vector<std::string> StoredForms(TCfgBase& Cfg) {
  // Links come first, then areas, each in list order. Comparing two such vectors checks both
  // content and order, for example the program's lists against the tosser's or against a second
  // opening.
  std::vector<std::string> forms;
  for (int32_t i = 0; i < Cfg.LinkList->Count(); ++i)
    forms.push_back(Cfg.LinkList->LinkAt(i)->Encode());
  for (int32_t i = 0; i < Cfg.AreaList->Count(); ++i)
    forms.push_back(Cfg.AreaList->AreaAt(i)->StoredForm());
  return forms;
}

// One new area of each base kind the tosser stores into, and one passing
// mail through; the *.MSG and HTML folders and the Hudson and Ezycom bases
// are made by the sysop beforehand.
struct NewArea {
  const char* tag;
  char baseTyp;
  // An empty string makes basePath use areas/<tag in lower case>, e.g. NEW.JAM gives
  // areas/new.jam.
  const char* dir;  // below the node; "" for a base name
  // Typed into f_nr and passed to OpenMsgBase. In the table it is nonzero only for the 'H' and 'E'
  // entries.
  uint16_t nr;
};
// Eight areas, one per base letter. The 'P' entry gets no path and no base is opened for it after
// tossing.
constexpr NewArea kNewAreas[] = {{"NEW.JAM", 'J', "", 0},          {"NEW.SQUISH", 'S', "", 0},
                                 {"NEW.MSG", 'N', "newmsg/", 0},   {"NEW.HUDSON", 'H', "hmb/", 7},
                                 {"NEW.EZYCOM", 'E', "ezy/", 12},  {"NEW.HDRDAT", 'R', "", 0},
                                 {"NEW.HTML", 'L', "newhtml/", 0}, {"NEW.PASS", 'P', "", 0}};

TEST_F(CfgProgTest, NewLinkAndAreaAreWhatTheTosserReads) {
  // The uplink packs routed netmail into its packets.
  node.Links[0].Extra += "PackNetmail=1\n";
  node.Save();
  Open();
  // The password is typed in lower case. The check below expects it stored in upper case, and the
  // packet later carries that upper-case form.
  AddLink(kNewLink, "newpwd");
  ASSERT_NE(Link(kNewLink), nullptr);
  EXPECT_EQ(Link(kNewLink)->PktPwd, "NEWPWD");

  // Group N must exist before the areas below are saved with f_group set to N.
  form->cfgchoosegroupform->Insert1Click();
  SetText(form->GroupEditor, "f_tag", "N");
  SetText(form->GroupEditor, "f_desc", "New areas");
  Child<QPushButton>(form->GroupEditor, "SaveButton")->click();

  // The Hudson and Ezycom bases, the dupe age and a route, in their settings forms.
  form->cfgpathform->show();
  // The Hudson and Ezycom paths are set before those areas are made. The tosser reads them back as
  // HmbPath and EzyMsgBase.
  SetText(form->cfgpathform, "hmbpath", node.Path("hmb/"));
  SetText(form->cfgpathform, "ezypath", node.Path("ezy/"));
  ASSERT_TRUE(form->cfgpathform->Save());
  form->cfgLimitForm->show();
  SetText(form->cfgLimitForm, "f_dupeage", "10");
  ASSERT_TRUE(form->cfgLimitForm->Save());
  form->cfgrouteform->show();
  form->cfgrouteform->editor->SetLines(
      {"; the net behind the uplink", A(tossnode::kUplink) + " 2:299/*"});
  ASSERT_TRUE(form->cfgrouteform->Save());

  // f_path and the later OpenMsgBase both use this, so the tosser's base and the one read back are
  // the same path.
  auto basePath = [&](const NewArea& a) {
    return *a.dir ? node.Path(a.dir) : node.Path("areas/" + StLocase(a.tag));
  };
  for (const NewArea& a : kNewAreas) {
    SCOPED_TRACE(a.tag);
    // Only kinds with a folder of their own get one created, matching the note above the table
    // that the sysop makes these beforehand.
    if (*a.dir) std::filesystem::create_directories(node.Path(a.dir));
    form->cfgchooseareaform->Insert1Click();
    TAreaeditor* ed = form->Areaeditor;
    SetText(ed, "f_AreaTag", StLocase(a.tag));
    SetText(ed, "f_path", a.baseTyp == 'P' ? "" : basePath(a));
    SetText(ed, "f_basetyp", std::string(1, a.baseTyp));
    SetText(ed, "f_nr", std::to_string(a.nr));
    SetText(ed, "f_typ", "E");
    SetText(ed, "f_group", "N");
    SetText(ed, "f_ownaka", A(tossnode::kOwn));
    // InsertLink opens the chooser modally, so the callback that picks the row and presses Enter
    // is armed before each call. kNewLink is inserted first, and the check below expects it to
    // stay at index 0.
    for (const TNetAddr& l : {kNewLink, tossnode::kDown3}) {
      uitest::WhenModalOpens([&](QWidget* chooser) {
        auto* grid = Child<ui::TStringGrid>(chooser, "StringGrid1");
        SelectRow(grid, A(l));
        QTest::keyClick(grid, Qt::Key_Return);
      });
      ed->InsertLink();
    }
    Child<QPushButton>(ed, "SaveButton")->click();
    TAreaRec* area = Area(a.tag);
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->Links->Count(), 2);
    EXPECT_EQ(area->Links->LinkAt(0), Link(kNewLink));
  }
  // Snapshot taken before closing, compared later with what a fresh tosser configuration stores.
  std::vector<std::string> held = StoredForms(*form->Cfg);

  // Closing writes the changed lists without a question.
  form->close();
  // No box may have been shown: closing writes the changed lists without asking.
  EXPECT_TRUE(boxTexts.empty());
  form.reset();
  // Zero-initialised so st_mode is defined before stat fills it.
  struct stat st {};
  ASSERT_EQ(stat(node.Path("plxlink.ini").c_str(), &st), 0);
  // Only the permission bits are compared: owner read and write, nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The tosser's configuration, built as plx32 builds it, holds what was set.
  {
    TTossActions fresh(0);
    ASSERT_EQ(fresh.Status, csOk);
    EXPECT_EQ(StoredForms(fresh), held);
    // Search takes the group letter by pointer and puts the found position in index.
    char tag = 'N';
    int32_t index = 0;
    ASSERT_TRUE(fresh.GroupList->Search(&tag, index));
    EXPECT_EQ(static_cast<TGroupRec*>(fresh.GroupList->At(index))->Desc.Get(), "New areas");
    EXPECT_EQ(fresh.DupeDays, 10);
    EXPECT_EQ(fresh.HmbPath, node.Path("hmb/"));
    EXPECT_EQ(fresh.EzyMsgBase, node.Path("ezy/"));
    TLinkRec* via = fresh.RouteNetmail(TNetAddr{2, 299, 1, 0});
    ASSERT_NE(via, nullptr);
    EXPECT_EQ(via->Addr, tossnode::kUplink);
  }

  // A packet of the new link: a message for each new area, one older than
  // the dupe age, and netmail for the routed net.
  std::vector<std::unique_ptr<TMemMsg>> msgs;
  for (const NewArea& a : kNewAreas)
    msgs.push_back(tossnode::Echo(a.tag, std::string("for ") + a.tag, kNewLink));
  msgs.push_back(tossnode::Echo("NEW.JAM", "too old", kNewLink));
  TDateTime16 old = msgs.back()->DateWritten;
  // A year back is well past the ten days set in the limits form, so only this message counts as
  // too old.
  old.Year -= 1;
  msgs.back()->SetDate(old);
  msgs.push_back(tossnode::Netmail("routed", kNewLink, TNetAddr{2, 299, 1, 0}));
  std::vector<TMemMsg*> raw;
  for (auto& m : msgs) raw.push_back(m.get());
  // The packet password matches the link's stored NEWPWD, so the tosser takes the packet.
  tossnode::WritePacket(node.Dir("in"), kNewLink, tossnode::kOwn, "NEWPWD", raw);
  testutil::RunResult r = node.Run({"TOSS", "PACK"});
  // The exit code is a bit set: only the echomail bit is required here.
  EXPECT_EQ(r.exit_code & elEchomail, elEchomail) << node.LastOutput;

  // Each stored base must hold exactly one message, the one addressed to it. In NEW.JAM this also
  // shows that the too-old message did not land there.
  for (const NewArea& a : kNewAreas) {
    if (a.baseTyp == 'P') continue;
    SCOPED_TRACE(a.tag);
    TAbsMsgBase* base = OpenMsgBase(a.baseTyp, basePath(a), a.nr);
    ASSERT_NE(base, nullptr) << node.LastOutput;
    std::vector<std::string> texts;
    TMemMsg m(0);
    // Messages are walked from number 1. ReadMsg returning 0 counts as read, and any other result
    // is skipped.
    for (base->SeekMsg(1); base->SeekFound(); base->SeekNext())
      if (base->ReadMsg(&m) == 0)
        texts.push_back(a.baseTyp == 'L' ? std::string(m.Text()) : m.Subject);
    CloseMsgBase(base);
    ASSERT_EQ(texts.size(), 1u) << node.LastOutput;
    EXPECT_NE(texts[0].find(std::string("for ") + a.tag), std::string::npos) << texts[0];
  }
  // Every new area forwards to its other link, the passthrough area too.
  std::vector<std::string> forwarded, routed;
  // Outbound mail is split by recipient: kDown3 for echomail forwarded from the new areas, the
  // uplink for routed netmail.
  for (const tossnode::OutMsg& m : tossnode::Outbound(node)) {
    if (SameAddr(m.To, tossnode::kDown3)) forwarded.push_back(m.Subject);
    if (SameAddr(m.To, tossnode::kUplink)) routed.push_back(m.Subject);
  }
  for (const NewArea& a : kNewAreas)
    EXPECT_EQ(std::count(forwarded.begin(), forwarded.end(), std::string("for ") + a.tag), 1)
        << a.tag << node.LastOutput;
  EXPECT_EQ(routed, std::vector<std::string>{"routed"}) << node.LastOutput;
  // The old message is bad mail, not stored in its area.
  std::vector<std::string> bad;
  // The message beyond the dupe age is expected in BADMAIL, and nothing else.
  for (const auto& m : node.ReadArea("BADMAIL")) bad.push_back(m->Subject);
  EXPECT_EQ(bad, std::vector<std::string>{"too old"});
}

TEST_F(CfgProgTest, WrongPacketPasswordOfNewLinkIsRefusedByTheTosser) {
  Open();
  AddLink(kNewLink, "RIGHT");
  // The new link is connected straight on the record, not through the editor. The area is then
  // marked modified, and SaveWithMessage writes it.
  Area(tossnode::kJamArea)->ConnectLink(Link(kNewLink), form->Cfg->LinkList);
  Area(tossnode::kJamArea)->Modified = 1;
  ASSERT_TRUE(SaveWithMessage(form.get()));
  form.reset();
  auto msg = tossnode::Echo(tossnode::kJamArea, "bad password", kNewLink);
  // The packet carries WRONG while the link holds RIGHT. The area must stay empty after tossing.
  tossnode::WritePacket(node.Dir("in"), kNewLink, tossnode::kOwn, "WRONG", {msg.get()});
  node.Run({"TOSS"});
  EXPECT_TRUE(node.ReadArea(tossnode::kJamArea).empty()) << node.LastOutput;
}

TEST_F(CfgProgTest, LinkFilesMadeByTheProgramAreTheOwnersOnly) {
  // Both link files are removed first, so the permissions checked below are those the program
  // gives when it creates them.
  std::filesystem::remove(node.Path("plxlink.ini"));
  std::filesystem::remove(node.Path("plxlink.plx"));
  Open();
  AddLink(kNewLink, "SECRET");
  ASSERT_TRUE(SaveWithMessage(form.get()));
  for (const char* name : {"plxlink.ini", "plxlink.plx"}) {
    struct stat st {};
    ASSERT_EQ(stat(node.Path(name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
}

TEST_F(CfgProgTest, EscapeInTheLinkChooserConnectsNothing) {
  Open();
  TAreaRec* area = Area(tossnode::kJamArea);
  // After this the area holds two links, and kDown4 is one the chooser can offer. Escape on its
  // row must leave both the record and the editor's grid at two.
  area->DisconnectLink(Link(tossnode::kDown4));
  form->Areaeditor->SetArea(area);
  form->Areaeditor->DataToScreen();
  uitest::WhenModalOpens([&](QWidget* chooser) {
    auto* grid = Child<ui::TStringGrid>(chooser, "StringGrid1");
    SelectRow(grid, A(tossnode::kDown4));
    QTest::keyClick(grid, Qt::Key_Escape);
  });
  form->Areaeditor->InsertLink();
  EXPECT_EQ(area->Links->Count(), 2);
  EXPECT_EQ(form->Areaeditor->f_links->RowCount(), 2);
}

TEST_F(CfgProgTest, DeletingALinkDisconnectsItFromEveryArea) {
  Open();
  // The pointer is kept only to compare with each area's list after the deletion; it is not
  // dereferenced.
  TLinkRec* down3 = Link(tossnode::kDown3);
  form->cfgchooselinkform->FormActivate();
  SelectRow(form->cfgchooselinkform->StringGrid1, A(tossnode::kDown3));
  // The deletion asks for confirmation, answered Yes.
  AnswerNextBox(QMessageBox::Yes);
  form->cfgchooselinkform->Delete1Click();
  EXPECT_EQ(Link(tossnode::kDown3), nullptr);
  for (int32_t i = 0; i < form->Cfg->AreaList->Count(); ++i)
    EXPECT_LT(form->Cfg->AreaList->AreaAt(i)->Links->IndexOf(down3), 0);
  ASSERT_TRUE(SaveWithMessage(form.get()));
  form.reset();
  // After saving, the deleted address may appear in neither written ini file.
  EXPECT_EQ(node.Read("plxarea.ini").find(A(tossnode::kDown3)), std::string::npos);
  EXPECT_EQ(node.Read("plxlink.ini").find(A(tossnode::kDown3)), std::string::npos);
}

TEST_F(CfgProgTest, StatusChecksSetAndClearTheStatus) {
  Open();
  struct Case {
    std::vector<int> checked;
    uint8_t nibble;
  };
  // Both check lists map index 0 to hold, 1 to direct and 2 to crash. Checking 0 and 2 stores
  // msCrash alone, so crash wins over hold, and nothing checked stores 0.
  const Case cases[] = {{{}, 0}, {{0, 2}, msCrash}, {{1}, msDirect}, {{0}, msHold}};
  TLinkRec* link = Link(tossnode::kDown3);
  Tlinkeditor* ed = form->linkeditor;
  for (const Case& c : cases) {
    // Reset before each case so the cases do not depend on each other. The low nibble is read into
    // EchoPktCheckBox (crash, index 2) and the high nibble into NetmailStatusCheckBox (hold, index
    // 0).
    link->MailStatus = msCrash | (msHold << 4);
    ed->SetLink(link);
    ed->DataToScreen();
    auto* echo = Child<ui::TCheckListBox>(ed, "EchoPktCheckBox");
    auto* net = Child<ui::TCheckListBox>(ed, "NetmailStatusCheckBox");
    EXPECT_TRUE(echo->Checked(2));
    EXPECT_TRUE(net->Checked(0));
    for (int i = 0; i < 3; ++i) {
      echo->SetChecked(i, std::find(c.checked.begin(), c.checked.end(), i) != c.checked.end());
      // Both lists get the same checks, so the expected value repeats the nibble in both halves,
      // e.g. msDirect | (msDirect << 4).
      net->SetChecked(i, echo->Checked(i));
    }
    ASSERT_TRUE(ed->ScreenToData());
    EXPECT_EQ(link->MailStatus, c.nibble | (c.nibble << 4)) << c.checked.size();
  }
}

TEST_F(CfgProgTest, PasswordsAreMasked) {
  Open();
  for (const char* name : {"f_pktpwd", "f_mgrpwd"})
    EXPECT_EQ(Child<ui::TEdit>(form->linkeditor, name)->echoMode(), QLineEdit::Password) << name;
}

TEST_F(CfgProgTest, ValuesTheLinkCannotHoldAreRefusedNotCut) {
  Open();
  struct Case {
    const char* field;
    std::string value;
  };
  // Each case breaks one field: nine password characters, lengths of 16, 41 and 16, a level beyond
  // 65535, a non-number, a negative size, a malformed address, the address of the existing link
  // kDown4, and an unknown packer name.
  const Case cases[] = {{"f_pktpwd", "NINECHARS"},
                        {"f_mgrpwd", std::string(16, 'M')},
                        {"f_sysop", std::string(41, 's')},
                        {"f_group", std::string(16, 'A')},
                        {"f_level", "65536"},
                        {"f_level", "ten"},
                        {"f_maxpktsize", "-1"},
                        {"f_aka", "not/an/address"},
                        {"f_aka", A(tossnode::kDown4)},
                        {"f_packer", "XYZ"}};
  TLinkRec* link = Link(tossnode::kDown3);
  for (const Case& c : cases) {
    // The record is shown afresh in each case, so only the one field is wrong. The refusal must
    // leave the record untouched, shown by the password, level and address kept.
    form->linkeditor->SetLink(link);
    form->linkeditor->DataToScreen();
    SetText(form->linkeditor, c.field, c.value);
    AnswerNextBox(QMessageBox::Ok);
    EXPECT_FALSE(form->linkeditor->ScreenToData()) << c.field << " " << c.value;
    EXPECT_EQ(link->PktPwd, "DOWN3");
    EXPECT_EQ(link->Level, 10);
    EXPECT_EQ(link->Addr, tossnode::kDown3);
  }
  // Each refusal shows exactly one box.
  EXPECT_EQ(boxTexts.size(), std::size(cases));
  // Eight characters are what a packet carries, and are taken.
  form->linkeditor->DataToScreen();
  SetText(form->linkeditor, "f_pktpwd", "eightchr");
  EXPECT_TRUE(form->linkeditor->ScreenToData());
  // Eight characters pass, and lower case is stored in upper case.
  EXPECT_EQ(link->PktPwd, "EIGHTCHR");
}

TEST_F(CfgProgTest, TheMailArchiveTypeIsShownAndTypedByName) {
  Open();
  TLinkRec* link = Link(tossnode::kDown3);
  Tlinkeditor* ed = form->linkeditor;
  const struct {
    char stored;
    const char* shown;
    const char* typed;
    char read;
  } cases[] = {{'Z', "ZIP", "ARJ", 'J'},
               {'L', "LHA", "lzh", 'L'},
               {'R', "RAR", "", ' '},
               {' ', "", "zoo", 'O'},
               {'Q', "Q", "Q", 'Q'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    link->Packer = c.stored;
    ed->SetLink(link);
    ed->DataToScreen();
    EXPECT_EQ(Child<ui::TEdit>(ed, "f_packer")->Text(), c.shown);
    SetText(ed, "f_packer", c.typed);
    ASSERT_TRUE(ed->ScreenToData());
    EXPECT_EQ(link->Packer, c.read);
  }
}

TEST_F(CfgProgTest, AManagerTakesEnterOnItsCurrentRowAtOnce) {
  Open();
  Tcfgchooselinkform* manager = form->cfgchooselinkform;
  manager->show();
  // The key goes where the focus is when the manager opens: on the grid.
  QWidget* focus = manager->focusWidget();
  // Focus must be on the grid, or Return would reach some other control.
  ASSERT_EQ(focus, manager->StringGrid1);
  QTest::keyClick(focus, Qt::Key_Return);
  EXPECT_TRUE(form->linkeditor->isVisible());
  // Return opens the editor on the current row, which is the first link when the manager has just
  // opened.
  EXPECT_EQ(form->linkeditor->Record(), form->Cfg->LinkList->At(0));
  form->linkeditor->close();
  manager->close();
}

TEST_F(CfgProgTest, EveryFormReadsInTheNodesLanguage) {
  Open();
  // Words that must not appear in any shown text of the forms.
  const char* foreign[] = {"Cancle",   "RoteTo",     "Eyzcom",     "Statistik",
                           "Absender", "Empfaenger", "Nodenummer", "immediatley"};
  for (const std::string& text : uitest::ShownTexts(*form))
    for (const char* word : foreign) EXPECT_EQ(text.find(word), std::string::npos) << text;
  // The tooltip and button caption must equal the language table's entries, not a fixed text.
  EXPECT_EQ(Child<ui::TComboBox>(form->linkeditor, "f_ownaka")->toolTip().toStdString(),
            LangText(3464));
  EXPECT_EQ(Child<QPushButton>(form->GroupEditor, "CancleButton")->text().toStdString(),
            LangText(3460));
}

TEST_F(CfgProgTest, AreaEditorRefusesWhatTheAreaCannotHold) {
  Open();
  TAreaRec* area = Area(tossnode::kMsgArea);
  std::string path = area->Path;
  struct Case {
    const char* field;
    std::string value;
  };
  // Cases: an 80-character path, a 61-character tag, an empty tag, the tag of another existing
  // area, 70000 as the maximum message count, and a malformed uplink address.
  const Case cases[] = {{"f_path", "/" + std::string(79, 'p')},
                        {"f_AreaTag", std::string(61, 'T')},
                        {"f_AreaTag", ""},
                        {"f_AreaTag", tossnode::kJamArea},
                        {"f_maxmsgs", "70000"},
                        {"f_uplink", "2:x"}};
  for (const Case& c : cases) {
    form->Areaeditor->SetArea(area);
    form->Areaeditor->DataToScreen();
    SetText(form->Areaeditor, c.field, c.value);
    AnswerNextBox(QMessageBox::Ok);
    EXPECT_FALSE(form->Areaeditor->ScreenToData()) << c.field << " " << c.value;
    EXPECT_EQ(area->Path, path);
    // Each refusal keeps the area's path and tag as they were.
    EXPECT_EQ(area->GetTag(), tossnode::kMsgArea);
  }
  // A tag typed in lower case is stored in upper case; an empty group is none.
  form->Areaeditor->DataToScreen();
  // A valid rename goes through. The tag is stored in upper case and an empty group becomes 0,
  // with the path untouched.
  SetText(form->Areaeditor, "f_AreaTag", "pellix.renamed");
  SetText(form->Areaeditor, "f_group", "");
  ASSERT_TRUE(form->Areaeditor->ScreenToData());
  EXPECT_EQ(area->Tag, "PELLIX.RENAMED");
  EXPECT_EQ(area->Group, 0);
  EXPECT_EQ(area->Path, path);
}

TEST_F(CfgProgTest, DeletingAnAreaWithItsBaseNamesItAndDeletesOnlyItsFiles) {
  // A base whose name starts like the deleted one must stay.
  std::string jam = node.AreaBase(tossnode::kJamArea);
  auto msg = tossnode::Echo(tossnode::kJamArea, "stored");
  // Two JAM bases, each with one message. The second name is the first plus x, so its files begin
  // with the deleted base's name.
  for (const std::string& b : {jam, jam + "x"}) {
    TAbsMsgBase* base = OpenOrCreateMsgBase('J', b, 0);
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(base->WriteMsg(msg.get()), 0);
    CloseMsgBase(base);
  }
  Open();
  form->cfgchooseareaform->FormActivate();
  SelectRow(form->cfgchooseareaform->StringGrid1, tossnode::kJamArea);
  // The first box is the deletion question. Before clicking Yes, the callback arms an answer for
  // the next box, because that click leads straight to a second box. Both texts end up in
  // boxTexts, the second being the one expected to name the base.
  uitest::WhenModalOpens([this](QWidget* w) {
    boxTexts.push_back(qobject_cast<QMessageBox*>(w)->text().toStdString());
    AnswerNextBox(QMessageBox::Yes);
    qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click();
  });
  form->cfgchooseareaform->Delete1Click();
  ASSERT_EQ(boxTexts.size(), 2u);
  EXPECT_NE(boxTexts[1].find(jam), std::string::npos) << boxTexts[1];
  EXPECT_EQ(Area(tossnode::kJamArea), nullptr);
  // The deleted base's .jhr file is gone, while the base whose name only starts the same keeps its
  // file and its one message.
  EXPECT_FALSE(std::filesystem::exists(jam + ".jhr"));
  EXPECT_TRUE(std::filesystem::exists(jam + "x.jhr"));
  EXPECT_EQ(tossnode::Node::ReadBase('J', jam + "x").size(), 1u);
}

// Records, when the lock is given back, what was on disk while it was held.
class LockWatchingCfg : public TTossBase {
 public:
  explicit LockWatchingCfg(bool Busy) : TTossBase(cmConfigProgram), busy_(Busy) {}
  // With busy_ set, acquiring fails as if another run held the lock. On release, when LockTime is
  // nonzero, it records whether pellix.bsy existed and plxlink.ini already held the changed sysop
  // name. That shows the file was written while the lock was still held.
  bool BusyLock(bool Acquire) override {
    if (Acquire && busy_) return false;
    if (!Acquire && LockTime != 0) {
      lockedWhileWritten =
          FileExists(BasePath + "pellix.bsy") &&
          testutil::ReadFile(BasePath + "plxlink.ini").find("Changed Name") != std::string::npos;
    }
    return TTossBase::BusyLock(Acquire);
  }
  // Only set by a release; stays false when the lock was never taken.
  bool lockedWhileWritten = false;

 private:
  bool busy_;
};

TEST_F(CfgProgTest, SavingHoldsTheBusyLockAndWaitsForAnother) {
  node.IniExtra = "[PLXFLAGS]\nMultiline=1\n";
  node.Save();
  for (bool busy : {true, false}) {
    SCOPED_TRACE(busy);
    // A fresh configuration each round, so busy_ and lockedWhileWritten start over.
    auto* cfg = new LockWatchingCfg(busy);
    Open(cfg);
    Link(tossnode::kDown3)->Sysop = "Changed Name";
    Link(tossnode::kDown3)->Modified = 1;
    std::string before = node.Read("plxlink.ini");
    // A busy lock gives Busy and leaves plxlink.ini as it was. The unsaved change is then dropped
    // before the form goes.
    EXPECT_EQ(SaveConfiguration(*cfg), busy ? TSaveResult::Busy : TSaveResult::Saved);
    if (busy) {
      EXPECT_EQ(node.Read("plxlink.ini"), before);
      DiscardChanges(*cfg);
    } else {
      EXPECT_TRUE(cfg->lockedWhileWritten);
      // After a normal save the lock file is gone again.
      EXPECT_FALSE(std::filesystem::exists(node.Path("pellix.bsy")));
    }
    form.reset();
  }
}

// A link changed and not saved by any form is written back when the main
// window closes, without a question; with the busy lock held by another run
// the window says so and stays open with the change.
TEST_F(CfgProgTest, ClosingWritesAChangedLinkWithoutAsking) {
  node.IniExtra = "[PLXFLAGS]\nMultiline=1\n";
  node.Save();
  for (bool busy : {true, false}) {
    SCOPED_TRACE(busy);
    boxTexts.clear();
    Open(new LockWatchingCfg(busy));
    const std::string before = node.Read("plxlink.ini");
    Link(tossnode::kDown3)->Sysop = "Changed Name";
    Link(tossnode::kDown3)->Modified = 1;
    // Only the busy round shows a box, so only it gets an answer armed.
    if (busy) AnswerNextBox(QMessageBox::Ok);
    form->show();
    form->close();
    if (busy) {
      // Closing is refused while the lock is held elsewhere: the window stays shown, one box is
      // shown, and nothing is written.
      EXPECT_TRUE(form->isVisible());
      ASSERT_EQ(boxTexts.size(), 1u);
      EXPECT_EQ(boxTexts[0], LangText(2205));
      EXPECT_EQ(node.Read("plxlink.ini"), before);
      DiscardChanges(*form->Cfg);
    } else {
      EXPECT_TRUE(boxTexts.empty());
      EXPECT_NE(node.Read("plxlink.ini").find("Changed Name"), std::string::npos);
    }
    form.reset();
  }
}

TEST_F(CfgProgTest, NewGroupIsWrittenAndDeletedWithoutQuestion) {
  Open();
  form->cfgchoosegroupform->Insert1Click();
  SetText(form->GroupEditor, "f_tag", "b");
  SetText(form->GroupEditor, "f_desc", "Group B");
  // 70000 is refused with a box, and 300 is taken. ScreenToData writes plxgroup.ini at once, as
  // the read that follows shows.
  SetText(form->GroupEditor, "f_startarea", "70000");
  AnswerNextBox(QMessageBox::Ok);
  EXPECT_FALSE(form->GroupEditor->ScreenToData());
  SetText(form->GroupEditor, "f_startarea", "300");
  ASSERT_TRUE(form->GroupEditor->ScreenToData());
  std::string ini = node.Read("plxgroup.ini");
  EXPECT_NE(ini.find("Tag=b"), std::string::npos) << ini;  // as typed: group letters have case
  EXPECT_NE(ini.find("StartArea=300"), std::string::npos) << ini;

  form->cfgchoosegroupform->FormActivate();
  SelectRow(form->cfgchoosegroupform->StringGrid1, "b");
  // No answer is armed here: deleting a group is expected to ask nothing.
  form->cfgchoosegroupform->Delete1Click();
  EXPECT_EQ(form->Cfg->GroupList->Count(), 0);
  // Leaving the manager with the deletion unsaved asks; OK writes it.
  AnswerNextBox(QMessageBox::Ok);
  // Leaving with the deletion unsaved asks once. Counting the earlier refusal, two boxes in all.
  form->cfgchoosegroupform->reject();
  EXPECT_EQ(node.Read("plxgroup.ini").find("Tag=b"), std::string::npos);
  EXPECT_EQ(boxTexts.size(), 2u);
}

// Every entry of an ini file as "SECTION|KEY=value", names in upper case; the
// order of sections and keys does not count.
std::multiset<std::string> IniEntries(const std::string& Name) {
  // Section and key names are put in upper case, values kept as they are. Entries go into a
  // multiset, so order is ignored but a repeated entry still counts twice, e.g. sysop=X under
  // [link] gives LINK|SYSOP=X.
  TIniData ini(Name);
  std::multiset<std::string> entries;
  for (int32_t i = 0; i < ini.Count(); ++i) {
    TIniSection* section = ini.SectionAt(i);
    for (int32_t k = 0; k < section->Count(); ++k)
      entries.insert(StUpcase(section->Name) + "|" + StUpcase(section->ItemAt(k)->Key) + "=" +
                     section->ItemAt(k)->Value);
  }
  return entries;
}

// The lines of a list file that are not comments.
std::vector<std::string> ListLines(const std::string& Name) {
  std::vector<std::string> lines, all;
  ReadTextLines(Name, all);
  // Lines are trimmed. Blank lines and lines starting with ';' are dropped, and the remaining
  // lines keep their order and any text after a value.
  for (const std::string& l : all)
    if (!Trim(l).empty() && Trim(l)[0] != ';') lines.push_back(Trim(l));
  return lines;
}

TEST_F(CfgProgTest, OpeningAndSavingAHandWrittenNodeKeepsEveryValue) {
  const std::string from = std::string(PELLIX_FIXTURES) + "/cfgprog/hand_written/";
  const std::vector<std::string> inis = {"pellix.ini",   "plxlink.ini",  "plxarea.ini",
                                         "plxgroup.ini", "plxuplnk.ini", "plxzip.ini"};
  const std::vector<std::string> lists = {"plxalias.cfg", "plxroute.cfg"};
  for (const auto& e : std::filesystem::directory_iterator(from)) {
    std::string text = testutil::ReadFile(e.path().string());
    // Each @NODE@ placeholder in the fixture text becomes the scratch node's directory before the
    // file is written there.
    for (size_t at; (at = text.find("@NODE@")) != std::string::npos;)
      text.replace(at, 6, node.dir.path());
    node.Write(e.path().filename().string(), text);
  }
  // The .plx files are removed so the program has only the hand-written ini files to read.
  std::filesystem::remove(node.Path("plxlink.plx"));
  std::filesystem::remove(node.Path("plxarea.plx"));
  for (const char* d : {"netmail", "areas/bad", "hmb", "ezy"})
    std::filesystem::create_directories(node.Path(d));
  std::map<std::string, std::multiset<std::string>> before;
  for (const std::string& f : inis) before[f] = IniEntries(node.Path(f));
  std::map<std::string, std::vector<std::string>> linesBefore;
  for (const std::string& f : lists) linesBefore[f] = ListLines(node.Path(f));

  Open();
  std::vector<std::string> forms = StoredForms(*form->Cfg);
  // Every record opened in its editor and saved with nothing changed.
  auto saveEach = [](TRecordEditor* Editor, std::vector<void*> Records, const char* Save) {
    for (void* r : Records) {
      Editor->Open(r);
      uitest::Child<QPushButton>(*Editor, Save)->click();
      EXPECT_FALSE(Editor->isVisible()) << Editor->objectName().toStdString();
    }
  };
  TTossBase& cfg = *form->Cfg;
  saveEach(form->linkeditor, cfg.LinkList->Items, "SaveButton");
  saveEach(form->Areaeditor, cfg.AreaList->Items, "SaveButton");
  saveEach(form->GroupEditor, cfg.GroupList->Items, "SaveButton");
  saveEach(form->UplinkEditor, cfg.UplinkList->Items, "Button1");
  // Every form saved with nothing changed.
  form->Cfg->LinkList->Modified = 1;
  form->Cfg->AreaList->Modified = 1;
  ASSERT_TRUE(SaveWithMessage(form.get()));
  ASSERT_TRUE(SaveGroups(*form->Cfg));
  const std::vector<TSettingsForm*> settings = {
      form->CfgAkaForm,   form->cfgpathform, form->CfgAliasForm, form->cfgrouteform,
      form->cfgLimitForm, form->cfgzipform,  form->cfgflagform,  form->cfgautoexport};
  for (TSettingsForm* f : settings) {
    f->show();
    EXPECT_TRUE(f->Save()) << f->objectName().toStdString();
  }
  ASSERT_TRUE(form->chooseuplinkform->SaveUplinks());
  form.reset();

  for (const std::string& f : inis) {
    // Written anew, not left alone.
    EXPECT_TRUE(node.Read(f).starts_with("; created ")) << f;
    std::multiset<std::string> after = IniEntries(node.Path(f));
    std::vector<std::string> lost, added;
    // set_difference needs sorted input, which the multisets give. lost holds entries dropped by
    // the rewrite and added holds new ones, and both must be empty.
    std::set_difference(before[f].begin(), before[f].end(), after.begin(), after.end(),
                        std::back_inserter(lost));
    std::set_difference(after.begin(), after.end(), before[f].begin(), before[f].end(),
                        std::back_inserter(added));
    EXPECT_EQ(lost, std::vector<std::string>{}) << f;
    EXPECT_EQ(added, std::vector<std::string>{}) << f;
  }
  for (const std::string& f : lists) EXPECT_EQ(ListLines(node.Path(f)), linesBefore[f]) << f;
  Open();
  // A second opening must store every record exactly as the first did.
  EXPECT_EQ(StoredForms(*form->Cfg), forms);
}

// The link whose outbound packet holds the netmail of each subject; mail
// that went to a system that is no link (sent to it directly) has none.
std::map<std::string, std::string> PacketLinks(const tossnode::Node& Node) {
  std::map<std::string, std::string> via;
  // Only recipients that are node links are entered. A later message with the same subject
  // replaces an earlier one.
  for (const tossnode::OutMsg& m : tossnode::Outbound(Node))
    for (const tossnode::LinkDef& l : Node.Links)
      if (SameAddr(l.Addr, m.To)) via[m.Subject] = A(m.To);
  return via;
}

TEST_F(CfgProgTest, RoutingTestAnswersWhatPackDoes) {
  node.IniExtra = "[MAILER]\nMailer=BINKLEY\n";
  node.Links.push_back({TNetAddr{2, 260, 0, 0}, "HOST", ""});
  for (tossnode::LinkDef& l : node.Links) l.Extra += "PackNetmail=1\n";
  node.Save();
  node.Write("plxroute.cfg",
             "; routing of 2:240/1\n"
             "2:240/2 2:250/*\n"
             "2:240/3 3:*\n"
             "2:240/9 2:26?/*   ; no such link: the net's host or nothing\n"
             "2:240/4 *\n");
  struct Case {
    const char* dest;
    const char* via;  // "" for none
  };
  const Case cases[] = {{"2:240/3", "2:240/3"},  {"2:240/3.5", "2:240/3"}, {"2:250/7", "2:240/2"},
                        {"3:100/1", "2:240/3"},  {"4:920/1", "2:240/4"},   {"2:240/77", "2:240/4"},
                        {"2:260/44", "2:260/0"}, {"2:265/1", ""},          {"2:240/1", ""}};
  Open();
  std::map<std::string, std::string> answers;
  // All answers are taken before the form is destroyed and before PACK runs, so they come from the
  // configuration alone.
  for (const Case& c : cases) answers[c.dest] = form->RouteText(c.dest);
  form.reset();

  TAbsMsgBase* folder = OpenOrCreateMsgBase('N', node.Dir("netmail"), 0);
  ASSERT_NE(folder, nullptr);
  for (const Case& c : cases) {
    TNetAddr dest{};
    ASSERT_TRUE(AddrStrToAddr(c.dest, dest)) << c.dest;
    auto msg = tossnode::Netmail(c.dest, tossnode::kOwn, dest);
    // Written as local netmail in the netmail folder, for PACK to route.
    msg->Attr = maLocal;
    ASSERT_EQ(folder->WriteMsg(msg.get()), 0);
  }
  CloseMsgBase(folder);
  node.Run({"PACK"});
  std::map<std::string, std::string> packed = PacketLinks(node);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    // "Unknown" stands for no link packet holding the subject, the same word the routing answer
    // uses.
    std::string via = packed.count(c.dest) ? packed[c.dest] : "Unknown";
    EXPECT_EQ(answers[c.dest], "Route Msgs for " + std::string(c.dest) + "\nTo " + via);
    EXPECT_EQ(via, *c.via ? c.via : "Unknown") << node.LastOutput;
  }
}

// Export, Mailbox: the configured bulletin board gets the areas.
TEST_F(CfgProgTest, MailboxMenuExportsTheAreas) {
  std::filesystem::create_directories(node.Path("max"));
  node.IniExtra = "[MAILBOX]\nMailbox=MAXIMUS\nMailBoxPath=" + node.Dir("max") + "\n";
  // The fourth area of the node gets Nr=12, and the control file is expected to carry MsgArea 12.
  node.Areas[3].Extra = "Nr=12\n";
  node.Save();
  Open();
  QAction* mailbox = form->findChild<QAction*>("Mailbox1");
  ASSERT_NE(mailbox, nullptr);
  mailbox->trigger();
  // The export reports its end in the main window's log.
  EXPECT_NE(form->cfglogwin->toPlainText().toStdString().find("Mailbox export finished"),
            std::string::npos);
  std::string ctl = node.Read("max/plxmarea.ctl");
  // Lines in the written control file are expected to end in CR LF.
  EXPECT_NE(ctl.find("MsgArea 12\r\n"), std::string::npos);
  EXPECT_NE(ctl.find("Tag   PELLIX.SQUISH\r\n"), std::string::npos);
}

}  // namespace
