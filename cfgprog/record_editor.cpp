/*
 * Implements the shared editor window: Open sets the record and shows the window, showEvent fills
 * the controls, and the save button closes the window only after ScreenToData accepts every value.
 */
#include "cfgprog/record_editor.h"

#include <QBoxLayout>
#include <QPushButton>

#include "cfgprog/field_checks.h"
#include "ui/controls.h"

TRecordEditor::TRecordEditor(QWidget* Parent, const char* Name, const char* Caption)
    : QWidget(Parent, Qt::Window) {
  setObjectName(Name);
  setWindowTitle(Caption);
}

void TRecordEditor::Open(void* Record) {
  // The record is set before showing, since showEvent fills from it; DataToScreen runs once more
  // because a window that is already visible gets no showEvent.
  SetRecord(Record);
  showNormal();
  DataToScreen();
  raise();
}

void TRecordEditor::AddButtons(QBoxLayout* Layout, const char* SaveName, const char* SaveCaption,
                               const char* CancelName) {
  SaveButton = ui::NewButton(this, SaveName, SaveCaption);
  Button2 = ui::NewButton(this, CancelName, CancelCaption().c_str());
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(SaveButton);
  buttons->addWidget(Button2);
  Layout->addLayout(buttons);
  connect(SaveButton, &QPushButton::clicked, this, [this] {
    // A refused value keeps the window open with the typed text.
    if (ScreenToData()) close();
  });
  connect(Button2, &QPushButton::clicked, this, &QWidget::close);
}

bool TRecordEditor::Saved() {
  if (OnSaved) OnSaved();
  return true;
}

void TRecordEditor::showEvent(QShowEvent* Event) {
  DataToScreen();
  QWidget::showEvent(Event);
}
