// A list of CP437 items, each with its own check box.
#pragma once

#include <QListWidget>
#include <string>
#include <vector>

namespace ui {

class TCheckListBox : public QListWidget {
 public:
  TCheckListBox(QWidget* Parent, const char* Name, const std::vector<std::string>& Items,
                const char* Hint = "");

  int Count() const { return count(); }
  bool Checked(int Index) const;
  void SetChecked(int Index, bool On);
};

}  // namespace ui
