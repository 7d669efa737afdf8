// The combo box in which a form chooses the message-base type letter of an
// area (or of the netmail folder).
#pragma once

#include "ui/controls.h"

class TAreaBaseType : public ui::TComboBox {
 public:
  // Empty text, ten lines when open, the letters of the base types and a hint
  // that explains them; the letter may also be typed.
  TAreaBaseType(QWidget* Parent, const char* Name);
};
