// What SCAN saw of the JAM and Squish bases whose walk found nothing to
// export. A message written into such a base since (by an editor, a BBS or
// the toss) changes its header or index file, so a base whose two files are
// still as they were holds nothing new and need not be opened again.
//
// The files are told by device, inode, size, last write and last change (the
// one time no program can set back). A base changed within a few seconds of
// its look is not remembered: a second change in the same tick of the file
// system's clock would leave the times as they were. The marks live in the
// work folder, written in place without a sync; one that cannot be read
// whole, or whose check sum is wrong, is no help, and every base is walked.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "config/areas.h"
#include "platform/env.h"

inline constexpr char ScanMarksName[] = "plxscan.mrk";

class TScanMarks {
 public:
  // The two files of a base as a look found them.
  struct TLook {
    std::array<platform::DirEntry, 2> Files;
    bool Settled = false;  // neither changed shortly before the look
  };

  explicit TScanMarks(std::string Path);
  TScanMarks(const TScanMarks&) = delete;
  TScanMarks& operator=(const TScanMarks&) = delete;

  // Looks at the files of Area's base (JAM and Squish only); false when it
  // has no such files or one cannot be looked at.
  bool Look(TAreaRec& Area, TLook& Now) const;
  // Whether the walk of Area's base that left its mark found it as it is now.
  bool Unchanged(TAreaRec& Area, const TLook& Now) const;
  // A walk of Area's base begun after the look Then found nothing to export.
  void Remember(TAreaRec& Area, const TLook& Then);
  void Forget(TAreaRec& Area);
  // Writes the marks when they changed; a failure only costs walks.
  void Save();

 private:
  static std::string KeyOf(TAreaRec& Area);

  std::string path_;
  std::map<std::string, std::array<platform::DirEntry, 2>> marks_;
  bool changed_ = false;
};
