// The configuration program on a scratch node: what its forms change is what
// the tosser reads afterwards.
#include <sys/stat.h>

#include <map>

#include <QMessageBox>
#include <QPushButton>

#include "cfgprog/area_editor.h"
#include "cfgprog/area_manager.h"
#include "cfgprog/config_save.h"
#include "cfgprog/group_editor.h"
#include "cfgprog/link_editor.h"
#include "cfgprog/link_manager.h"
#include "cfgprog/main_window.h"
#include "config/areas.h"
#include "config/links.h"
#include "tests/toss/tossnode.h"
#include "tests/ui/uitest.h"
#include "toss/tosser.h"
#include "ui/check_list_box.h"
#include "ui/controls.h"
#include "ui/string_grid.h"

namespace {

using tossnode::A;

constexpr TNetAddr kNewLink{2, 240, 7, 0};

class CfgProgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::App();
    node.Save();
  }
  // The main window on the node, its configuration built in configuration mode.
  void Open(TTossBase* Cfg = nullptr) {
    form = std::make_unique<TCfgMainForm>(Cfg);
    ASSERT_NE(form->Cfg, nullptr);
    ASSERT_NE(form->Cfg->LinkList, nullptr);
  }
  template <class W>
  W* Child(QWidget* Form, const char* Name) {
    return uitest::Child<W>(*Form, Name);
  }
  void SetText(QWidget* Form, const char* Name, const std::string& Text) {
    if (auto* edit = Form->findChild<ui::TEdit*>(Name)) return edit->SetText(Text);
    if (auto* box = Form->findChild<ui::TComboBox*>(Name)) return box->SetText(Text);
    ADD_FAILURE() << Name;
  }
  // Selects the row whose first cell is Text.
  static void SelectRow(ui::TStringGrid* Grid, const std::string& Text) {
    for (int r = Grid->FixedRows(); r < Grid->RowCount(); ++r)
      if (Grid->Cell(0, r) == Text) return Grid->SetRow(r);
    ADD_FAILURE() << "no row " << Text;
  }
  TAreaRec* Area(const std::string& Tag) { return form->Cfg->FindAreaByTag(Tag); }
  TLinkRec* Link(const TNetAddr& Addr) { return form->Cfg->LinkList->FindByAddr(Addr); }
  // Answers the next message box with Button, keeping its text.
  void AnswerNextBox(QMessageBox::StandardButton Button) {
    uitest::WhenModalOpens([this, Button](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      boxTexts.push_back(box->text().toStdString());
      if (QAbstractButton* b = box->button(Button)) return b->click();
      ADD_FAILURE() << "no such button: " << boxTexts.back();
      box->reject();
    });
  }
  // Adds a link through the link manager and its editor.
  void AddLink(const TNetAddr& Addr, const std::string& Pwd) {
    form->cfgchooselinkform->Insert1Click();
    Tlinkeditor* ed = form->linkeditor;
    SetText(ed, "f_aka", A(Addr));
    SetText(ed, "f_sysop", "New Sysop");
    SetText(ed, "f_ownaka", A(tossnode::kOwn));
    SetText(ed, "f_pktpwd", Pwd);
    SetText(ed, "f_group", "A");
    SetText(ed, "f_level", "10");
    Child<ui::TCheckListBox>(ed, "FlagListBox")->SetChecked(1, true);
    Child<QPushButton>(ed, "SaveButton")->click();
  }

  tossnode::Node node;
  tossnode::ArgsEnv args{{}};
  std::unique_ptr<TCfgMainForm> form;
  std::vector<std::string> boxTexts;
};

TEST_F(CfgProgTest, NewLinkAndAreaAreWhatTheTosserReads) {
  Open();
  AddLink(kNewLink, "newpwd");
  ASSERT_NE(Link(kNewLink), nullptr);
  EXPECT_EQ(Link(kNewLink)->PktPwd, "NEWPWD");

  form->cfgchooseareaform->Insert1Click();
  TAreaeditor* ed = form->Areaeditor;
  std::string base = node.Path("areas/newecho");
  SetText(ed, "f_AreaTag", "new.echo");
  SetText(ed, "f_path", base);
  SetText(ed, "f_basetyp", "J");
  SetText(ed, "f_typ", "E");
  SetText(ed, "f_group", "A");
  SetText(ed, "f_ownaka", A(tossnode::kOwn));
  uitest::WhenModalOpens([&](QWidget* chooser) {
    auto* grid = Child<ui::TStringGrid>(chooser, "StringGrid1");
    SelectRow(grid, A(kNewLink));
    QTest::keyClick(grid, Qt::Key_Return);
  });
  ed->InsertLink();
  Child<QPushButton>(ed, "SaveButton")->click();
  TAreaRec* area = Area("NEW.ECHO");
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(area->Links->Count(), 1);
  EXPECT_EQ(area->Links->LinkAt(0), Link(kNewLink));

  // Closing asks about the unsaved changes; Yes writes them.
  AnswerNextBox(QMessageBox::Yes);
  form->close();
  ASSERT_EQ(boxTexts.size(), 1u);
  form.reset();

  struct stat st {};
  ASSERT_EQ(stat(node.Path("plxlink.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto msg = tossnode::Echo("NEW.ECHO", "from the new link", kNewLink);
  tossnode::WritePacket(node.Dir("in"), kNewLink, tossnode::kOwn, "NEWPWD", {msg.get()});
  testutil::RunResult r = node.Run({"TOSS"});
  EXPECT_EQ(r.exit_code & elEchomail, elEchomail) << node.LastOutput;
  auto msgs = tossnode::Node::ReadBase('J', base);
  ASSERT_EQ(msgs.size(), 1u) << node.LastOutput;
  EXPECT_EQ(msgs[0]->Subject, "from the new link");
}

TEST_F(CfgProgTest, WrongPacketPasswordOfNewLinkIsRefusedByTheTosser) {
  Open();
  AddLink(kNewLink, "RIGHT");
  Area(tossnode::kJamArea)->ConnectLink(Link(kNewLink), form->Cfg->LinkList);
  Area(tossnode::kJamArea)->Modified = 1;
  ASSERT_TRUE(SaveWithMessage(form.get()));
  form.reset();
  auto msg = tossnode::Echo(tossnode::kJamArea, "bad password", kNewLink);
  tossnode::WritePacket(node.Dir("in"), kNewLink, tossnode::kOwn, "WRONG", {msg.get()});
  node.Run({"TOSS"});
  EXPECT_TRUE(node.ReadArea(tossnode::kJamArea).empty()) << node.LastOutput;
}

TEST_F(CfgProgTest, LinkFilesMadeByTheProgramAreTheOwnersOnly) {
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
  TLinkRec* down3 = Link(tossnode::kDown3);
  form->cfgchooselinkform->FormActivate();
  SelectRow(form->cfgchooselinkform->StringGrid1, A(tossnode::kDown3));
  AnswerNextBox(QMessageBox::Yes);
  form->cfgchooselinkform->Delete1Click();
  EXPECT_EQ(Link(tossnode::kDown3), nullptr);
  for (int32_t i = 0; i < form->Cfg->AreaList->Count(); ++i)
    EXPECT_LT(form->Cfg->AreaList->AreaAt(i)->Links->IndexOf(down3), 0);
  ASSERT_TRUE(SaveWithMessage(form.get()));
  form.reset();
  EXPECT_EQ(node.Read("plxarea.ini").find(A(tossnode::kDown3)), std::string::npos);
  EXPECT_EQ(node.Read("plxlink.ini").find(A(tossnode::kDown3)), std::string::npos);
}

TEST_F(CfgProgTest, StatusChecksSetAndClearTheStatus) {
  Open();
  struct Case {
    std::vector<int> checked;
    uint8_t nibble;
  };
  const Case cases[] = {{{}, 0}, {{0, 2}, msCrash}, {{1}, msDirect}, {{0}, msHold}};
  TLinkRec* link = Link(tossnode::kDown3);
  Tlinkeditor* ed = form->linkeditor;
  for (const Case& c : cases) {
    link->MailStatus = msCrash | (msHold << 4);
    ed->SetLink(link);
    ed->DataToScreen();
    auto* echo = Child<ui::TCheckListBox>(ed, "EchoPktCheckBox");
    auto* net = Child<ui::TCheckListBox>(ed, "NetmailStatusCheckBox");
    EXPECT_TRUE(echo->Checked(2));
    EXPECT_TRUE(net->Checked(0));
    for (int i = 0; i < 3; ++i) {
      echo->SetChecked(i, std::find(c.checked.begin(), c.checked.end(), i) != c.checked.end());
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
  const Case cases[] = {{"f_pktpwd", "NINECHARS"},
                        {"f_mgrpwd", std::string(16, 'M')},
                        {"f_sysop", std::string(41, 's')},
                        {"f_group", std::string(16, 'A')},
                        {"f_level", "65536"},
                        {"f_level", "ten"},
                        {"f_maxpktsize", "-1"},
                        {"f_aka", "not/an/address"},
                        {"f_aka", A(tossnode::kDown4)}};
  TLinkRec* link = Link(tossnode::kDown3);
  for (const Case& c : cases) {
    form->linkeditor->SetLink(link);
    form->linkeditor->DataToScreen();
    SetText(form->linkeditor, c.field, c.value);
    AnswerNextBox(QMessageBox::Ok);
    EXPECT_FALSE(form->linkeditor->ScreenToData()) << c.field << " " << c.value;
    EXPECT_EQ(link->PktPwd, "DOWN3");
    EXPECT_EQ(link->Level, 10);
    EXPECT_EQ(link->Addr, tossnode::kDown3);
  }
  EXPECT_EQ(boxTexts.size(), std::size(cases));
  // Eight characters are what a packet carries, and are taken.
  form->linkeditor->DataToScreen();
  SetText(form->linkeditor, "f_pktpwd", "eightchr");
  EXPECT_TRUE(form->linkeditor->ScreenToData());
  EXPECT_EQ(link->PktPwd, "EIGHTCHR");
}

TEST_F(CfgProgTest, AreaEditorRefusesWhatTheAreaCannotHold) {
  Open();
  TAreaRec* area = Area(tossnode::kMsgArea);
  std::string path = area->Path;
  struct Case {
    const char* field;
    std::string value;
  };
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
    EXPECT_EQ(area->GetTag(), tossnode::kMsgArea);
  }
  // A tag typed in lower case is stored in upper case; an empty group is none.
  form->Areaeditor->DataToScreen();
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
  for (const std::string& b : {jam, jam + "x"}) {
    TAbsMsgBase* base = OpenOrCreateMsgBase('J', b, 0);
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(base->WriteMsg(msg.get()), 0);
    CloseMsgBase(base);
  }
  Open();
  form->cfgchooseareaform->FormActivate();
  SelectRow(form->cfgchooseareaform->StringGrid1, tossnode::kJamArea);
  uitest::WhenModalOpens([this](QWidget* w) {
    boxTexts.push_back(qobject_cast<QMessageBox*>(w)->text().toStdString());
    AnswerNextBox(QMessageBox::Yes);
    qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click();
  });
  form->cfgchooseareaform->Delete1Click();
  ASSERT_EQ(boxTexts.size(), 2u);
  EXPECT_NE(boxTexts[1].find(jam), std::string::npos) << boxTexts[1];
  EXPECT_EQ(Area(tossnode::kJamArea), nullptr);
  EXPECT_FALSE(std::filesystem::exists(jam + ".jhr"));
  EXPECT_TRUE(std::filesystem::exists(jam + "x.jhr"));
  EXPECT_EQ(tossnode::Node::ReadBase('J', jam + "x").size(), 1u);
}

// Records, when the lock is given back, what was on disk while it was held.
class LockWatchingCfg : public TTossBase {
 public:
  explicit LockWatchingCfg(bool Busy) : TTossBase(cmConfigProgram), busy_(Busy) {}
  bool BusyLock(bool Acquire) override {
    if (Acquire && busy_) return false;
    if (!Acquire && LockTime != 0) {
      lockedWhileWritten =
          FileExists(BasePath + "pellix.bsy") &&
          testutil::ReadFile(BasePath + "plxlink.ini").find("Changed Name") != std::string::npos;
    }
    return TTossBase::BusyLock(Acquire);
  }
  bool lockedWhileWritten = false;

 private:
  bool busy_;
};

TEST_F(CfgProgTest, SavingHoldsTheBusyLockAndWaitsForAnother) {
  node.IniExtra = "[PLXFLAGS]\nMultiline=1\n";
  node.Save();
  for (bool busy : {true, false}) {
    SCOPED_TRACE(busy);
    auto* cfg = new LockWatchingCfg(busy);
    Open(cfg);
    Link(tossnode::kDown3)->Sysop = "Changed Name";
    Link(tossnode::kDown3)->Modified = 1;
    std::string before = node.Read("plxlink.ini");
    EXPECT_EQ(SaveConfiguration(*cfg), busy ? TSaveResult::Busy : TSaveResult::Saved);
    if (busy) {
      EXPECT_EQ(node.Read("plxlink.ini"), before);
      DiscardChanges(*cfg);
    } else {
      EXPECT_TRUE(cfg->lockedWhileWritten);
      EXPECT_FALSE(std::filesystem::exists(node.Path("pellix.bsy")));
    }
    form.reset();
  }
}

TEST_F(CfgProgTest, ClosingWithoutSavingWritesNothing) {
  Open();
  std::string before = node.Read("plxlink.ini");
  Link(tossnode::kDown3)->Sysop = "Not Wanted";
  Link(tossnode::kDown3)->Modified = 1;
  AnswerNextBox(QMessageBox::No);
  form->close();
  form.reset();
  EXPECT_EQ(boxTexts.size(), 1u);
  EXPECT_EQ(node.Read("plxlink.ini"), before);
}

TEST_F(CfgProgTest, NewGroupIsWrittenAndDeletedWithoutQuestion) {
  Open();
  form->cfgchoosegroupform->Insert1Click();
  SetText(form->GroupEditor, "f_tag", "b");
  SetText(form->GroupEditor, "f_desc", "Group B");
  SetText(form->GroupEditor, "f_startarea", "70000");
  AnswerNextBox(QMessageBox::Ok);
  EXPECT_FALSE(form->GroupEditor->ScreenToData());
  SetText(form->GroupEditor, "f_startarea", "300");
  ASSERT_TRUE(form->GroupEditor->ScreenToData());
  std::string ini = node.Read("plxgroup.ini");
  EXPECT_NE(ini.find("Tag=B"), std::string::npos) << ini;
  EXPECT_NE(ini.find("StartArea=300"), std::string::npos) << ini;

  form->cfgchoosegroupform->FormActivate();
  SelectRow(form->cfgchoosegroupform->StringGrid1, "B");
  form->cfgchoosegroupform->Delete1Click();
  EXPECT_EQ(form->Cfg->GroupList->Count(), 0);
  // Leaving the manager with the deletion unsaved asks; OK writes it.
  AnswerNextBox(QMessageBox::Ok);
  form->cfgchoosegroupform->reject();
  EXPECT_EQ(node.Read("plxgroup.ini").find("Tag=B"), std::string::npos);
  EXPECT_EQ(boxTexts.size(), 2u);
}

// The stored form of every link and area, in list order.
std::vector<std::string> StoredForms(TCfgBase& Cfg) {
  std::vector<std::string> forms;
  for (int32_t i = 0; i < Cfg.LinkList->Count(); ++i)
    forms.push_back(Cfg.LinkList->LinkAt(i)->Encode());
  for (int32_t i = 0; i < Cfg.AreaList->Count(); ++i)
    forms.push_back(Cfg.AreaList->AreaAt(i)->StoredForm());
  return forms;
}

TEST_F(CfgProgTest, OpeningAndSavingAHandWrittenNodeKeepsEveryValue) {
  node.Links[0].Extra +=
      "mgrpwd=MGRSECRET\ncomment=our uplink\nmaxpktsize=250000\nmaxzipsize=500000\n"
      "packer=Z\ncapability=3\nmailstatus=Crash\nPassive=1\n";
  node.Areas[2].Extra +=
      "Desc=The JAM area\nOrigin=Somewhere\nWritelevel=5\nReadlevel=3\n"
      "MaxMsgs=500\nDaysOld=30\nNr=12\n";
  node.Save();
  Open();
  std::vector<std::string> before = StoredForms(*form->Cfg);
  form->Cfg->LinkList->Modified = 1;
  form->Cfg->AreaList->Modified = 1;
  ASSERT_TRUE(SaveWithMessage(form.get()));
  form.reset();
  Open();
  EXPECT_EQ(StoredForms(*form->Cfg), before);
}

// The link whose outbound packet holds the netmail of each subject; mail
// that went to a system that is no link (sent to it directly) has none.
std::map<std::string, std::string> PacketLinks(const tossnode::Node& Node) {
  std::map<std::string, std::string> via;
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
  for (const Case& c : cases) answers[c.dest] = form->RouteText(c.dest);
  form.reset();

  TAbsMsgBase* folder = OpenOrCreateMsgBase('N', node.Dir("netmail"), 0);
  ASSERT_NE(folder, nullptr);
  for (const Case& c : cases) {
    TNetAddr dest{};
    ASSERT_TRUE(AddrStrToAddr(c.dest, dest)) << c.dest;
    auto msg = tossnode::Netmail(c.dest, tossnode::kOwn, dest);
    msg->Attr = maLocal;
    ASSERT_EQ(folder->WriteMsg(msg.get()), 0);
  }
  CloseMsgBase(folder);
  node.Run({"PACK"});
  std::map<std::string, std::string> packed = PacketLinks(node);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    std::string via = packed.count(c.dest) ? packed[c.dest] : "Unknown";
    EXPECT_EQ(answers[c.dest], "Route Msgs for " + std::string(c.dest) + "\nTo " + via);
    EXPECT_EQ(via, *c.via ? c.via : "Unknown") << node.LastOutput;
  }
}

}  // namespace
