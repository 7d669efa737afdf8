// Typed text is stored in CP437; a character the code page lacks is refused
// with a message, never replaced.
#include "ui/cp437_text.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "tests/ui/uitest.h"
#include "ui/controls.h"

namespace {

TEST(Cp437Text, TypedTextIsStoredAsCp437Bytes) {
  uitest::App();
  ui::TEdit edit(nullptr, "edit");
  // Type sends one key press per character; text() keeps the Unicode that was typed, while Text()
  // gives the CP437 bytes, and SetText converts the other way.
  uitest::Type(&edit, QString::fromUtf8("Grüße ½"));
  EXPECT_EQ(edit.Text(), "Gr\x81\xE1\x65 \xAB");
  edit.SetText("\x8E\x99");
  EXPECT_EQ(edit.text(), QString::fromUtf8("ÄÖ"));
  EXPECT_EQ(edit.Text(), "\x8E\x99");
}

TEST(Cp437Text, ACharacterOutsideTheCodePageIsRefusedAndReported) {
  uitest::App();
  // Each of these characters has no CP437 byte, so the edit keeps its old text and Refused fires
  // once, carrying the refused character as its first argument.
  for (const char* typed : {"€", "ã", "中", "ő"}) {
    ui::TEdit edit(nullptr, "edit");
    edit.SetText("Preis 5");
    QSignalSpy refused(ui::GuardCp437(&edit), &ui::Cp437Guard::Refused);
    // Moving the cursor to the end makes any accepted character append to "Preis 5".
    edit.end(false);
    uitest::Type(&edit, QString::fromUtf8(typed));
    EXPECT_EQ(edit.Text(), "Preis 5") << typed;
    ASSERT_EQ(refused.count(), 1) << typed;
    EXPECT_EQ(refused.at(0).at(0).toString(), QString::fromUtf8(typed));
  }
}

TEST(Cp437Text, PastedTextWithOneForeignCharacterIsRefusedWhole) {
  uitest::App();
  ui::TComboBox combo(nullptr, "combo");
  combo.SetText("abc");
  QSignalSpy refused(ui::GuardCp437(combo.lineEdit()), &ui::Cp437Guard::Refused);
  // A pasted string with one unmappable character is refused as a whole, so the "ü" before it does
  // not get in either.
  combo.lineEdit()->insert(QString::fromUtf8("ü€"));
  EXPECT_EQ(combo.Text(), "abc");
  EXPECT_EQ(refused.count(), 1);
}

TEST(Cp437Text, StoreRefusesWhatShowCannotHaveMade) {
  // Bytes 1 to 255 round-trip through ShowCp437 and StoreCp437; byte 0 is left out of the string.
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(ui::StoreCp437(ui::ShowCp437(all)), all);
  EXPECT_FALSE(ui::StoreCp437(QString::fromUtf8("a€b")).has_value());
  // FirstOutsideCp437 gives the first character without a byte, here the euro sign, although "ã"
  // after it has none either.
  EXPECT_EQ(ui::FirstOutsideCp437(QString::fromUtf8("aä€ã")), QString::fromUtf8("€"));
}

}  // namespace
