// Archiver types: recognising the archiver of a mail archive by its first
// bytes, and converting between types, packer letters and file extensions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum TArcType : uint8_t {
  atUnknown = 0,
  atZip = 1,
  atArj = 2,
  atArc = 3,
  atLha = 4,
  atLzh = 5,
  atRar = 6,
  atSqz = 7,
  atUc2 = 8,
  atHyp = 9,
  atZoo = 10,
};

// The type of an extension given without its dot, any case; atUnknown when none.
TArcType ArcTypeOfExt(std::string_view Ext);
// The extension of the type of a packer letter ("L" gives "LHA"); empty for any
// other character. Letters are upper case only.
std::string ArcExtOfLetter(char Letter);
// The type of a packer letter ("L" gives atLha); atUnknown for any other character.
TArcType ArcTypeOfLetter(char Letter);
// The extension of a type; empty for atUnknown and values above atZoo.
std::string ArcExtOfType(TArcType T);
// The packer letter of a type; a blank for atUnknown and values above atZoo.
char ArcLetterOfType(TArcType T);
// The type of an archive from its first 13 bytes; atUnknown when the file cannot
// be read, is empty or holds no known signature. atLzh is never the answer.
TArcType DetectArcType(std::string_view FileName);
