// The standard controls as the forms use them: names and hints, combo boxes
// filled when they open, radio groups.
#include "ui/controls.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>

#include "tests/ui/uitest.h"

namespace {

// The helper gives the box the object name it is passed, so findChild by that name returns the
// same pointer; the last argument is the box's starting check state, and a busy dot starts hidden.
TEST(Controls, AControlCarriesItsNameCaptionAndHint) {
  uitest::App();
  QWidget form;
  QCheckBox* box = ui::NewCheckBox(&form, "fc_toss", "Toss", "Toss incoming mail packets", true);
  EXPECT_EQ(form.findChild<QCheckBox*>("fc_toss"), box);
  EXPECT_EQ(box->text(), "Toss");
  EXPECT_EQ(box->toolTip(), "Toss incoming mail packets");
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(ui::NewBusyDot(&form, "f_busy")->isHidden());
}

// Sorted orders whatever OnDropDown supplies through SetItems, so "Alpha" comes before "beta"
// although "zeta" was given first.
TEST(Controls, AComboBoxIsFilledWhenItOpensAndKeepsItsText) {
  uitest::App();
  ui::TComboBox combo(nullptr, "Zieledit");
  combo.Sorted = true;
  int opened = 0;
  combo.OnDropDown = [&] {
    ++opened;
    combo.SetItems({"zeta", "Alpha",
                    "\x8E"
                    "RGER",
                    "beta"});
  };
  // Nothing is listed until the popup opens, because the items are only filled inside OnDropDown.
  combo.SetText("typed");
  EXPECT_EQ(combo.count(), 0);
  combo.showPopup();
  EXPECT_EQ(opened, 1);
  ASSERT_EQ(combo.count(), 4);
  EXPECT_EQ(combo.itemText(0), "Alpha");
  EXPECT_EQ(combo.itemText(1), "beta");
  // Filling the list does not replace the text already typed into the edit part.
  EXPECT_EQ(combo.Text(), "typed");
  combo.hidePopup();
  // Items are shown as Unicode, so findText needs the decoded form, while Text() gives back the
  // CP437 bytes the item was set from.
  combo.setCurrentIndex(combo.findText(QString::fromUtf8("ÄRGER")));
  EXPECT_EQ(combo.Text(),
            "\x8E"
            "RGER");
}

TEST(Controls, ARadioGroupTellsItsChoice) {
  uitest::App();
  ui::TRadioGroup group(nullptr, "ChooseMailTyp", " Mail type to send ",
                        {"Netmail/Group-Mail", "Echomail"});
  int clicks = 0;
  group.OnClick = [&] { ++clicks; };
  // ItemIndex -1 means that no button is chosen.
  EXPECT_EQ(group.ItemIndex(), -1);
  group.SetItemIndex(1);
  EXPECT_EQ(group.ItemIndex(), 1);
  EXPECT_EQ(clicks, 0);  // only the user's choice is a click
  QList<QRadioButton*> buttons = group.findChildren<QRadioButton*>();
  ASSERT_EQ(buttons.size(), 2);
  QTest::mouseClick(buttons[0], Qt::LeftButton);
  EXPECT_EQ(group.ItemIndex(), 0);
  EXPECT_EQ(clicks, 1);
  // Setting -1 clears the choice again, again without a click.
  group.SetItemIndex(-1);
  EXPECT_EQ(group.ItemIndex(), -1);
}

}  // namespace
