// The uplink editor: one uplink of the configuration's list, edited in place.
#pragma once

#include <QWidget>
#include <functional>

class QPushButton;
struct TUplinkRec;

namespace ui {
class TComboBox;
class TEdit;
}  // namespace ui

class TUplinkEditor : public QWidget {
 public:
  explicit TUplinkEditor(QWidget* Parent = nullptr);

  // The uplink the next showing edits.
  void SetUplink(TUplinkRec* Uplink) { uplink_ = Uplink; }
  TUplinkRec* Uplink() const { return uplink_; }
  void FormActivate();
  // Reads the controls back into the uplink and writes plxuplnk.ini; false
  // (the uplink unchanged) when a field holds a value it cannot take, or
  // when nothing could be written.
  bool Button1Click();
  void Button3Click();

  // Runs after plxuplnk.ini was written, so that the manager can show the
  // change.
  std::function<void()> OnSaved;

  ui::TEdit* f_zone;
  ui::TEdit* f_aka;
  ui::TComboBox* f_group;
  ui::TComboBox* f_areamgr;
  ui::TEdit* f_arealist;
  ui::TEdit* f_readlevel;
  ui::TEdit* f_writelevel;
  ui::TEdit* f_maxmsg;
  ui::TEdit* f_minmsg;
  ui::TEdit* f_daysold;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TUplinkRec* uplink_ = nullptr;
};
