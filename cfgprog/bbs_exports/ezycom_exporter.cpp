/*
 * Exports areas into Ezycom's MESSAGES.EZY by rewriting fixed-size board records in place. The
 * constructor opens MESSAGES.EZY and loads CONFIG.EZY and the version's CONSTANT.EZY into memory,
 * setting Status at the first step that fails. The shared exporter then drives reading, comparing,
 * converting and writing through the single Rec buffer. The kind byte in Rec decides which area
 * letters a board can hold, and the Convert methods fill Rec field by field.
 */
#include "cfgprog/bbs_exports/ezycom_exporter.h"

#include <vector>

#include "cfgprog/bbs_exports/record_fields.h"
#include "config/areas.h"
#include "config/list_io.h"
#include "support/file_helpers.h"

using namespace bbsrec;

namespace {

// CONSTANT.EZY record sizes of the three versions.
constexpr size_t kConstant110 = 1575;
constexpr size_t kConstant120 = 1607;
constexpr size_t kConstant148 = 1609;

// Board N sits at (N - 1) * 272 bytes: board 1 at offset 0, board 3 at offset 544.
uint64_t RecordOffset(int32_t N) {
  return static_cast<uint64_t>(N - 1) * TEzyExporter::kRecSize;
}

}  // namespace

TEzyExporter::TEzyExporter(std::string_view SystemPath, const TDosPathMap& Paths,
                           size_t ConstantSize, TVersionTest VersionOk)
    : TAreaExporter(DiskFileName(std::string(SystemPath) + "config.ezy"),
                    DiskFileName(std::string(SystemPath) + "messages.ezy"), Paths) {
  SystemDir = std::string(SystemPath);
  // Set-up stops at the first failed step, and each step leaves its own status. Later steps depend
  // on Config already being loaded.
  if (Status != 0) return;
  // The export never creates MESSAGES.EZY: a missing one is a set-up error.
  uint16_t error = 0;
  Messages = OpenBbsFile(TargetFile, TBbsFile::Mode::kExisting, &error);
  if (!Messages) {
    Status = exFileError;
    return;
  }
  if (!ReadFileBytesAt(ConfigFile, 0, kConfigSize, Config)) {
    Status = exFileError;
    return;
  }
  // The version text is the short string at the start of CONFIG.EZY. Each subclass supplies its
  // own test for it.
  if (!VersionOk(GetShort(Config, kVersionText, 255))) {
    Status = exWrongVersion;
    return;
  }
  if (!ReadFileBytesAt(SystemDir + "constant.ezy", 0, ConstantSize, Constant)) {
    Status = exFileError;
    return;
  }
  if (UserOnline()) Status = exUserOnline;
}

bool TEzyExporter::UserOnline() {
  std::string dir = AddBackslash(ToLinuxPath(GetShort(Config, kSemaphoreDir, 255)));
  std::vector<platform::DirEntry> found;
  // The user counts as online only when the search succeeds and finds at least one MESSNODE.* file
  // in the semaphore folder that CONFIG.EZY names.
  return DosEnv()->FindFiles(dir + "MESSNODE.*", &found) == 0 && !found.empty();
}

bool TEzyExporter::AcceptArea(TAreaRec* Area) {
  // Boards past 1536 have no record, and only Ezycom bases (E) and passthrough areas (P) belong in
  // this file.
  if (!TAreaExporter::AcceptArea(Area) || Area->Nr > kMaxBoards) return false;
  char base = UpLetter(Area->BaseTyp);
  return base == 'E' || base == 'P';
}

bool TEzyExporter::IsAreaRecord(TAreaRec* Area) {
  if (!Area) return false;
  char base = UpLetter(Area->BaseTyp);
  char typ = UpLetter(Area->Typ);
  if (base != 'E' && base != 'P') return false;
  bool fits = false;
  // The kind byte decides which area letters the record can hold: 0 and 5 a local Ezycom base, 1
  // netmail, 2 an Ezycom echo, 3 a passthrough echo, 4 any passthrough. Any other value never
  // matches.
  switch (static_cast<uint8_t>(Rec[kKind])) {
    case 0:
    case 5:
      fits = typ == 'L' && base == 'E';
      break;
    case 1:
      fits = typ == 'N' && base == 'E';
      break;
    case 2:
      fits = typ == 'E' && base == 'E';
      break;
    case 3:
      fits = typ == 'E' && base == 'P';
      break;
    case 4:
      fits = base == 'P';
      break;
    default:
      return false;
  }
  std::string tag = GetShort(Rec, kEchoTag, 75);
  // The stored echo tag must be non-empty and must equal the area's tag exactly, case included.
  return fits && !tag.empty() && tag == Area->GetTag();
}

bool TEzyExporter::ReadRecord(int32_t N) {
  // An out-of-range board or a failed read leaves a zeroed buffer and does not move CurRecord.
  if (N < 1 || N > kMaxBoards || !Messages->Read(RecordOffset(N), kRecSize, Rec)) {
    NewRecord();
    return false;
  }
  CurRecord = N;
  return true;
}

bool TEzyExporter::WriteRecord(int32_t N) {
  if (Status != 0 || N < 1 || N > kMaxBoards) return false;
  // Boards missing below N become zero-filled records, so that N lands at its place.
  Messages->Write(RecordOffset(N), Rec);
  CurRecord = N;
  return true;
}

void TEzyExporter::ClearRecord(int32_t N) {
  if (Status != 0 || N < 1 || N > kMaxBoards) return;
  // The old place keeps the record with its names emptied.
  std::string blank = Rec;
  // The blank is a copy, so Rec keeps its names. Zeroing the first byte of each short-string field
  // empties it.
  blank[kName] = blank[kEchoTag] = blank[kShortName] = '\0';
  Messages->Write(RecordOffset(N), blank);
}

void TEzyExporter::NewRecord() {
  Rec.assign(kRecSize, '\0');
}

void TEzyExporter::ConvertName(TAreaRec* Area) {
  std::string tag = Area->GetTag();
  std::string name = Area->Desc.empty() ? tag : Area->Desc;
  if (!IsAreaRecord(Area)) {
    // Each field is zeroed whole, length byte included, before the new text goes in, so nothing of
    // a longer old text stays behind.
    Rec.replace(kEchoTag, 76, 76, '\0');
    Rec.replace(kShortName, 13, 13, '\0');
    PutShort(Rec, kEchoTag, 75, tag);
    PutShort(Rec, kShortName, 12, tag);
    PutShort(Rec, kName, 30, name);
    return;
  }
  // The area's own record: names the sysop gave in Ezycom stay.
  if (GetShort(Rec, kName, 30).empty()) PutShort(Rec, kName, 30, name);
  if (GetShort(Rec, kShortName, 12).empty()) PutShort(Rec, kShortName, 12, tag);
}

void TEzyExporter::ConvertBase(TAreaRec* Area) {
  if (UpLetter(Area->BaseTyp) != 'P') return;
  bool passive = Area->Typ == '*' || Area->HasFlag(afPassive);
  Rec[kKind] = static_cast<char>(passive ? 4 : 3);
}

void TEzyExporter::ConvertKind(TAreaRec* Area) {
  switch (UpLetter(Area->Typ)) {
    case '*':
      Rec[kKind] = static_cast<char>(4);
      Rec[kNetmailKind] = static_cast<char>(0);
      break;
    case 'E':
      Rec[kKind] = static_cast<char>(UpLetter(Area->BaseTyp) == 'P' ? 3 : 2);
      Rec[kNetmailKind] = static_cast<char>(0);
      break;
    case 'L':
      // A local area keeps kind 0 or 5 as found; any other kind becomes 0.
      if (static_cast<uint8_t>(Rec[kKind]) != 0 && static_cast<uint8_t>(Rec[kKind]) != 5)
        Rec[kKind] = static_cast<char>(0);
      break;
    case 'N':
      Rec[kKind] = static_cast<char>(1);
      Rec[kNetmailKind] = static_cast<char>(1);
      break;
    default:
      Rec[kKind] = static_cast<char>(0);
      break;
  }
  // Bits 0 and 2 are cleared and then set from afImportSeenBy and afKillSeenBy; the other flag
  // bits stay as they were.
  uint8_t flags = static_cast<uint8_t>(Rec[kFlags]) & ~0x05;
  if (Area->HasFlag(afImportSeenBy)) flags |= 0x01;
  if (Area->HasFlag(afKillSeenBy)) flags |= 0x04;
  Rec[kFlags] = static_cast<char>(flags);
}

void TEzyExporter::ConvertLimits(TAreaRec* Area) {
  // Only the low byte is stored, so DaysOld 300 becomes 44.
  Rec[kDaysOld] = static_cast<char>(static_cast<uint8_t>(Area->DaysOld & 0xff));
  Rec[kReserved] = static_cast<char>(0);
  Put16(Rec, kMaxMsgs, Area->MaxMsgs);
}

void TEzyExporter::ConvertOriginAka(TAreaRec* Area) {
  PutShort(Rec, kOrigin, 50, Area->GetOrigin());
  TNetAddr aka = AreaAka(*Area);
  // Each table entry is 8 bytes, and the stored slot is 1-based. The loop does not stop at a
  // match, so the last matching entry wins: matches at entries 2 and 5 store 6.
  for (size_t i = 0; i < kAkaCount; ++i) {
    if (IsAkaSlotOf(GetAddr(Constant, kAkaTable + 8 * i), aka)) {
      Rec[kAka] = static_cast<char>(static_cast<uint8_t>(i + 1));
    }
  }
}

void TEzyExporter::ConvertLevels(TAreaRec* Area) {
  PutLevelDefault(Rec, kReadLevel);
  PutLevelDefault(Rec, kWriteLevel);
  // The group is set only for a letter A to Z; otherwise the byte stays as found.
  if (Area->Group >= 'A' && Area->Group <= 'Z') Rec[kGroup] = static_cast<char>(Area->Group);
}

// Version 1.10 needs the text to be exactly "1.10". The 1.48 exporter below accepts any text that
// starts with "1.48", such as "1.48b".
TEzy110Exporter::TEzy110Exporter(std::string_view SystemPath, const TDosPathMap& Paths)
    : TEzyExporter(SystemPath, Paths, kConstant110,
                   [](std::string_view Version) { return Version == "1.10"; }) {}

TEzy120Exporter::TEzy120Exporter(std::string_view SystemPath, const TDosPathMap& Paths)
    : TEzyExporter(SystemPath, Paths, kConstant120, [](std::string_view) { return true; }) {}

TEzy148Exporter::TEzy148Exporter(std::string_view SystemPath, const TDosPathMap& Paths)
    : TEzyExporter(SystemPath, Paths, kConstant148,
                   [](std::string_view Version) { return Version.substr(0, 4) == "1.48"; }) {}
