// The log window of every program: a read-only memo of text lines that, once
// given a maximum, drops its oldest line to make room for a new one.
#pragma once

#include <QPlainTextEdit>
#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

class TRingMemo : public QPlainTextEdit {
 public:
  explicit TRingMemo(QWidget* Parent = nullptr);

  // 0 or less: no limit.
  int32_t MaxLines = 0;

  // Appends a line of CP437 text, first dropping the oldest line when the memo
  // already holds MaxLines lines.
  virtual void Add(std::string_view Text);
  // The same, in red: a line that reports an error.
  void AddError(std::string_view Text);
  // Sets the maximum; with N > 0 drops the oldest lines until N - 1 are left,
  // so that the next Add fills the memo to N.
  virtual void setmaxlines(int32_t N);

  int32_t LineCount() const { return lines_; }
  // Line I (from 0) as CP437 text.
  std::string Line(int32_t I) const;

 private:
  void Append(std::string_view Text, bool Error);
  void DropFirst();

  int32_t lines_ = 0;
};

}  // namespace ui
