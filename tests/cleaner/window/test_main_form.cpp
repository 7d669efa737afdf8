// The cleaner's window: Pack packs the bases to their limits on a thread of
// its own, the kind boxes choose the bases, Pack One needs an area, and the
// log window shows error lines in red.
#include "cleaner/window/main_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "cleaner/cleaner.h"
#include "msgbase/open_base.h"
#include "tests/toss/tossnode.h"
#include "tests/ui/uitest.h"
#include "ui/controls.h"
#include "ui/ring_memo.h"

namespace {

using tossnode::Node;

// JAM: 12 messages, at most 10, 5 kept when packed. *.MSG: 8 messages, at
// most 6, 4 kept.
class CleanerWindow : public ::testing::Test {
 protected:
  // InitCfgUnit runs here and again in TearDown, so each test starts and ends with the
  // configuration unit freshly initialised; the limits go into the areas before Save writes them
  // out.
  void SetUp() override {
    uitest::App();
    InitCfgUnit();
    for (tossnode::AreaDef& a : node.Areas) {
      if (a.Tag == tossnode::kJamArea) a.Extra = "Maxmsgs=10\nMinmsgs=5\n";
      if (a.Tag == tossnode::kMsgArea) a.Extra = "Maxmsgs=6\nMinmsgs=4\n";
    }
    node.Save();
    WriteBase('J', tossnode::kJamArea, 12);
    WriteBase('N', tossnode::kMsgArea, 8);
  }
  void TearDown() override { InitCfgUnit(); }

  // Writes N echo messages in order with the subjects "number 1" to "number N", so that the
  // subjects left after a pack show which messages stayed; any failed write stops the test.
  void WriteBase(char Type, const std::string& Tag, int N) {
    TAbsMsgBase* base = OpenOrCreateMsgBase(Type, node.AreaBase(Tag), 0);
    ASSERT_NE(base, nullptr) << Tag;
    for (int i = 1; i <= N; ++i) {
      auto m = tossnode::Echo(Tag, "number " + std::to_string(i));
      ASSERT_EQ(base->WriteMsg(m.get()), 0) << Tag << " " << i;
    }
    CloseMsgBase(base);
  }
  // Subjects in the order ReadArea returns them, for comparison with Numbers(From, To): for
  // example, Numbers(8, 12) gives "number 8" to "number 12".
  std::vector<std::string> Subjects(const std::string& Tag) {
    std::vector<std::string> out;
    for (const auto& m : node.ReadArea(Tag)) out.push_back(m->Subject);
    return out;
  }
  std::vector<std::string> Numbers(int From, int To) {
    std::vector<std::string> out;
    for (int i = From; i <= To; ++i) out.push_back("number " + std::to_string(i));
    return out;
  }
  // Clicks the named button, then waits for the pass on the form's thread to end, and fails if
  // WaitFor gives up first.
  void Press(TClnMainForm& Form, const char* Button) {
    QTest::mouseClick(uitest::Child<QPushButton>(Form, Button), Qt::LeftButton);
    ASSERT_TRUE(uitest::WaitFor([&] { return !Form.Running(); }));
  }

  Node node;
  uitest::ArgsEnv args;
};

TEST_F(CleanerWindow, PackPacksEveryBaseToItsLimits) {
  TClnMainForm form;
  form.show();
  EXPECT_EQ(form.windowTitle(), "PLXClean/32 v2.50");
  QTest::mouseClick(uitest::Child<QPushButton>(form, "Button1"), Qt::LeftButton);
  // The busy label shows while the pass runs and is hidden again once Running() turns false.
  EXPECT_TRUE(uitest::Child<QLabel>(form, "f_busy")->isVisible());
  ASSERT_TRUE(uitest::WaitFor([&] { return !form.Running(); }));
  EXPECT_FALSE(uitest::Child<QLabel>(form, "f_busy")->isVisible());
  // JAM keeps its newest 5 of 12 messages, 12 - 5 + 1 = 8, so numbers 8 to 12 remain; *.MSG keeps
  // its newest 4 of 8, which are 5 to 8.
  EXPECT_EQ(Subjects(tossnode::kJamArea), Numbers(8, 12)) << node.Log();
  EXPECT_EQ(Subjects(tossnode::kMsgArea), Numbers(5, 8)) << node.Log();
  auto* memo = uitest::Child<ui::TRingMemo>(form, "PLXLogWin");
  ASSERT_GT(memo->LineCount(), 1);
  // The pass ends with "Done." in the log window and exactly one ENDE line in the log file, which
  // carries the version.
  EXPECT_EQ(memo->Line(memo->LineCount() - 1), "Done.");
  ASSERT_EQ(node.LogLines("ENDE").size(), 1u) << node.Log();
  EXPECT_NE(node.LogLines("ENDE")[0].find(", PLXClean 2.50"), std::string::npos);
}

TEST_F(CleanerWindow, TheKindBoxesChooseTheBasesAndNoneMeansAll) {
  TClnMainForm form;
  // All four kinds are ticked to begin with.
  EXPECT_EQ(form.CheckBoxFlags(), cfMsg | cfHudson | cfJam | cfSquish);
  uitest::Child<QCheckBox>(form, "cb_onmsg")->setChecked(false);
  Press(form, "Button1");
  EXPECT_EQ(Subjects(tossnode::kJamArea), Numbers(8, 12));
  // With the *.MSG box cleared, only the *.MSG base stays whole.
  EXPECT_EQ(Subjects(tossnode::kMsgArea), Numbers(1, 8));
  for (const char* n : {"cb_onmsg", "cb_onhmb", "cb_onjam", "cb_onsquish"})
    uitest::Child<QCheckBox>(form, n)->setChecked(false);
  // With no box ticked the flags are 0, and the next pack takes every kind, so *.MSG is now cut to
  // 5 to 8.
  EXPECT_EQ(form.CheckBoxFlags(), 0);
  Press(form, "Button1");
  EXPECT_EQ(Subjects(tossnode::kMsgArea), Numbers(5, 8));
}

TEST_F(CleanerWindow, PackOneWithoutAnAreaRunsNothing) {
  TClnMainForm form;
  auto* memo = uitest::Child<ui::TRingMemo>(form, "PLXLogWin");
  // With an empty area, Button3Click starts no pass and only logs the message, leaving all 12 JAM
  // messages.
  uitest::Child<ui::TComboBox>(form, "f_PackOneArea")->SetText("");
  form.Button3Click();
  EXPECT_FALSE(form.Running());
  QCoreApplication::processEvents();
  EXPECT_EQ(memo->Line(memo->LineCount() - 1), "No area defined");
  EXPECT_EQ(Subjects(tossnode::kJamArea).size(), 12u);

  auto* area = uitest::Child<ui::TComboBox>(form, "f_PackOneArea");
  EXPECT_GE(area->findText(tossnode::kJamArea), 0);  // the areas to choose from
  area->SetText(tossnode::kJamArea);
  // Pack One packs just the chosen JAM area; the *.MSG base keeps all 8 messages.
  Press(form, "Button3");
  EXPECT_EQ(Subjects(tossnode::kJamArea), Numbers(8, 12));
  EXPECT_EQ(Subjects(tossnode::kMsgArea).size(), 8u);
}

TEST_F(CleanerWindow, ASecondPressDuringAPassStartsNothing) {
  TClnMainForm form;
  auto* pack = uitest::Child<QPushButton>(form, "Button1");
  QTest::mouseClick(pack, Qt::LeftButton);
  // Button2 is clicked while the Pack pass still runs; a single ENDE line shows that only one pass
  // was made.
  QTest::mouseClick(uitest::Child<QPushButton>(form, "Button2"), Qt::LeftButton);
  ASSERT_TRUE(uitest::WaitFor([&] { return !form.Running(); }));
  EXPECT_EQ(node.LogLines("ENDE").size(), 1u) << node.Log();
}

}  // namespace
