/*
 * Fills a list widget with CP437 items converted for display, each unchecked with its own check
 * box, and fixes its height so every row shows whole.
 */
#include "ui/check_list_box.h"

#include "ui/cp437_text.h"

namespace ui {

TCheckListBox::TCheckListBox(QWidget* Parent, const char* Name,
                             const std::vector<std::string>& Items, const char* Hint)
    : QListWidget(Parent) {
  setObjectName(Name);
  if (Hint && *Hint) setToolTip(QString::fromUtf8(Hint));
  for (const std::string& text : Items) {
    auto* item = new QListWidgetItem(ShowCp437(text), this);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(Qt::Unchecked);
  }
  // The lists are short and fixed: every entry stays in view, whole.
  int frame = 2 * frameWidth();
  if (count() > 0) {
    // Every row is taken to be as tall as the first: 4 rows of 18 pixels with a 1-pixel frame give
    // 4*18 + 2 = 74.
    setFixedHeight(sizeHintForRow(0) * count() + frame);
    setMinimumWidth(sizeHintForColumn(0) + frame);
  }
}

bool TCheckListBox::Checked(int Index) const {
  const QListWidgetItem* i = item(Index);
  // An index outside the list reads as unchecked; SetChecked ignores one.
  return i && i->checkState() == Qt::Checked;
}

void TCheckListBox::SetChecked(int Index, bool On) {
  if (QListWidgetItem* i = item(Index)) i->setCheckState(On ? Qt::Checked : Qt::Unchecked);
}

}  // namespace ui
