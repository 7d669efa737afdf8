/*
 * Runs the application titled PLX32 with a new TplxMainForm as its only form.
 */
#include "toss/window/tosser_window.h"

#include "toss/window/main_form.h"
#include "ui/application.h"

int RunTosserWindow() {
  return ui::RunApplication("PLX32", [] { return std::make_unique<TplxMainForm>(); });
}
