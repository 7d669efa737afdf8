// The group editor and the group manager: the area groups of the
// configuration, written to plxgroup.ini.
#pragma once

#include <QDialog>
#include <QWidget>

struct TGroupRec;
class QPushButton;

namespace ui {
class TEdit;
class TStringGrid;
}  // namespace ui

class TGroupEditor : public QWidget {
 public:
  explicit TGroupEditor(QWidget* Parent = nullptr);

  // The group the next showing edits; nothing for nullptr.
  void setgroup(TGroupRec* Group);
  void DataToScreen();
  // Reads the controls back and writes the group file; false (the group
  // unchanged) when a field holds a value the group cannot take.
  bool ScreenToData();

  std::function<void()> OnSaved;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TGroupRec* group_ = nullptr;
  ui::TEdit *f_tag, *f_desc, *f_uplink, *f_basetype, *f_areapath, *f_startarea, *f_rulepath,
      *f_statarea, *f_rulelistfile, *f_rulelistformat, *f_rulelistdate;
};

class Tcfgchoosegroupform : public QDialog {
 public:
  Tcfgchoosegroupform(TGroupEditor* Editor, QWidget* Parent = nullptr);

  void FormActivate();
  void EditCurrent();
  void Insert1Click();
  // Deletes the group of the current row without a question.
  void Delete1Click();
  void Save1Click();
  bool Changed() const { return changed_; }

  ui::TStringGrid* StringGrid1;

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  TGroupRec* CurrentGroup() const;

  TGroupEditor* editor_;
  bool changed_ = false;
};
