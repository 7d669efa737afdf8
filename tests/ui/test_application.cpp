// Whether a program opens its window: only where a display is there to show it.
#include "ui/application.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

namespace {

TEST(Application, ADisplayCountsOnlyWhereItCanBeReached) {
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(v);
  EXPECT_FALSE(ui::HaveDisplay());
  // A local display without its socket: left over from a closed session.
  int n = 4711;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) ++n;
  struct {
    std::string Display;
    bool Shown;
  } cases[] = {{":" + std::to_string(n), false},
               {":" + std::to_string(n) + ".0", false},
               {"unix:" + std::to_string(n), false},
               {"", false},
               {"nonsense", false},
               {"otherhost:0", true}};
  for (const auto& c : cases) {
    setenv("DISPLAY", c.Display.c_str(), 1);
    EXPECT_EQ(ui::HaveDisplay(), c.Shown) << c.Display;
  }
  unsetenv("DISPLAY");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_TRUE(ui::HaveDisplay());
  unsetenv("QT_QPA_PLATFORM");
}

}  // namespace
