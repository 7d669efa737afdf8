/*
 * Builds the forms' standard widgets: each factory creates the widget under its parent, names it
 * and sets its tool tip through Named, then sets its starting state. TEdit, TComboBox and
 * TRadioGroup let forms read and write CP437 strings through ShowCp437 and StoreCp437, the
 * editable ones guarded against characters outside the code page.
 */
#include "ui/controls.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/cp437_text.h"

namespace ui {

namespace {

// Sets the object name and, only for a non-empty Hint, the tool tip; returns the widget so a
// factory can go on with it.
template <class W>
W* Named(W* Widget, const char* Name, const char* Hint) {
  Widget->setObjectName(Name);
  if (Hint && *Hint) Widget->setToolTip(QString::fromUtf8(Hint));
  return Widget;
}

}  // namespace

QCheckBox* NewCheckBox(QWidget* Parent, const char* Name, const char* Caption, const char* Hint,
                       bool Checked) {
  auto* box = Named(new QCheckBox(QString::fromUtf8(Caption), Parent), Name, Hint);
  box->setChecked(Checked);
  return box;
}

QPushButton* NewButton(QWidget* Parent, const char* Name, const char* Caption, const char* Hint) {
  return Named(new QPushButton(QString::fromUtf8(Caption), Parent), Name, Hint);
}

QLabel* NewLabel(QWidget* Parent, const char* Name, const char* Caption, QWidget* Buddy) {
  auto* label = Named(new QLabel(QString::fromUtf8(Caption), Parent), Name, "");
  if (Buddy) label->setBuddy(Buddy);
  return label;
}

QProgressBar* NewProgressBar(QWidget* Parent, const char* Name) {
  auto* bar = Named(new QProgressBar(Parent), Name, "");
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  return bar;
}

QLabel* NewBusyDot(QWidget* Parent, const char* Name, const char* Hint) {
  // A red colour and a 14-point font make the dot stand out; it stays hidden until a run shows it.
  auto* dot = Named(new QLabel(QString::fromUtf8("\u25CF"), Parent), Name, Hint);
  QPalette p = dot->palette();
  p.setColor(QPalette::WindowText, Qt::red);
  dot->setPalette(p);
  QFont f = dot->font();
  f.setPointSize(14);
  dot->setFont(f);
  dot->hide();
  return dot;
}

// ---- TEdit ----

void CentreOnScreen(QWidget* Window) {
  // Puts the window's centre on the centre of the screen's available area; a window with no screen
  // stays where it is.
  if (QScreen* screen = Window->screen())
    Window->move(screen->availableGeometry().center() - Window->rect().center());
}

void FitChars(QWidget* Control, int Chars) {
  // Room for the frame and the text margins of an edit or a combo box's arrow.
  constexpr int kMargins = 24;
  // An average character width of 7 pixels and Chars 60 give 7*60 + 24 = 444 pixels.
  Control->setMinimumWidth(Control->fontMetrics().averageCharWidth() * Chars + kMargins);
}

TEdit::TEdit(QWidget* Parent, const char* Name, const char* Hint) : QLineEdit(Parent) {
  Named(this, Name, Hint);
  GuardCp437(this);
}

std::string TEdit::Text() const {
  // A text with any character outside CP437 reads as empty, not partly converted.
  return StoreCp437(text()).value_or(std::string());
}

void TEdit::SetText(std::string_view Cp437) {
  setText(ShowCp437(Cp437));
  setCursorPosition(0);  // a long path shows its beginning, as a sysop reads it
}

// ---- TComboBox ----

TComboBox::TComboBox(QWidget* Parent, const char* Name, const char* Hint, bool Editable)
    : QComboBox(Parent) {
  Named(this, Name, Hint);
  setEditable(Editable);
  if (Editable) {
    // NoInsert: Enter keeps the typed text as the edit text without adding it to the list.
    setInsertPolicy(NoInsert);
    GuardCp437(lineEdit());
  }
}

std::string TComboBox::Text() const {
  return StoreCp437(currentText()).value_or(std::string());
}

void TComboBox::SetText(std::string_view Cp437) {
  QString text = ShowCp437(Cp437);
  if (isEditable()) {
    setEditText(text);
  } else {
    // A text that is no item gives findText -1, which leaves nothing chosen.
    setCurrentIndex(findText(text));
  }
}

void TComboBox::SetItems(const std::vector<std::string>& Cp437Items) {
  // Saved before clear(), which empties the current text, so the edit text or choice can be put
  // back.
  QString keep = currentText();
  QStringList items;
  for (const std::string& item : Cp437Items) items << ShowCp437(item);
  if (Sorted) items.sort(Qt::CaseInsensitive);
  clear();
  addItems(items);
  if (isEditable()) {
    setEditText(keep);
  } else {
    setCurrentIndex(findText(keep));
  }
}

void TComboBox::showPopup() {
  // The form's fill runs first, so the list opens with its new items.
  if (OnDropDown) OnDropDown();
  QComboBox::showPopup();
}

// ---- TRadioGroup ----

TRadioGroup::TRadioGroup(QWidget* Parent, const char* Name, const char* Caption,
                         const std::vector<std::string>& Items, const char* Hint)
    : QGroupBox(QString::fromUtf8(Caption), Parent), buttons_(new QButtonGroup(this)) {
  Named(this, Name, Hint);
  auto* layout = new QVBoxLayout(this);
  // Button ids follow the order of Items from 0, so ItemIndex is the checked item's position.
  int id = 0;
  for (const std::string& item : Items) {
    auto* b = new QRadioButton(ShowCp437(item), this);
    buttons_->addButton(b, id++);
    layout->addWidget(b);
  }
  // idClicked comes from user clicks, not from setChecked in SetItemIndex, so OnClick runs only
  // for the user's choices.
  connect(buttons_, &QButtonGroup::idClicked, this, [this](int) {
    if (OnClick) OnClick();
  });
}

int TRadioGroup::ItemIndex() const {
  return buttons_->checkedId();
}

void TRadioGroup::SetItemIndex(int Index) {
  if (QAbstractButton* b = buttons_->button(Index)) {
    b->setChecked(true);
    return;
  }
  // No item: every button cleared.
  buttons_->setExclusive(false);
  for (QAbstractButton* b : buttons_->buttons()) b->setChecked(false);
  buttons_->setExclusive(true);
}

}  // namespace ui
