// Text between the code page of messages and files (CP437) and the windows.
//
// Everything a window shows from a message, a file or a record goes through
// ShowCp437; everything a user types is stored back through StoreCp437, with
// the one table of utils/cp437.h in both directions. A field that takes typed
// text refuses a character the code page does not hold, and says so, rather
// than storing something else in its place.
#pragma once

#include <QObject>
#include <QString>
#include <QValidator>
#include <optional>
#include <string>
#include <string_view>

class QLineEdit;

namespace ui {

QString ShowCp437(std::string_view Text);
// The CP437 bytes of Text; nothing when one of its characters is not in the
// code page.
std::optional<std::string> StoreCp437(const QString& Text);
// The first character of Text that CP437 does not hold; empty when all are held.
QString FirstOutsideCp437(const QString& Text);

// A validator that refuses any edit bringing in a character outside CP437,
// tells the user which one (a tip beside the field) and signals Refused.
class Cp437Guard : public QValidator {
  Q_OBJECT
 public:
  explicit Cp437Guard(QLineEdit* Field);
  State validate(QString& Input, int& Pos) const override;

 signals:
  void Refused(const QString& Character) const;

 private:
  QLineEdit* field_;
};

// The guard of Field, installed on first use.
Cp437Guard* GuardCp437(QLineEdit* Field);

}  // namespace ui
