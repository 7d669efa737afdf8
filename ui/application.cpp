#include "ui/application.h"

#include <QApplication>
#include <QWidget>
#include <cstdlib>

namespace ui {

namespace {

bool Set(const char* Name) {
  const char* value = std::getenv(Name);
  return value && *value;
}

}  // namespace

bool HaveDisplay() {
  return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM");
}

int RunApplication(const char* Title, const std::function<std::unique_ptr<QWidget>()>& MakeForm) {
  static int argc = 1;
  static char name[] = "pellix";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(Title));
  std::unique_ptr<QWidget> form = MakeForm();
  form->show();
  return QApplication::exec();
}

}  // namespace ui
