/*
 * Builds the common window of every settings form: a body layout that subclasses fill, with save
 * and cancel buttons below it. Showing the window loads the controls from ActiveCfg. Save runs
 * ScreenToData, then WriteData inside WriteWithMessage, and closes only when both succeed. The
 * free helpers turn edit text into stored file names, directories and bounded numbers through a
 * shared TFieldReader.
 */
#include "cfgprog/settings_form.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "cfgprog/config_save.h"
#include "cfgprog/field_checks.h"
#include "config/configuration.h"
#include "ui/controls.h"

TSettingsForm::TSettingsForm(QWidget* Parent, const char* Name, const char* Caption,
                             const char* SaveCaption)
    : QWidget(Parent, Qt::Window) {
  setObjectName(Name);
  setWindowTitle(QString::fromUtf8(Caption));
  auto* top = new QVBoxLayout(this);
  Body = new QVBoxLayout;
  top->addLayout(Body);
  SaveButton = ui::NewButton(this, "SaveButton", SaveCaption);
  CancelButton = ui::NewButton(this, "CancelButton", CancelCaption().c_str());
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(SaveButton);
  buttons->addWidget(CancelButton);
  top->addLayout(buttons);
  connect(SaveButton, &QPushButton::clicked, this, [this] { Save(); });
  connect(CancelButton, &QPushButton::clicked, this, &QWidget::close);
}

void TSettingsForm::showEvent(QShowEvent* Event) {
  // The controls are refilled on every show, so a reopened form drops unsaved edits and shows
  // ActiveCfg as it is now.
  if (ActiveCfg) DataToScreen(*ActiveCfg);
  QWidget::showEvent(Event);
}

void TSettingsForm::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape) {
    CancelButton->click();
    return;
  }
  QWidget::keyPressEvent(Event);
}

bool TSettingsForm::Save() {
  if (!ActiveCfg) return false;
  TFieldReader in(this);
  if (!ScreenToData(*ActiveCfg, in)) return false;
  if (!WriteWithMessage(this, [this] { WriteData(*ActiveCfg); })) return false;
  close();
  return true;
}

std::string FileText(TFieldReader& In, const ui::TEdit* Field, const char* Label) {
  return SlashPath(Trim(In.Text(Field, Label, 255)));
}

std::string DirText(TFieldReader& In, const ui::TEdit* Field, const char* Label) {
  std::string dir = FileText(In, Field, Label);
  // An empty name stays empty instead of being passed to AddBackslash.
  return dir.empty() ? dir : AddBackslash(dir);
}

int64_t LimitNumber(TFieldReader& In, const ui::TEdit* Field, const char* Label, int64_t Max,
                    int64_t Floor) {
  int64_t value = In.Number(Field, Label, 0, Max);
  // Zero always passes. For example, with Floor 13 and Max 65535, the value 5 is refused while 0
  // and 13 are kept.
  if (value > 0 && value < Floor)
    In.Refuse(Label, 2202, "0, " + std::to_string(Floor) + " - " + std::to_string(Max));
  return value;
}
