// The main window's Export and Import entries for the area lists of editors
// and other tossers: a file name asked for, or a file chosen and the import
// confirmed.
#include <QAction>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "cfgprog/main_window.h"
#include "config/areas.h"
#include "tests/toss/tossnode.h"
#include "tests/ui/uitest.h"
#include "toss/tosser.h"

namespace {

// The main window is built over the saved configuration of a toss node, with its AREAS.BBS name
// pointed at the node's own file.
class AreaListMenuTest : public ::testing::Test {
 public:
  void SetUp() override {
    uitest::App();
    node.Save();
    // The form is created only after node.Save(), and its Cfg must exist before the area list can
    // be pointed at.
    form = std::make_unique<TCfgMainForm>();
    ASSERT_NE(form->Cfg, nullptr);
    form->Cfg->AreasBbs = node.Path("areas.bbs");
  }
  void TearDown() override {
    // Nothing the test changed is written when the window goes.
    if (form && form->Cfg && form->Cfg->AreaList) {
      form->Cfg->AreaList->Modified = 0;
      // Each area's flag is cleared as well as the list's own flag.
      for (int32_t i = 0; i < form->Cfg->AreaList->Count(); ++i)
        form->Cfg->AreaList->AreaAt(i)->Modified = 0;
    }
  }

  // trigger() runs the handler at once, so any dialog it opens must already have an answer queued
  // by AnswerInput or ChooseAndConfirm.
  void Trigger(const char* Name) {
    auto* action = form->findChild<QAction*>(Name);
    ASSERT_NE(action, nullptr) << Name;
    action->trigger();
  }
  // Answers the next input box: the text it offered is kept, Text typed,
  // and confirmed or cancelled.
  void AnswerInput(const std::string& Text, bool Ok) {
    // Text and Ok are captured by value because the callback runs later, once the dialog opens.
    // The offered text is stored for the test to check.
    uitest::WhenModalOpens([this, Text, Ok](QWidget* w) {
      auto* box = qobject_cast<QInputDialog*>(w);
      ASSERT_NE(box, nullptr);
      offered = box->textValue().toStdString();
      box->setTextValue(QString::fromStdString(Text));
      Ok ? box->accept() : box->reject();
    });
  }
  // Chooses File in the next file dialog, then answers the confirmation.
  void ChooseAndConfirm(const std::string& File, QMessageBox::StandardButton Answer) {
    uitest::WhenModalOpens([File, Answer](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(dialog, nullptr);
      // This answer is queued only once the file dialog is open, so it catches the confirmation
      // box that follows the choice of file, not the file dialog itself.
      uitest::WhenModalOpens([Answer](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_NE(box->text().toStdString().find("Import areas and links"), std::string::npos);
        box->button(Answer)->click();
      });
      dialog->selectFile(QString::fromStdString(File));
      static_cast<QDialog*>(dialog)->accept();
    });
  }

  tossnode::Node node;
  std::unique_ptr<TCfgMainForm> form;
  std::string offered;
};

TEST_F(AreaListMenuTest, ExportAsksForTheFileStartingWithTheConfiguredOne) {
  AnswerInput(node.Path("areas.bbs"), true);
  Trigger("ExpAreasBBS");
  EXPECT_EQ(offered, node.Path("areas.bbs"));
  EXPECT_NE(node.Read("areas.bbs").find(std::string(tossnode::kJamArea)), std::string::npos);

  AnswerInput(node.Path("squish.cfg"), true);
  Trigger("SquishCfg1");
  // Unlike ExpAreasBBS, the Squish entry offers a bare file name rather than a configured path.
  EXPECT_EQ(offered, "squish.cfg");
  EXPECT_NE(node.Read("squish.cfg").find(std::string(tossnode::kSquishArea)), std::string::npos);
}

TEST_F(AreaListMenuTest, ACancelledOrEmptyPromptWritesNothing) {
  AnswerInput(node.Path("timed.cfg"), false);
  Trigger("TimeEdCfg1");
  EXPECT_EQ(offered, "timedplx.cfg");
  // An empty name that is confirmed must write nothing, the same as a cancel. The log is checked
  // for any "Writing" line.
  AnswerInput("", true);
  Trigger("GoldEdCfg1");
  EXPECT_FALSE(node.Exists("timed.cfg"));
  for (const std::string& line : uitest::MemoLines(*form, "cfglogwin"))
    EXPECT_FALSE(line.starts_with("Writing")) << line;
}

TEST_F(AreaListMenuTest, ImportRunsOnlyWhenConfirmed) {
  node.Write("import.bbs", "origin\n!/jam/new NEW.ECHO " + tossnode::A(tossnode::kDown3) + "\n");
  // Cancel at the confirmation leaves the area list without NEW.ECHO. Only the second run,
  // answered Ok, adds the area with its path and one link.
  ChooseAndConfirm(node.Path("import.bbs"), QMessageBox::Cancel);
  Trigger("AreasBBS1");
  EXPECT_EQ(form->Cfg->FindAreaByTag("NEW.ECHO"), nullptr);

  ChooseAndConfirm(node.Path("import.bbs"), QMessageBox::Ok);
  Trigger("AreasBBS1");
  TAreaRec* area = form->Cfg->FindAreaByTag("NEW.ECHO");
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->Path, "/jam/new");
  EXPECT_EQ(area->Links->Count(), 1);
}

}  // namespace
