/*
 * Frames the area export: the constructor backs up an existing target, and ExportAreas walks the
 * configuration's area list, keeps the areas AcceptArea lets through, logs each one and has
 * WriteArea place its record at the area's number. A record found at another number is moved there
 * first. The Convert* slots fill the record buffer in a fixed order. Every changed file is a
 * TBbsFile held in files_, changed only in memory, committed by Finish when Status is still 0 and
 * reverted after a write error. Once Status is not 0, later conversions and exports do nothing.
 */
#include "cfgprog/bbs_exports/area_exporter.h"

#include "config/areas.h"
#include "config/configuration.h"
#include "config/language.h"
#include "config/list_io.h"
#include "support/file_helpers.h"
#include "utils/strings.h"

namespace {

// The texts of the backup and its restore.
constexpr int32_t txtMakingBackup = 2357;
constexpr int32_t txtRestoring = 2358;
constexpr int32_t txtRestoreFailed = 2367;
constexpr int32_t txtCommitFailed = 2368;

// Pads N on the left with spaces to Width; for example 42 at width 5 gives "   42", and a longer
// number stays unpadded.
std::string RightAligned(uint32_t N, size_t Width) {
  std::string s = std::to_string(N);
  return s.size() < Width ? std::string(Width - s.size(), ' ') + s : s;
}

}  // namespace

// The file's disk name with its extension forced to "bak", looked up again as a disk name.
std::string BackupName(std::string_view Name) {
  return DiskFileName(ForceExtension(DiskFileName(Name), "bak"));
}

TAreaExporter::TAreaExporter(std::string_view ConfigFile, std::string_view TargetFile,
                             const TDosPathMap& Paths)
    : TargetFile(TargetFile), ConfigFile(ConfigFile), paths_(Paths) {
  // Backs up only a named target that exists; a failed backup sets -900, which stops the export.
  if (!this->TargetFile.empty() && FileExists(this->TargetFile)) BackupTarget();
}

TAreaExporter::~TAreaExporter() {
  Finish();
}

void TAreaExporter::ClearRecord(int32_t) {}

// For example, a Hudson area with number 250 is refused, and so is any area with number 0.
bool TAreaExporter::AcceptArea(TAreaRec* Area) {
  if (!Area || Area->Nr == 0) return false;
  if (UpLetter(Area->BaseTyp) == 'H' && Area->Nr > 200) return false;
  return !Area->HasFlag(afExcludeBBS);
}

void TAreaExporter::ConvertName(TAreaRec*) {}
void TAreaExporter::ConvertBase(TAreaRec*) {}
void TAreaExporter::ConvertKind(TAreaRec*) {}
void TAreaExporter::ConvertLevels(TAreaRec*) {}
void TAreaExporter::ConvertOriginAka(TAreaRec*) {}
void TAreaExporter::ConvertLimits(TAreaRec*) {}
void TAreaExporter::ConvertExtra(TAreaRec*) {}

std::string TAreaExporter::DefaultText() {
  return {};
}

// The converters run in a fixed order: name, base, kind, limits, origin aka, levels, extra.
void TAreaExporter::ConvertArea(TAreaRec* Area) {
  if (!Area || Status != exOk) return;
  ConvertName(Area);
  ConvertBase(Area);
  ConvertKind(Area);
  ConvertLimits(Area);
  ConvertOriginAka(Area);
  ConvertLevels(Area);
  ConvertExtra(Area);
}

// cfg_ is set only by ExportAreas; before that the area's own MainAka is used.
TNetAddr TAreaExporter::AreaAka(const TAreaRec& Area) const {
  return cfg_ ? cfg_->AreaAka(Area) : Area.MainAka;
}

// An empty slot never matches, not even an empty Aka.
bool TAreaExporter::IsAkaSlotOf(const TNetAddr& Slot, const TNetAddr& Aka) {
  return Slot != TNetAddr{} && Slot == Aka;
}

// Keeps Cfg for AreaAka; area 12 of base 'J' tagged FOO is logged as "   12  J  FOO", cut to 255
// characters.
void TAreaExporter::ExportAreas(TCfgBase* Cfg) {
  if (!Cfg || !Cfg->AreaList || Status != exOk) return;
  cfg_ = Cfg;
  for (int32_t i = 0; i < Cfg->AreaList->Count(); ++i) {
    TAreaRec* area = Cfg->AreaList->AreaAt(i);
    if (!AcceptArea(area)) continue;
    std::string line =
        RightAligned(area->Nr, 5) + "  " + std::string(1, area->BaseTyp) + "  " + area->GetTag();
    MsgOut(0, line.substr(0, 255), 4);
    WriteArea(area);
  }
}

// Three cases: there is no record at the number, so a new one is made; the record there is the
// area's own; or it belongs to another area, in which case the area's record is looked for
// elsewhere.
void TAreaExporter::WriteArea(TAreaRec* Area) {
  int32_t nr = Area->Nr;
  if (!ReadRecord(nr)) {
    // No record at that number yet: the area's record starts empty, whatever
    // the failed read left in the buffer.
    NewRecord();
  } else if (!IsAreaRecord(Area)) {
    if (MoveFromElsewhere(Area)) return;
    // Found nowhere: the record at the area's number becomes the area's.
    ReadRecord(nr);
  }
  ConvertArea(Area);
  if (!WriteRecord(nr)) Status = exWriteError;
}

// Searches records 1 up to the area's number, then the ones above it, each until a read fails. The
// first record that belongs to the area is converted, written at the area's number, and only then
// cleared at its old place.
bool TAreaExporter::MoveFromElsewhere(TAreaRec* Area) {
  int32_t nr = Area->Nr;
  for (int32_t n = 1; n < nr && ReadRecord(n); ++n) {
    if (!IsAreaRecord(Area)) continue;
    ConvertArea(Area);
    // The old place is blanked only once the record stands at its number.
    if (WriteRecord(nr))
      ClearRecord(n);
    else
      Status = exWriteError;
    return true;
  }
  for (int32_t n = nr + 1; ReadRecord(n); ++n) {
    if (!IsAreaRecord(Area)) continue;
    ConvertArea(Area);
    if (WriteRecord(nr)) {
      ClearRecord(n);
      return true;
    }
    Status = exWriteError;
  }
  return false;
}

// Reads the whole target and writes it atomically under its ".bak" name; a failed read or write
// sets -900.
void TAreaExporter::BackupTarget() {
  MsgOut(0, LangText(txtMakingBackup) + TargetFile, 4);
  std::string bytes;
  if (ReadWholeFile(TargetFile, bytes) != 0 ||
      platform::WriteFileAtomic(DosEnv(), BackupName(TargetFile), bytes) != 0)
    Status = exBackupError;
}

// Reverts every file that Commit would write, as well as the target, and reports each one; the
// target is reported even when this export never opened it. Failed reverts are reported, not
// retried.
void TAreaExporter::RestoreTarget() {
  std::string target = TargetFile.empty() ? std::string() : DiskFileName(TargetFile);
  bool targetReported = false;
  for (const std::unique_ptr<TBbsFile>& f : files_) {
    if (!f->Changed() && f->Name() != target) continue;
    MsgOut(0, LangText(txtRestoring) + f->Name(), 4);
    targetReported = targetReported || f->Name() == target;
    if (uint16_t err = f->Revert())
      MsgOut(-1, LangFormat(txtRestoreFailed, {f->Name(), FailureText(err)}), 0);
  }
  if (!target.empty() && !targetReported) MsgOut(0, LangText(txtRestoring) + target, 4);
}

void TAreaExporter::NewRecord() {}

void TAreaExporter::SaveState() {}

// SaveState runs before the commit so that the in-memory state reaches the files. A failed commit
// sets -999, which leads to the restore in the same call. With any other non-zero status nothing
// is committed or restored, and since nothing was committed the files on disk stay as they were.
void TAreaExporter::Finish() {
  if (finished_) return;
  finished_ = true;
  if (Status == exOk) {
    SaveState();
    if (!CommitFiles()) Status = exWriteError;
  }
  if (Status == exWriteError) RestoreTarget();
}

// Stops at the first file that fails; the files committed before it are put back by RestoreTarget
// once Finish sees -999.
bool TAreaExporter::CommitFiles() {
  for (const std::unique_ptr<TBbsFile>& f : files_) {
    if (uint16_t err = f->Commit()) {
      MsgOut(-1, LangFormat(txtCommitFailed, {f->Name(), FailureText(err)}), 0);
      return false;
    }
  }
  return true;
}

// Files are matched by disk name; files_ owns every TBbsFile, and the pointers returned stay valid
// as long as the exporter lives.
TBbsFile* TAreaExporter::OpenBbsFile(std::string_view Name, TBbsFile::Mode Mode, uint16_t* Error) {
  *Error = 0;
  // A file opened again is the same file, so its changes are not lost.
  std::string name = DiskFileName(Name);
  for (const std::unique_ptr<TBbsFile>& f : files_)
    if (f->Name() == name) return f.get();
  std::unique_ptr<TBbsFile> f;
  *Error = TBbsFile::Open(name, Mode, &f);
  if (*Error) return nullptr;
  files_.push_back(std::move(f));
  return files_.back().get();
}
