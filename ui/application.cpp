/*
 * Builds the one QApplication, shows the form MakeForm returns and runs the event loop until it
 * ends.
 */
#include "ui/application.h"

#include <QApplication>
#include <QWidget>

namespace ui {

int RunApplication(const char* Title, const std::function<std::unique_ptr<QWidget>()>& MakeForm) {
  // Static, because QApplication keeps using argc and argv for as long as it lives.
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
