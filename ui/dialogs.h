// The modal dialogs of the forms: message boxes, input boxes and the
// file-open dialog. Texts are CP437; file names are the file system's bytes.
#pragma once

#include <QStringList>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace ui {

enum class Buttons { Ok, OkCancel, YesNo };
enum class Icon { None, Information, Question, Error };
enum class Answer { Ok, Cancel, Yes, No };

// Escape gives Cancel or No.
Answer MessageBox(QWidget* Parent, std::string_view Text, std::string_view Caption,
                  Buttons Which = Buttons::Ok, Icon Kind = Icon::None);

// An input box that starts with Value; true when the user confirms, and Value
// then holds the typed text (a character outside CP437 is refused as typed).
bool InputQuery(QWidget* Parent, std::string_view Caption, std::string_view Prompt,
                std::string& Value);

// The name filters of a file dialog from the form "Text (*.txt)|*.txt|...":
// one "description|patterns" pair each ("*.*" matching every name), the
// patterns matched without regard to case.
QStringList FileFilters(std::string_view Pairs);
// The chosen file, or nothing when the user cancels; the dialog starts on
// the file Start when one is given.
std::optional<std::string> OpenFileName(QWidget* Parent, std::string_view Title,
                                        std::string_view Pairs = {}, std::string_view Start = {});

}  // namespace ui
