// The application object of the window tests, on Qt's offscreen platform
// unless the caller chose another one.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "support/file_helpers.h"
#include "ui/ring_memo.h"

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

// Once a modal dialog is open: Act on it (from the event loop the dialog runs).
inline void WhenModalOpens(const std::function<void(QWidget*)>& Act) {
  QTimer::singleShot(0, [Act] {
    QWidget* dialog = nullptr;
    WaitFor([&] { return (dialog = QApplication::activeModalWidget()) != nullptr; }, 10);
    if (dialog) Act(dialog);
  });
}

// The command line a program reads while the object lives (none at first).
class ArgsEnv : public platform::EnvWrapper {
 public:
  ArgsEnv() : EnvWrapper(platform::Env::Default()) { previous_ = SetDosEnv(this); }
  ~ArgsEnv() override { SetDosEnv(previous_); }
  std::vector<std::string> CommandLineArgs() override { return args; }
  std::vector<std::string> args;

 private:
  platform::Env* previous_;
};

// The control Name of Form, checked to be there.
template <class W>
W* Child(QWidget& Form, const char* Name) {
  W* w = Form.findChild<W*>(Name);
  EXPECT_NE(w, nullptr) << Name;
  return w;
}

// The lines of the log window Name of Form.
inline std::vector<std::string> MemoLines(QWidget& Form, const char* Name) {
  std::vector<std::string> lines;
  if (auto* memo = Child<ui::TRingMemo>(Form, Name))
    for (int i = 0; i < memo->LineCount(); ++i) lines.push_back(memo->Line(i));
  return lines;
}

// Every text Root shows a user, in UTF-8: captions, labels, frame titles,
// window titles, tool tips and menu entries of Root and all below it.
inline std::vector<std::string> ShownTexts(QWidget& Root) {
  std::vector<std::string> texts;
  auto add = [&texts](const QString& T) {
    if (!T.isEmpty()) texts.push_back(T.toStdString());
  };
  QList<QWidget*> widgets = Root.findChildren<QWidget*>();
  widgets.prepend(&Root);
  for (QWidget* w : widgets) {
    add(w->toolTip());
    add(w->windowTitle());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) add(b->text());
    if (auto* l = qobject_cast<QLabel*>(w)) add(l->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) add(g->title());
    for (QAction* a : w->actions()) add(a->text());
  }
  return texts;
}

}  // namespace uitest
