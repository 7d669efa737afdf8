// Whether a program can show a window. Free of Qt, so that a program decides
// between its window and its command line without loading the window
// libraries.
#pragma once

namespace ui {

// Whether a window can be shown: a Wayland display, an X display that is
// there, or a Qt platform chosen explicitly (QT_QPA_PLATFORM, such as
// offscreen for tests).
bool HaveDisplay();

}  // namespace ui
