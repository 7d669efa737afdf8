// The standard controls of the forms: each named as the form names it (tests
// and the forms find controls by that name), with its hint as a tool tip.
// Controls that show or take text hold it in CP437 (ui/cp437_text.h).
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace ui {

QCheckBox* NewCheckBox(QWidget* Parent, const char* Name, const char* Caption,
                       const char* Hint = "", bool Checked = false);
QPushButton* NewButton(QWidget* Parent, const char* Name, const char* Caption,
                       const char* Hint = "");
// A label; "&" in Caption marks the key that moves the focus to Buddy.
QLabel* NewLabel(QWidget* Parent, const char* Name, const char* Caption, QWidget* Buddy = nullptr);
// A progress bar from 0 to 100 at 0, without a percentage text.
QProgressBar* NewProgressBar(QWidget* Parent, const char* Name);
// The red dot that is shown while a run is in progress; hidden at first.
QLabel* NewBusyDot(QWidget* Parent, const char* Name, const char* Hint = "");

// Places Window in the middle of the screen it is on.
void CentreOnScreen(QWidget* Window);

// Widens Control so that a text of Chars characters of its font fits whole,
// at every scale (a path or a command line of 60 characters, say).
void FitChars(QWidget* Control, int Chars);

// A one-line edit of CP437 text.
class TEdit : public QLineEdit {
 public:
  TEdit(QWidget* Parent, const char* Name, const char* Hint = "");
  std::string Text() const;
  void SetText(std::string_view Cp437);
};

// A combo box of CP437 texts, editable or a plain choice; OnDropDown runs
// just before the list opens, so a form can fill it from its data then.
class TComboBox : public QComboBox {
 public:
  TComboBox(QWidget* Parent, const char* Name, const char* Hint = "", bool Editable = true);

  bool Sorted = false;
  std::function<void()> OnDropDown;

  std::string Text() const;
  void SetText(std::string_view Cp437);
  // Replaces the items (kept in order of their text when Sorted); the edit
  // text stays as it was.
  void SetItems(const std::vector<std::string>& Cp437Items);
  // Lines of the open list before it scrolls.
  void SetDropDownCount(int N) { setMaxVisibleItems(N); }

  void showPopup() override;
};

// A framed group of radio buttons, one of which (or none: -1) is chosen.
class TRadioGroup : public QGroupBox {
 public:
  TRadioGroup(QWidget* Parent, const char* Name, const char* Caption,
              const std::vector<std::string>& Items, const char* Hint = "");

  // Runs when the user chooses an item.
  std::function<void()> OnClick;

  int ItemIndex() const;
  void SetItemIndex(int Index);

 private:
  QButtonGroup* buttons_;
};

}  // namespace ui
