// The application object of the window tests, on Qt's offscreen platform
// unless the caller chose another one.
#pragma once

#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>
#include <functional>

namespace uitest {

inline QApplication* App() {
  static int argc = 1;
  static char name[] = "pellix-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return app;
}

// Processes events until Done() holds or Seconds pass; whether it held.
inline bool WaitFor(const std::function<bool()>& Done, int Seconds = 60) {
  QElapsedTimer t;
  t.start();
  while (!Done()) {
    if (t.elapsed() > Seconds * 1000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(5);
  }
  return true;
}

// Types Text into Target as a keyboard would, one character per key press
// (QTest's own typing knows only the characters of the ASCII keys).
inline void Type(QWidget* Target, const QString& Text) {
  for (char32_t c : Text.toUcs4()) {
    QString one = QString::fromUcs4(&c, 1);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, one);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, one);
    QApplication::sendEvent(Target, &press);
    QApplication::sendEvent(Target, &release);
  }
}

}  // namespace uitest
