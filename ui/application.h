// Starting a program's window. This header names no Qt type, so a program's
// main file decides between its window and its command line without Qt.
#pragma once

#include <functional>
#include <memory>

#include "ui/display.h"

class QWidget;

namespace ui {

// Creates the application object with Title, shows the form that MakeForm
// builds and runs the event loop until the form is closed; the loop's exit
// code.
int RunApplication(const char* Title, const std::function<std::unique_ptr<QWidget>()>& MakeForm);

}  // namespace ui
