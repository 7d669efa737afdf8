// Carrying one program's changes of a list file (plxarea.ini, plxlink.ini)
// into the file as it stands now, so that two programs that change the list
// at the same time both keep their changes.
//
// A program remembers the sections as it read them (its base image). When it
// writes, the file is read again, and only what the program changed against
// its base is applied to it: a section added, deleted or changed key by key.
// A key that may repeat (a link of an area) is merged as a set: the values
// this program added are added, the ones it removed are removed, and those
// another program added stay. Sections this program did not change are
// written back as they stand, comments and all; a changed section keeps the
// comments above its header and those between its keys, and the keys this
// program does not know.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TIniData;

// One section of a list file as a program renders it: its name and its
// entries in order (a key may repeat).
struct TListSection {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Items;
  bool operator==(const TListSection&) const = default;
};
using TListImage = std::vector<TListSection>;

// Which file a program's image of a list stands for: the modification time
// and size of the file when the program last read or wrote it.
struct TFileStamp {
  int64_t MTimeNs = -1;
  uint64_t Size = 0;
  bool operator==(const TFileStamp&) const = default;
};
// The stamp of Name now; a missing file has its own stamp.
TFileStamp StampOf(std::string_view Name);
// A stamp that no file has: the program's image is not the file's.
inline constexpr TFileStamp kForeignStamp{-2, 0};

// What a program knows of a list file: the sections as it last read or wrote
// them, and the file it read them from.
// A list that was never read from its file (made afresh) knows nothing of
// it: its write replaces the file's sections with its own, and its compiled
// form is written without a look at the file.
struct TListFileState {
  TListImage Base;
  TFileStamp Stamp = kForeignStamp;
  bool Known = false;
  void Remember(TListImage Image, TFileStamp FileStamp) {
    Base = std::move(Image);
    Stamp = FileStamp;
    Known = true;
  }
};

// The sections of Ini as an image.
TListImage ImageOf(const TIniData& Ini);

// How the entries of a list's sections are merged.
struct TListKeys {
  // Keys that may repeat in a section (upper case).
  std::vector<std::string> Multi;
  // A key whose value is the number of entries of another (both upper case);
  // empty for none.
  std::string CountKey;
  std::string CountedKey;
};

// The text of the file Text with the changes from Base to Mine applied to
// it. Foreign is set when the result differs from what Mine alone would give
// (another program changed sections too).
std::string MergeListText(std::string_view Text, const TListImage& Base, const TListImage& Mine,
                          const TListKeys& Keys, bool& Foreign);

// The first line of a list file written by this system: the date and a
// checksum of the rest, by which the next writer sees whether the file was
// edited by hand since.
std::string ListStampLine(std::string_view Body);
// True when Text begins with a stamp line that matches the rest of it.
bool HasValidListStamp(std::string_view Text);
