// The frame of the settings forms: each fills its controls from the
// configuration object when shown and, on its save button, reads them back,
// writes the file concerned under the busy lock and closes.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

class QFormLayout;
class QPushButton;
class QVBoxLayout;
class TCfgBase;
class TFieldReader;

namespace ui {
class TEdit;
}

class TSettingsForm : public QWidget {
 public:
  TSettingsForm(QWidget* Parent, const char* Name, const char* Caption, const char* SaveCaption);

  // Fills the controls from Cfg.
  virtual void DataToScreen(TCfgBase& Cfg) = 0;
  // Stores the controls into Cfg; false, with Cfg unchanged, when In refused
  // a value (In.Ok() has then told the user).
  virtual bool ScreenToData(TCfgBase& Cfg, TFieldReader& In) = 0;
  // Writes the file the form edits.
  virtual void WriteData(TCfgBase& Cfg) = 0;

  // The save button: stores, writes and closes; false when a value was
  // refused or nothing could be written (the form then stays open).
  bool Save();

  QPushButton* SaveButton;
  QPushButton* CancelButton;

 protected:
  void showEvent(QShowEvent* Event) override;
  // Escape cancels, as the cancel button does.
  void keyPressEvent(QKeyEvent* Event) override;
  // Where the form puts its controls, above the buttons.
  QVBoxLayout* Body;
};

// Reading the fields of a settings form.
// A file name as stored: blanks around it dropped, "\" turned into "/".
std::string FileText(TFieldReader& In, const ui::TEdit* Field, const char* Label);
// A directory as the readers of the configuration store it: a file name with
// one trailing "/", or empty.
std::string DirText(TFieldReader& In, const ui::TEdit* Field, const char* Label);
// A number from 0 to Max; a value from 1 to below Floor (which the reader of
// the file would raise or drop) is refused too.
int64_t LimitNumber(TFieldReader& In, const ui::TEdit* Field, const char* Label, int64_t Max,
                    int64_t Floor = 0);
