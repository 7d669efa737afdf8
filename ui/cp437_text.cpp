/*
 * Converts text between CP437 bytes and QString through the table of utils/cp437.h, and installs
 * on line edits a validator that refuses characters CP437 lacks.
 */
#include "ui/cp437_text.h"

#include <QLineEdit>
#include <QToolTip>

#include "config/language.h"
#include "utils/cp437.h"

namespace ui {

namespace {

// The language text that names a refused character.
constexpr int32_t kRefusedCharText = 2100;

}  // namespace

QString ShowCp437(std::string_view Text) {
  std::string utf8 = Cp437ToUtf8(Text);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::optional<std::string> StoreCp437(const QString& Text) {
  std::string out;
  out.reserve(static_cast<size_t>(Text.size()));
  for (char32_t c : Text.toUcs4()) {
    char b = 0;
    // All or nothing: one unmapped character discards the whole result.
    if (!UnicodeToCp437(c, b)) return std::nullopt;
    out += b;
  }
  return out;
}

QString FirstOutsideCp437(const QString& Text) {
  for (char32_t c : Text.toUcs4()) {
    char b = 0;
    if (!UnicodeToCp437(c, b)) return QString::fromUcs4(&c, 1);
  }
  return {};
}

Cp437Guard::Cp437Guard(QLineEdit* Field) : QValidator(Field), field_(Field) {}

QValidator::State Cp437Guard::validate(QString& Input, int&) const {
  QString bad = FirstOutsideCp437(Input);
  if (bad.isEmpty()) return Acceptable;
  // The language text for a refused character, converted from CP437, followed by the character
  // itself.
  QString text = ShowCp437(LangText(kRefusedCharText)) + bad;
  QToolTip::showText(field_->mapToGlobal(QPoint(0, field_->height())), text, field_);
  emit Refused(bad);
  // Invalid makes the line edit reject the edit, so the field keeps its former text.
  return Invalid;
}

Cp437Guard* GuardCp437(QLineEdit* Field) {
  // Returns the guard already installed, so repeated calls never replace it with a second one.
  if (auto* guard = qobject_cast<Cp437Guard*>(const_cast<QValidator*>(Field->validator())))
    return guard;
  auto* guard = new Cp437Guard(Field);
  Field->setValidator(guard);
  return guard;
}

}  // namespace ui
