#include "ui/check_list_box.h"

#include <gtest/gtest.h>

#include "tests/ui/uitest.h"

namespace {

TEST(CheckListBox, EachItemKeepsItsOwnCheck) {
  uitest::App();
  ui::TCheckListBox box(nullptr, "EchoPktCheckBox", {"Hold", "Direct", "Crash"});
  ASSERT_EQ(box.Count(), 3);
  EXPECT_FALSE(box.Checked(0));
  box.SetChecked(2, true);
  EXPECT_TRUE(box.Checked(2));
  EXPECT_FALSE(box.Checked(1));
  // A user's click on the box of an item checks it.
  box.show();
  QRect r = box.visualItemRect(box.item(1));
  QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, QPoint(r.left() + 8, r.center().y()));
  EXPECT_TRUE(box.Checked(1));
  EXPECT_FALSE(box.Checked(7));
  box.SetChecked(7, true);  // no such item: nothing happens
}

}  // namespace
