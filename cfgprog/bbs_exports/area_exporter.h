// The frame of the exporters that write the area list into the message-area
// files of a bulletin-board program (the BBS that runs beside the tosser).
//
// TAreaExporter walks the area list and places each area's record at the
// area's number in the BBS file; it keeps the status word, the backup of the
// target file (TargetFile copied to its ".bak" name) and the restore after a
// failure. An exporter for one BBS derives from it:
//
//  - Its constructor takes (SystemPath, Paths): the BBS folder with a
//    trailing "/" and the node's DOS drive mapping. It hands ConfigFile and
//    TargetFile to the frame's constructor (an empty target when it learns
//    the file only from the BBS configuration; it then calls BackupTarget
//    itself once TargetFile is set), reads what it needs, and ends its
//    set-up at the first Status it sets (101, 102, 103, 1000, 100 ...).
//  - Every BBS file it changes is opened with OpenBbsFile and changed only
//    through that TBbsFile: the frame writes each changed file under a new
//    name and renames it into place when the export ends well, and leaves or
//    puts back every one of them when it fails. Files it only reads may be
//    read with ReadWholeFile or opened the same way.
//  - It implements the record slots: UserOnline, IsAreaRecord, ReadRecord,
//    WriteRecord (false without writing once Status is not 0), ClearRecord,
//    NewRecord (a fresh, empty record in the buffer), narrows AcceptArea
//    (asking the base first) and fills its fields in the Convert* slots.
//  - Data it keeps in memory (an index table) goes into its files in
//    SaveState; an exporter that overrides SaveState calls Finish() in its
//    own destructor, so that SaveState still runs as its own.
//  - Paths written into or read from BBS files go through ToDosPath and
//    ToLinuxPath.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cfgprog/bbs_exports/bbs_file.h"
#include "config/dos_paths.h"
#include "utils/strings.h"

class TAreaRec;
class TCfgBase;

// Status words of an exporter.
inline constexpr int32_t exOk = 0;
inline constexpr int32_t exNoPath = 101;        // no BBS path, or its main file missing
inline constexpr int32_t exNoConfig = 102;      // the BBS configuration files missing
inline constexpr int32_t exWrongVersion = 103;  // the files of another BBS version
inline constexpr int32_t exUserOnline = 1000;   // a user is online
inline constexpr int32_t exWriteError = -999;   // writing a BBS file failed
inline constexpr int32_t exBackupError = -900;  // the backup of the target failed
inline constexpr int32_t exFileError = 100;     // a BBS file cannot be opened or read

class TAreaExporter {
 public:
  TAreaExporter(std::string_view ConfigFile, std::string_view TargetFile, const TDosPathMap& Paths);
  TAreaExporter(const TAreaExporter&) = delete;
  TAreaExporter& operator=(const TAreaExporter&) = delete;
  // Finish.
  virtual ~TAreaExporter();

  // ---- the operations of every exporter, in their fixed order ----

  virtual bool UserOnline() = 0;
  // The record in the buffer belongs to Area.
  virtual bool IsAreaRecord(TAreaRec* Area) = 0;
  // Loads record N (from 1) into the buffer.
  virtual bool ReadRecord(int32_t N) = 0;
  // Writes the buffer as record N; false when Status is not 0.
  virtual bool WriteRecord(int32_t N) = 0;
  // Blanks record N in the file; the buffer stays as it is.
  virtual void ClearRecord(int32_t N);
  // Whether Area goes to the BBS: not without a number, not a Hudson area
  // above board 200, not one flagged ExcludeBBS.
  virtual bool AcceptArea(TAreaRec* Area);
  virtual void ConvertName(TAreaRec* Area);
  virtual void ConvertBase(TAreaRec* Area);
  virtual void ConvertKind(TAreaRec* Area);
  virtual void ConvertLevels(TAreaRec* Area);
  virtual void ConvertOriginAka(TAreaRec* Area);
  virtual void ConvertLimits(TAreaRec* Area);
  virtual void ConvertExtra(TAreaRec* Area);
  virtual std::string DefaultText();
  // The converters in their order; nothing once Status is not 0.
  virtual void ConvertArea(TAreaRec* Area);
  // The export of every area of Cfg's list; nothing once Status is not 0.
  virtual void ExportAreas(TCfgBase* Cfg);
  // Copies TargetFile to its ".bak" name; -900 when that fails.
  virtual void BackupTarget();
  // Leaves or puts back every BBS file of this export as it was before.
  virtual void RestoreTarget();
  // A fresh record in the buffer, for an area that has none in the file yet.
  virtual void NewRecord();
  // Writes what the exporter keeps in memory into its files.
  virtual void SaveState();

  // The end of the export: with Status 0 every changed file is written in
  // place (a failure makes Status -999); with -999 every file is restored.
  // Runs once; later calls do nothing.
  void Finish();

  int32_t Status = exOk;
  int32_t CurRecord = 0;
  std::string TargetFile;
  std::string ConfigFile;
  std::string SystemDir;

 protected:
  // Opens a BBS file that this export may change; nullptr with *Error set
  // when it cannot be opened. A file opened again gives the same TBbsFile.
  TBbsFile* OpenBbsFile(std::string_view Name, TBbsFile::Mode Mode, uint16_t* Error);
  std::string ToDosPath(std::string_view LinuxPath) const {
    return LinuxToDosPath(LinuxPath, paths_);
  }
  std::string ToLinuxPath(std::string_view DosPath) const {
    return DosToLinuxPath(DosPath, paths_);
  }
  // The address Area speaks with: its own, or the node's main address.
  TNetAddr AreaAka(const TAreaRec& Area) const;
  // Whether an address slot of the BBS configuration holds Aka; an empty
  // slot holds none.
  static bool IsAkaSlotOf(const TNetAddr& Slot, const TNetAddr& Aka);

 private:
  // Step 5 and 6 of the export loop: the area's record at another number,
  // moved to its own; false when it is not found.
  bool MoveFromElsewhere(TAreaRec* Area);
  void WriteArea(TAreaRec* Area);
  bool CommitFiles();

  TDosPathMap paths_;
  TCfgBase* cfg_ = nullptr;  // the configuration whose areas are exported
  std::vector<std::unique_ptr<TBbsFile>> files_;
  bool finished_ = false;
};

// The ".bak" name of a BBS file.
std::string BackupName(std::string_view Name);
