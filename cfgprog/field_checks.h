// Reading the fields of a form back into a record: a value the record cannot
// hold is refused with a message naming the field, never cut to fit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utils/strings.h"

class QWidget;

namespace ui {
class TEdit;
class TComboBox;
}  // namespace ui

// Collects the values of one save; the first refusal is reported, and
// nothing of the save is stored when any field was refused.
class TFieldReader {
 public:
  explicit TFieldReader(QWidget* Form) : form_(Form) {}

  // Text of at most MaxLen characters.
  std::string Text(const ui::TEdit* Field, std::string_view Label, size_t MaxLen);
  std::string Text(const ui::TComboBox* Field, std::string_view Label, size_t MaxLen);
  // A whole number from Min to Max; an empty field reads as 0.
  int64_t Number(const ui::TEdit* Field, std::string_view Label, int64_t Min, int64_t Max);
  // An address, or the zero address for an empty field.
  TNetAddr Address(std::string_view Text, std::string_view Label);

  // Refuses the save: the field Label, the language text TextNr and Detail.
  void Refuse(std::string_view Label, int32_t TextNr, std::string_view Detail);
  // Reports the first refusal (once); true when every field was taken.
  bool Ok();

 private:
  QWidget* form_;
  std::string error_;
};

// The address as a form shows it: empty for the zero address.
std::string AddrField(const TNetAddr& A);
// A letter field as a form shows it: empty for NUL or a blank.
std::string LetterField(char C);
// The letter of a letter field, as typed; for an empty field Old when it is
// NUL or a blank (either is "none", and a save keeps the one stored), else NUL.
char FieldLetter(std::string_view Text, char Old);
// The own addresses, as the "Use Aka" and "Own Aka" lists offer them.
std::vector<std::string> OwnAkaTexts();
// The caption of the forms' cancel buttons, from the language file.
std::string CancelCaption();
// The group letters, as the "Group" lists offer them.
std::vector<std::string> GroupTagTexts();

class QFormLayout;
// A labelled edit on a row of Layout.
ui::TEdit* AddEdit(QWidget* Form, QFormLayout* Layout, const char* Name, const char* Label,
                   const char* Hint = "");
