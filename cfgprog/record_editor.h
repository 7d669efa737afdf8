// The form the record editors share: one record of a configuration list,
// edited in place, filled when shown and read back by its save button.
#pragma once

#include <QWidget>
#include <functional>

class QBoxLayout;
class QPushButton;

class TRecordEditor : public QWidget {
 public:
  // The record the next showing edits.
  void SetRecord(void* Record) { record_ = Record; }
  void* Record() const { return record_; }
  // Shows the form on Record, restored, filled and in front.
  void Open(void* Record);

  // Fills the controls from the record (nothing without one).
  virtual void DataToScreen() = 0;
  // Reads the controls back into the record; false (the record unchanged)
  // when a field holds a value the record cannot take.
  virtual bool ScreenToData() = 0;

  // Runs after a save, so that a manager can show the change.
  std::function<void()> OnSaved;

 protected:
  TRecordEditor(QWidget* Parent, const char* Name, const char* Caption);

  // Adds the save button (saves, and closes when the record took every
  // value) and the cancel button (closes) in a row at the end of Layout.
  void AddButtons(QBoxLayout* Layout, const char* SaveName, const char* SaveCaption,
                  const char* CancelName);
  // Ends a save that was taken: tells OnSaved.
  bool Saved();

  void showEvent(QShowEvent* Event) override;

  QPushButton* SaveButton = nullptr;
  QPushButton* Button2 = nullptr;

 private:
  void* record_ = nullptr;
};
