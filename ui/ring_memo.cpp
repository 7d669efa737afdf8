/*
 * A read-only, unwrapped log view with one document block per line, counted in lines_; with
 * MaxLines above 0 the first block is deleted before appending past the limit, and each new line
 * is coloured and scrolled into view.
 */
#include "ui/ring_memo.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include "ui/cp437_text.h"

namespace ui {

TRingMemo::TRingMemo(QWidget* Parent) : QPlainTextEdit(Parent) {
  setReadOnly(true);
  setLineWrapMode(NoWrap);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Log lines may carry the code page's box-drawing characters: a fixed font
  // keeps them in their columns.
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  QPalette p = palette();
  p.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
  p.setColor(QPalette::Text, Qt::black);
  setPalette(p);
}

void TRingMemo::Add(std::string_view Text) {
  Append(Text, false);
}

void TRingMemo::AddError(std::string_view Text) {
  Append(Text, true);
}

// With 10 lines and N 4, DropFirst runs 7 times and leaves 3.
void TRingMemo::setmaxlines(int32_t N) {
  MaxLines = N;
  if (N <= 0) return;
  while (lines_ >= N) DropFirst();
}

std::string TRingMemo::Line(int32_t I) const {
  if (I < 0 || I >= lines_) return {};
  return StoreCp437(document()->findBlockByNumber(I).text()).value_or(std::string());
}

void TRingMemo::Append(std::string_view Text, bool Error) {
  if (MaxLines > 0 && lines_ >= MaxLines) DropFirst();
  QTextCharFormat format;
  format.setForeground(Error ? QBrush(Qt::red) : QBrush(Qt::black));
  QTextCursor c(document());
  c.movePosition(QTextCursor::End);
  // A block is inserted only after the first line, so an empty memo gets no leading blank line and
  // lines_ matches the block count.
  if (lines_ > 0) c.insertBlock();
  c.insertText(ShowCp437(Text), format);
  ++lines_;
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TRingMemo::DropFirst() {
  if (lines_ == 0) return;
  QTextCursor c(document()->firstBlock());
  // The last block can only be emptied; with more blocks the selection runs into the next one, so
  // the line and its break go together.
  if (lines_ == 1) {
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  } else {
    c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
  }
  c.removeSelectedText();
  --lines_;
}

}  // namespace ui
