// The poster's window: its controls by mail type, posts of a text file as
// echomail (a packet in the local inbound that plx32 TOSS stores) and as
// netmail, its lists filled from the configuration, and a command line that
// fills the form without posting.
#include "poster/window/main_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

#include "config/configuration.h"
#include "config/language.h"
#include "tests/toss/tossnode.h"
#include "tests/ui/uitest.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/ring_memo.h"

namespace {

using tossnode::Node;

// Drives the poster's window through its named child controls: each test builds a TPLXPostMainForm
// over a node saved in SetUp, fills its combo boxes and edits, sends, then checks what reached the
// local inbound or the netmail folder. SetUp makes the application object before any form and
// calls InitCfgUnit before the node is saved; TearDown calls InitCfgUnit again after each test.
// The notice text holds a byte above 0x7F, so a test can see it arrive unchanged. The args member
// holds the command line that a form reads when it is built.
class PosterWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt widgets cannot be built without an application object, so this comes before any form.
    uitest::App();
    InitCfgUnit();
    node.Save();
    text = node.Path("notice.txt");
    node.Write("notice.txt", "Hello from the window\nsecond line \x81\n");
  }
  void TearDown() override { InitCfgUnit(); }

  // Combo is the object name of the combo box whose text is set.
  void Fill(TPLXPostMainForm& Form, const char* Combo, const std::string& Text) {
    uitest::Child<ui::TComboBox>(Form, Combo)->SetText(Text);
  }
  // The post runs while Running() is true, so nothing may be read before the wait ends. A failed
  // ASSERT here returns only from this helper, not from the test.
  void Send(TPLXPostMainForm& Form) {
    QTest::mouseClick(uitest::Child<QPushButton>(Form, "SMailButton"), Qt::LeftButton);
    ASSERT_TRUE(uitest::WaitFor([&] { return !Form.Running(); }));
  }
  // The lines shown in the memo named logwin, where the form reports its run.
  std::vector<std::string> Lines(QWidget& Form) { return uitest::MemoLines(Form, "logwin"); }

  Node node;
  uitest::ArgsEnv args;
  std::string text;
};

TEST_F(PosterWindow, OpensOnEchomailAndNetmailSwitchesTheControls) {
  TPLXPostMainForm form;
  EXPECT_EQ(form.windowTitle(), "PLXPost/32 v2.50");
  auto* type = uitest::Child<ui::TRadioGroup>(form, "ChooseMailTyp");
  // Item 1 is echomail and item 0 is netmail, as the click on the first radio button below shows.
  EXPECT_EQ(type->ItemIndex(), 1);
  const char* netmailOnly[] = {"GroupStrEdit", "DestEdit", "AttachButton",
                               "FAttachEdit",  "Label3",   "Label4"};
  EXPECT_TRUE(uitest::Child<QWidget>(form, "Zieledit")->isEnabled());
  for (const char* n : netmailOnly) EXPECT_FALSE(uitest::Child<QWidget>(form, n)->isEnabled()) << n;

  // Choosing netmail locks the area box to "Netmail" and unlocks every control that only netmail
  // uses.
  QTest::mouseClick(type->findChildren<QRadioButton*>()[0], Qt::LeftButton);
  EXPECT_EQ(uitest::Child<ui::TComboBox>(form, "Zieledit")->Text(), "Netmail");
  EXPECT_FALSE(uitest::Child<QWidget>(form, "Zieledit")->isEnabled());
  EXPECT_FALSE(uitest::Child<QWidget>(form, "Label1")->isEnabled());
  for (const char* n : netmailOnly) EXPECT_TRUE(uitest::Child<QWidget>(form, n)->isEnabled()) << n;
}

TEST_F(PosterWindow, TipsReadInTheNodesLanguage) {
  TPLXPostMainForm form;
  // Words of another language that must not show in any text of the form.
  const char* foreign[] = {"Absender", "Empfaenger", "Betreff", "gesendet", "Datei", " Art"};
  for (const std::string& text : uitest::ShownTexts(form))
    for (const char* word : foreign) EXPECT_EQ(text.find(word), std::string::npos) << text;
  EXPECT_EQ(uitest::Child<QWidget>(form, "Zieledit")->toolTip().toStdString(), LangText(3465));
  EXPECT_EQ(uitest::Child<QWidget>(form, "OrigEdit")->toolTip().toStdString(), LangText(3464));
}

TEST_F(PosterWindow, PostsEchomailThatTheTosserStores) {
  {
    TPLXPostMainForm form;
    Fill(form, "Zieledit", tossnode::kJamArea);
    uitest::Child<QLineEdit>(form, "filenameedit")->setText(QString::fromStdString(text));
    // "_" is a blank only on the command line; typed here, it stays.
    Fill(form, "FromEdit", "Sys_Op");
    uitest::Child<ui::TEdit>(form, "ToEdit")->SetText("All");
    uitest::Child<ui::TEdit>(form, "SubjEdit")->SetText("Notice from the window");
    Send(form);
    std::vector<std::string> lines = Lines(form);
    ASSERT_FALSE(lines.empty());
    // Every line the form reports starts with "- ".
    for (const std::string& l : lines) EXPECT_EQ(l.rfind("- ", 0), 0u) << l;
  }
  ASSERT_EQ(node.Files("local").size(), 1u);
  testutil::RunResult r = node.Run({"TOSS"});
  EXPECT_EQ(r.exit_code, 2) << node.LastOutput;
  auto msgs = node.ReadArea(tossnode::kJamArea);
  ASSERT_EQ(msgs.size(), 1u) << node.LastOutput;
  EXPECT_EQ(msgs[0]->From, "Sys_Op");
  EXPECT_EQ(msgs[0]->Subject, "Notice from the window");
  std::string body(msgs[0]->Text());
  // The byte above 0x7F from the notice survives the post and the toss.
  EXPECT_NE(body.find("second line \x81"), std::string::npos) << body;
  // The window posts under the program name of the configuration, not the
  // batch run's "PLXPost".
  EXPECT_NE(body.find("\x01PID: Pellix/32 2.50\r"), std::string::npos) << body;
  EXPECT_NE(body.find("\r--- Pellix/32 v2.50\r"), std::string::npos) << body;
  // The toss took the packet out of the local inbound.
  EXPECT_TRUE(node.Files("local").empty());
}

TEST_F(PosterWindow, PostsNetmailToTheChosenNode) {
  {
    TPLXPostMainForm form;
    // The index is set, then the click handler is called directly, so the controls switch to
    // netmail as they do after a click.
    uitest::Child<ui::TRadioGroup>(form, "ChooseMailTyp")->SetItemIndex(0);
    form.ChooseMailTypClick();
    uitest::Child<QLineEdit>(form, "filenameedit")->setText(QString::fromStdString(text));
    Fill(form, "FromEdit", "Poster");
    Fill(form, "DestEdit", tossnode::A(tossnode::kDown3));
    uitest::Child<ui::TEdit>(form, "ToEdit")->SetText("Sysop Three");
    uitest::Child<ui::TEdit>(form, "SubjEdit")->SetText("Netmail from the window");
    Send(form);
  }
  auto msgs = node.ReadNetmail();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0]->To, "Sysop Three");
  EXPECT_EQ(tossnode::A(msgs[0]->DestAddr), tossnode::A(tossnode::kDown3));
  EXPECT_EQ(msgs[0]->Subject, "Netmail from the window");
  const std::string body(msgs[0]->Text());
  EXPECT_NE(body.find("\x01PID: Pellix/32 2.50\r"), std::string::npos) << body;
  // Netmail ends with the tear line and gets no origin line.
  EXPECT_TRUE(body.ends_with("\r--- Pellix/32 v2.50\r")) << body;
  EXPECT_TRUE(node.Files("local").empty());
}

TEST_F(PosterWindow, WithoutAMailTypeItAsksForOneAndPostsNothing) {
  TPLXPostMainForm form;
  // An index of -1 leaves no mail type chosen.
  uitest::Child<ui::TRadioGroup>(form, "ChooseMailTyp")->SetItemIndex(-1);
  QString said;
  // The box is closed as soon as it opens, so the handler call below can return; its text is kept
  // for the check.
  uitest::WhenModalOpens([&](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) said = box->text();
    w->close();
  });
  form.SMailButtonClick();
  EXPECT_EQ(said, "Choose mail typ first");
  EXPECT_FALSE(form.Running());
  EXPECT_TRUE(node.Files("local").empty());
}

TEST_F(PosterWindow, ListsAreFilledFromTheConfigurationAsTheyOpen) {
  TPLXPostMainForm form;
  // Each list is opened first, because the lists are filled only as they open.
  auto items = [&](const char* name) {
    auto* box = uitest::Child<ui::TComboBox>(form, name);
    box->showPopup();
    std::vector<std::string> out;
    for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
    box->hidePopup();
    return out;
  };
  using V = std::vector<std::string>;
  // Not the bad and dupe areas: nothing is posted there.
  EXPECT_EQ(items("Zieledit"), (V{"PELLIX.JAM", "PELLIX.MSG", "PELLIX.SQUISH"}));
  // The node's downlinks; the next list holds only its own address.
  EXPECT_EQ(items("DestEdit"), (V{"2:240/2", "2:240/3", "2:240/4"}));
  EXPECT_EQ(items("OrigEdit"), (V{"2:240/1"}));
}

TEST_F(PosterWindow, ACommandLineFillsTheFormAndPostsNothing) {
  // Without -run nothing is posted. "_" becomes a blank here: "Sys_Op" gives "Sys Op" and
  // "Hi_there" gives "Hi there".
  args.args = {text, "NETMAIL", "-From:Sys_Op", "-Dest:2:240/4", "-Subj:Hi_there"};
  TPLXPostMainForm form;
  EXPECT_EQ(uitest::Child<QLineEdit>(form, "filenameedit")->text().toStdString(), text);
  EXPECT_EQ(uitest::Child<ui::TComboBox>(form, "FromEdit")->Text(), "Sys Op");
  EXPECT_EQ(uitest::Child<ui::TEdit>(form, "SubjEdit")->Text(), "Hi there");
  EXPECT_EQ(uitest::Child<ui::TComboBox>(form, "DestEdit")->Text(), "2:240/4");
  // The target NETMAIL selects the netmail item, index 0.
  EXPECT_EQ(uitest::Child<ui::TRadioGroup>(form, "ChooseMailTyp")->ItemIndex(), 0);
  // Queued events run first, so a post started later by the event loop would still show up in the
  // netmail folder.
  QCoreApplication::processEvents();
  EXPECT_TRUE(node.ReadNetmail().empty());
}

TEST_F(PosterWindow, TheAsciiFilterShowsAscFiles) {
  QStringList filters = ui::FileFilters(kTextFileFilter);
  ASSERT_EQ(filters.size(), 4);
  QString ascii = filters[2];
  ASSERT_TRUE(ascii.startsWith("ASCII ("));
  // Drops the 7 characters of "ASCII (" and the closing ")": a filter such as "ASCII (*.asc)"
  // gives "*.asc". Both spellings must match, so the pattern has to cover upper and lower case.
  QString pattern = ascii.mid(7, ascii.size() - 8);
  for (const char* name : {"notes.asc", "NOTES.ASC"})
    EXPECT_TRUE(QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern))
                    .match(name)
                    .hasMatch())
        << name << " " << pattern.toStdString();
}

}  // namespace
