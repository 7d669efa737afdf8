// Code page 437, the character set of message texts and records, shown to
// people as UTF-8. One table serves every place that does so.
#pragma once

#include <string>
#include <string_view>

// The UTF-8 form of CP437 text: bytes below 0x80 stay as they are, the upper
// half becomes the characters of the code page.
std::string Cp437ToUtf8(std::string_view Text);

// The byte of code point C in the same table; false when the code page does not
// hold the character (nothing is guessed or replaced).
bool UnicodeToCp437(char32_t C, char& Byte);
