// One run of a program's work on a thread of its own, so that the window
// stays live. The work reports through Report and Progress, which may be
// called from the run's thread: the window receives them as queued signals,
// in order, on its own thread.
//
// A run is "in progress" from Start until its Finished signal has been handled
// on the window's thread, so a second Start in between is refused and a click
// during a run can never start a second one.
#pragma once

#include <QObject>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

namespace ui {

class TBackgroundRun : public QObject {
  Q_OBJECT
 public:
  explicit TBackgroundRun(QObject* Parent = nullptr);
  // Waits for a run still going.
  ~TBackgroundRun() override;

  // Starts Job on its own thread; false (and nothing started) while a run is
  // in progress.
  bool Start(std::function<int32_t()> Job);
  bool Running() const { return thread_ != nullptr; }
  // Blocks until the run's thread has ended; its Finished signal still comes
  // through the event loop.
  void Wait();

  // Thread-safe: a report line (CP437) and its level (< 0: an error).
  void Report(std::string_view Text, int Level);
  // Thread-safe: a progress message with its two values.
  void Progress(int Msg, int WParam, int LParam);

 signals:
  void Reported(const QByteArray& Text, int Level);
  void Progressed(int Msg, int WParam, int LParam);
  void Finished(int Result);

 private:
  QThread* thread_ = nullptr;
  std::atomic<int32_t> result_{0};
};

}  // namespace ui
