/*
 * Sets up the base-type combo box with nine letters, a ten-line drop-down and empty text.
 */
#include "cfgprog/area_base_type.h"

TAreaBaseType::TAreaBaseType(QWidget* Parent, const char* Name)
    : ui::TComboBox(Parent, Name, "E=Ezy H=Hudson J=Jam S=Squish N=*.MSG L=Html P=Passthru") {
  SetDropDownCount(10);
  SetItems({"N", "S", "J", "E", "L", "P", "*", "B", "D"});
  SetText("");
}
