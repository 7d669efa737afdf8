/*
 * Runs one job at a time on a QThread created for each Start and relays its reports, progress and
 * result as signals to this object's thread.
 */
#include "ui/background_run.h"

namespace ui {

TBackgroundRun::TBackgroundRun(QObject* Parent) : QObject(Parent) {}

TBackgroundRun::~TBackgroundRun() {
  Wait();
  delete thread_;
}

bool TBackgroundRun::Start(std::function<int32_t()> Job) {
  if (thread_) return false;
  thread_ = QThread::create([this, Job = std::move(Job)] { result_ = Job(); });
  // Finished arrives queued on this object's thread, and thread_ stays set until that handler
  // runs, so Running stays true and Start refuses until then.
  connect(thread_, &QThread::finished, this, [this] {
    thread_->deleteLater();
    thread_ = nullptr;
    emit Finished(result_);
  });
  thread_->start();
  return true;
}

void TBackgroundRun::Wait() {
  if (thread_) thread_->wait();
}

void TBackgroundRun::Report(std::string_view Text, int Level) {
  emit Reported(QByteArray(Text.data(), static_cast<qsizetype>(Text.size())), Level);
}

void TBackgroundRun::Progress(int Msg, int WParam, int LParam) {
  emit Progressed(Msg, WParam, LParam);
}

}  // namespace ui
