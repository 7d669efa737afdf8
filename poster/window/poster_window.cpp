/*
 * Runs the application with a TPLXPostMainForm as its window.
 */
#include "poster/window/poster_window.h"

#include "poster/window/main_form.h"
#include "ui/application.h"

int RunPosterWindow() {
  return ui::RunApplication("PLXPost/32", [] { return std::make_unique<TPLXPostMainForm>(); });
}
