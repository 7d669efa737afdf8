/*
 * Builds each modal dialog on the stack, shows every text converted from CP437, stores typed text
 * back as CP437 and maps Qt's results to this module's enums. FileFilters turns pipe-separated
 * description and pattern pairs into Qt name filters; OpenFileName passes file names to and from
 * the dialog as file-system bytes through QFile's name encoding.
 */
#include "ui/dialogs.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "ui/controls.h"
#include "ui/cp437_text.h"

namespace ui {

Answer MessageBox(QWidget* Parent, std::string_view Text, std::string_view Caption, Buttons Which,
                  Icon Kind) {
  QMessageBox box(Parent);
  box.setObjectName("MessageBox");
  box.setWindowTitle(ShowCp437(Caption));
  box.setText(ShowCp437(Text));
  switch (Kind) {
    case Icon::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case Icon::Question:
      box.setIcon(QMessageBox::Question);
      break;
    case Icon::Error:
      box.setIcon(QMessageBox::Critical);
      break;
    case Icon::None:
      break;
  }
  switch (Which) {
    case Buttons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case Buttons::OkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setEscapeButton(QMessageBox::Cancel);
      break;
    case Buttons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setEscapeButton(QMessageBox::No);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Cancel:
      return Answer::Cancel;
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    default:
      // Ok, or any other result: No for a Yes/No box, otherwise Ok.
      return Which == Buttons::YesNo ? Answer::No : Answer::Ok;
  }
}

bool InputQuery(QWidget* Parent, std::string_view Caption, std::string_view Prompt,
                std::string& Value) {
  QInputDialog dialog(Parent);
  dialog.setObjectName("InputBox");
  dialog.setWindowTitle(ShowCp437(Caption));
  dialog.setLabelText(ShowCp437(Prompt));
  dialog.setTextValue(ShowCp437(Value));
  // The dialog's own line edit, when found, gets the CP437 guard and room for 60 characters.
  if (auto* edit = dialog.findChild<QLineEdit*>()) {
    GuardCp437(edit);
    FitChars(edit, 60);  // a file name with its path reads whole
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  std::optional<std::string> typed = StoreCp437(dialog.textValue());
  // A text that still holds a character outside CP437 counts as cancelled, and Value keeps its old
  // text.
  if (!typed) return false;
  Value = *typed;
  return true;
}

namespace {

// "*.txt" as a pattern that takes "A.TXT" too.
QString AnyCase(const QString& Pattern) {
  QString out;
  for (QChar c : Pattern) {
    if (c.isLetter()) {
      // "*.txt" becomes "*.[tT][xX][tT]".
      out += '[' + QString(c.toLower()) + QString(c.toUpper()) + ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

QStringList FileFilters(std::string_view Pairs) {
  QStringList parts = ShowCp437(Pairs).split('|');
  QStringList filters;
  // Pairs go two at a time, and a trailing description without patterns is dropped. "Text
  // (*.txt)|*.txt;*.log" gives "Text (*.[tT][xX][tT] *.[lL][oO][gG])".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString name = parts[i].trimmed();
    // The description may name its patterns; the dialog is told the given ones.
    if (qsizetype open = name.indexOf('('); open > 0) name = name.left(open).trimmed();
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      QString pattern = p.trimmed();
      // "*.*" becomes "*" so that a name without a dot still matches.
      patterns << (pattern == "*.*" ? QString("*") : AnyCase(pattern));
    }
    // A pair with only empty patterns yields no filter.
    if (!patterns.isEmpty()) filters << name + " (" + patterns.join(' ') + ")";
  }
  return filters;
}

std::optional<std::string> OpenFileName(QWidget* Parent, std::string_view Title,
                                        std::string_view Pairs, std::string_view Start) {
  QFileDialog dialog(Parent, ShowCp437(Title));
  dialog.setObjectName("OpenDialog");
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // The filter list shows only each description, not its bracketed patterns.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  if (!Pairs.empty()) dialog.setNameFilters(FileFilters(Pairs));
  // Start is decoded as file-system bytes, the same encoding the chosen name is returned in.
  if (!Start.empty()) dialog.selectFile(QFile::decodeName(QByteArray(Start.data(), Start.size())));
  // A cancel, or an accept with no file chosen, gives nothing.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  QByteArray name = QFile::encodeName(dialog.selectedFiles().first());
  return std::string(name.constData(), static_cast<size_t>(name.size()));
}

}  // namespace ui
