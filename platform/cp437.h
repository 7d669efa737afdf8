// Code page 437, the character set of message texts, records and files, and
// UTF-8, which a terminal or a window shows: one table of our own.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The UTF-8 form of CP437 text; bytes below 0x80 stay as they are.
std::string Cp437ToUtf8(std::string_view Text);

}  // namespace platform
