// The dialogs: answers of message boxes, the input box's CP437 text, and the
// file dialog's filters.
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include "tests/ui/uitest.h"

namespace {

TEST(Dialogs, AMessageBoxAnswersWithTheButtonPressed) {
  uitest::App();
  struct {
    ui::Buttons Which;
    QMessageBox::StandardButton Press;
    ui::Answer Expected;
  } cases[] = {{ui::Buttons::YesNo, QMessageBox::Yes, ui::Answer::Yes},
               {ui::Buttons::YesNo, QMessageBox::No, ui::Answer::No},
               {ui::Buttons::OkCancel, QMessageBox::Cancel, ui::Answer::Cancel},
               {ui::Buttons::Ok, QMessageBox::Ok, ui::Answer::Ok}};
  // Each case queues a handler that clicks the case's standard button in the open QMessageBox, and
  // MessageBox has to turn that button into the expected ui::Answer.
  for (const auto& c : cases) {
    QString title;
    uitest::WhenModalOpens([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      // Any other modal widget is closed rather than acted on, so the loop cannot wait on a dialog
      // it does not expect.
      if (!box) return w->close();
      title = box->windowTitle();
      box->button(c.Press)->click();
      return true;
    });
    // WhenModalOpens is set up first because its timer only runs once MessageBox has started the
    // modal loop; the CP437 title bytes must appear decoded in the window title.
    EXPECT_EQ(ui::MessageBox(nullptr, "Delete Link ?", "L\x94schen", c.Which), c.Expected);
    EXPECT_EQ(title, QString::fromUtf8("Löschen"));
  }
}

TEST(Dialogs, TheInputBoxGivesTypedTextAsCp437OrNothingOnCancel) {
  uitest::App();
  std::string value = "2:240/1";
  uitest::WhenModalOpens([](QWidget* w) {
    auto* edit = w->findChild<QLineEdit*>();
    edit->clear();
    // The euro sign in the typed text is refused, so only the other letters reach value, stored as
    // CP437 bytes.
    uitest::Type(edit, QString::fromUtf8("Gr€üße"));
    qobject_cast<QDialog*>(w)->accept();
  });
  ASSERT_TRUE(ui::InputQuery(nullptr, "Export", "File name", value));
  EXPECT_EQ(value, "Gr\x81\xE1\x65");

  uitest::WhenModalOpens([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  // Rejecting the dialog makes InputQuery return false and leave value as the previous call set
  // it.
  EXPECT_FALSE(ui::InputQuery(nullptr, "Routing Test", "Destination Nodenr", value));
  EXPECT_EQ(value, "Gr\x81\xE1\x65");
}

// Whether a file dialog with Filter shows Name.
bool Shows(const QString& Filter, const QString& Name) {
  // The patterns are taken from the final parenthesised part of a filter, so "Text (*.txt)" gives
  // "*.txt".
  QRegularExpression inside("\\((.*)\\)$");
  QString patterns = inside.match(Filter).captured(1);
  // Each space-separated pattern becomes an anchored wildcard match; that match is case-sensitive,
  // so the upper-case names below are shown only if FileFilters itself writes patterns for both
  // cases.
  for (const QString& p : patterns.split(' '))
    if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(p))
            .match(Name)
            .hasMatch())
      return true;
  return false;
}

TEST(Dialogs, FiltersTakeTheGivenPatternsWithoutRegardToCase) {
  // The input alternates captions and patterns separated by '|'; the "Empty" pair has no pattern
  // and is dropped, leaving 3 filters, and "*.doc;*.asc" becomes a single filter.
  QStringList f = ui::FileFilters("All (*.*)|*.*|Text (*.txt)|*.txt|Two|*.doc;*.asc|Empty||");
  ASSERT_EQ(f.size(), 3);
  struct {
    int Filter;
    const char* Name;
    bool Shown;
  } cases[] = {{0, "README", true},         {0, "a.b", true},
               {1, "notes.txt", true},      {1, "NOTES.TXT", true},
               {1, "notes.txt.bak", false}, {1, "txt", false},
               {2, "Rules.DOC", true},      {2, "x.asc", true},
               {2, "x.txt", false}};
  for (const auto& c : cases)
    EXPECT_EQ(Shows(f[c.Filter], c.Name), c.Shown) << f[c.Filter].toStdString() << " " << c.Name;
  // The caption stays ahead of the parenthesised patterns.
  EXPECT_TRUE(f[1].startsWith("Text ("));
}

}  // namespace
