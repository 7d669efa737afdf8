/*
 * A plain-text edit without line wrap that exchanges its content as CP437 lines, split and joined
 * on newlines.
 */
#include "ui/memo.h"

#include "ui/cp437_text.h"

namespace ui {

TMemo::TMemo(QWidget* Parent, const char* Name, const char* Hint) : QPlainTextEdit(Parent) {
  setObjectName(Name);
  if (Hint && *Hint) setToolTip(QString::fromUtf8(Hint));
  setLineWrapMode(QPlainTextEdit::NoWrap);
}

std::optional<std::vector<std::string>> TMemo::Lines() const {
  QString text = toPlainText();
  // An empty edit gives no lines, not one empty line; "a\n" gives "a" and an empty last line.
  if (text.isEmpty()) return std::vector<std::string>{};
  std::vector<std::string> lines;
  for (const QString& line : text.split('\n')) {
    std::optional<std::string> bytes = StoreCp437(line);
    // One line outside CP437 makes the whole result nothing.
    if (!bytes) return std::nullopt;
    lines.push_back(std::move(*bytes));
  }
  return lines;
}

void TMemo::SetLines(const std::vector<std::string>& Cp437Lines) {
  QStringList lines;
  for (const std::string& line : Cp437Lines) lines << ShowCp437(line);
  setPlainText(lines.join('\n'));
}

}  // namespace ui
