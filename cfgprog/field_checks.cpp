/*
 * Converts between record values and form fields, and checks typed values through TFieldReader
 * before a save stores any of them. Each reader method returns its value even when refused and
 * records only the first refusal in error_. A form therefore reads all its fields and then calls
 * Ok once, which shows that message and resets the reader. The helpers here also give the empty
 * display for zero addresses and blank letters, and the lists of own akas and group letters for
 * the drop-downs.
 */
#include "cfgprog/field_checks.h"

#include <charconv>

#include <QFormLayout>
#include <QLabel>

#include "config/configuration.h"
#include "config/groups.h"
#include "config/language.h"
#include "ui/controls.h"
#include "ui/dialogs.h"

std::string AddrField(const TNetAddr& A) {
  return A.Zone == 0 && A.Net == 0 && A.Node == 0 && A.Point == 0 ? std::string()
                                                                  : AddrToAddrStr(A);
}

std::string LetterField(char C) {
  return C == 0 || C == ' ' ? std::string() : std::string(1, C);
}

// Typed "B" gives 'B' whatever Old is. An empty field gives ' ' when Old is ' ', and NUL when Old
// is 'A'.
char FieldLetter(std::string_view Text, char Old) {
  if (!Text.empty()) return Text[0];
  return Old == ' ' ? ' ' : '\0';
}

std::string CancelCaption() {
  return LangWindowText(3460, "Cancel");
}

std::vector<std::string> OwnAkaTexts() {
  std::vector<std::string> akas;
  TNetAddr a{};
  // GetAka is asked from index 1 upward until it answers false.
  for (int32_t i = 1; ActiveCfg && ActiveCfg->GetAka(i, a); ++i) akas.push_back(AddrToAddrStr(a));
  return akas;
}

std::vector<std::string> GroupTagTexts() {
  std::vector<std::string> tags;
  if (ActiveCfg && ActiveCfg->GroupList)
    for (void* g : ActiveCfg->GroupList->Items)
      tags.push_back(LetterField(static_cast<TGroupRec*>(g)->Tag));
  return tags;
}

// Paths, names and descriptions of usual length are read whole.
constexpr int kFieldChars = 60;

ui::TEdit* AddEdit(QWidget* Form, QFormLayout* Layout, const char* Name, const char* Label,
                   const char* Hint) {
  auto* edit = new ui::TEdit(Form, Name, Hint);
  ui::FitChars(edit, kFieldChars);
  Layout->addRow(ui::NewLabel(Form, "", Label, edit), edit);
  return edit;
}

void TFieldReader::Refuse(std::string_view Label, int32_t TextNr, std::string_view Detail) {
  // Later refusals are dropped, so Ok reports only the first.
  if (error_.empty()) error_ = std::string(Label) + ": " + LangText(TextNr) + std::string(Detail);
}

std::string TFieldReader::Text(const ui::TEdit* Field, std::string_view Label, size_t MaxLen) {
  std::string text = Field->Text();
  if (text.size() > MaxLen) Refuse(Label, 2201, std::to_string(MaxLen));
  return text;
}

std::string TFieldReader::Text(const ui::TComboBox* Field, std::string_view Label, size_t MaxLen) {
  std::string text = Field->Text();
  if (text.size() > MaxLen) Refuse(Label, 2201, std::to_string(MaxLen));
  return text;
}

int64_t TFieldReader::Number(const ui::TEdit* Field, std::string_view Label, int64_t Min,
                             int64_t Max) {
  std::string text = Trim(Field->Text());
  // An empty field reads as 0 without the check against Min, so it is taken even when Min is above
  // 0.
  if (text.empty()) return 0;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars must use up the whole trimmed text. "12x" stops at x and is refused, and so is
  // "70000" for the range 0 - 65535.
  if (ec != std::errc() || end != text.data() + text.size() || value < Min || value > Max) {
    Refuse(Label, 2202, std::to_string(Min) + " - " + std::to_string(Max));
    return 0;
  }
  return value;
}

TNetAddr TFieldReader::Address(std::string_view Text, std::string_view Label) {
  TNetAddr addr{};
  if (Trim(Text).empty()) return addr;
  // An address that parses but has no zone is refused as well. The detail shown is the text as
  // typed, not trimmed.
  if (!ParseAddr(Trim(Text), TNetAddr{}, addr) || addr.Zone == 0) Refuse(Label, 2203, Text);
  return addr;
}

bool TFieldReader::Ok() {
  if (error_.empty()) return true;
  ui::MessageBox(form_, error_, "Error", ui::Buttons::Ok, ui::Icon::Error);
  // Clearing lets the same reader report again on a later save.
  error_.clear();
  return false;
}
