// A multi-line edit of CP437 text, one entry per line.
#pragma once

#include <QPlainTextEdit>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class TMemo : public QPlainTextEdit {
 public:
  TMemo(QWidget* Parent, const char* Name, const char* Hint = "");

  // The lines as CP437; nothing when a character is outside the code page.
  std::optional<std::vector<std::string>> Lines() const;
  void SetLines(const std::vector<std::string>& Cp437Lines);
};

}  // namespace ui
