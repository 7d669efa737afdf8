/*
 * Runs the application with a new TClnMainForm as its window and returns its exit code.
 */
#include "cleaner/window/cleaner_window.h"

#include "cleaner/window/main_form.h"
#include "ui/application.h"

int RunCleanerWindow() {
  return ui::RunApplication("PLXClean32", [] { return std::make_unique<TClnMainForm>(); });
}
