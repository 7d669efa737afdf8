/*
 * Exports areas into a BBS whose CONFIG.DAT gives the area record size and the address table, and
 * whose MAREAS.DAT holds the area records. Both files must exist. Rec holds kRecSize bytes,
 * written at strides of AreaRecSize, so any bytes of a file record beyond kRecSize are left as
 * they are. Every record written gets the record mark, and the area count in the CONFIG.DAT header
 * is raised to the highest number written. The Convert* overrides fill the name, base, kind,
 * limits, address and origin, levels and group.
 */
#include "cfgprog/bbs_exports/concord_exporter.h"

#include "cfgprog/bbs_exports/record_fields.h"
#include "config/areas.h"
#include "config/list_io.h"
#include "support/file_helpers.h"

using namespace bbsrec;

TConcordExporter::TConcordExporter(std::string_view SystemPath, const TDosPathMap& Paths)
    : TAreaExporter(DiskFileName(std::string(SystemPath) + "CONFIG.DAT"),
                    DiskFileName(std::string(SystemPath) + "MAREAS.DAT"), Paths) {
  // A failed backup has already set the status.
  if (Status != 0) return;
  uint16_t error = 0;
  Config = OpenBbsFile(ConfigFile, TBbsFile::Mode::kExisting, &error);
  if (!Config) {
    Status = exNoConfig;
    return;
  }
  SystemDir = std::string(SystemPath);
  ReadConfig();
  // Records shorter than the part the export writes would overlap their
  // neighbours: such a CONFIG.DAT is not one this exporter knows.
  if (AreaRecSize < kRecSize) {
    Status = exWrongVersion;
    return;
  }
  Areas = OpenBbsFile(TargetFile, TBbsFile::Mode::kExisting, &error);
  if (!Areas) Status = exNoConfig;
}

// Parts of CONFIG.DAT that cannot be read stay zero: the record size then
// refuses the file, a missing address is no address.
void TConcordExporter::ReadConfig() {
  std::string header = ReadOrZero(0, kHeaderSize);
  AreaRecSize = Get16(header, kHeaderRecSize);
  std::string setup = ReadOrZero(kHeaderSize, kSetupSize);
  // The address table follows the header, the setup and a number of skipped records given in a
  // setup byte; a count of 3 puts it at kHeaderSize + kSetupSize + 3 * kSkipRecSize.
  uint64_t offset =
      kHeaderSize + kSetupSize + kSkipRecSize * static_cast<uint8_t>(setup[kSetupSkipCount]);
  size_t count = static_cast<uint8_t>(setup[kSetupAkaCount]);
  std::string aka;
  // At most kAkaCount entries are read, and reading stops at the first one past the end of the
  // file.
  for (size_t i = 0; i < count && i < kAkaCount; ++i, offset += kAkaRecSize) {
    if (!Config->Read(offset, kAkaRecSize, aka)) break;
    Akas[i] = GetAddr(aka, kAkaAddr);
  }
}

std::string TConcordExporter::ReadOrZero(uint64_t Offset, size_t N) const {
  std::string bytes;
  if (!Config->Read(Offset, N, bytes)) bytes.assign(N, '\0');
  return bytes;
}

// Record 3 with AreaRecSize 500 starts at offset 1000.
uint64_t TConcordExporter::RecordOffset(int32_t N) const {
  return static_cast<uint64_t>(N - 1) * AreaRecSize;
}

// A record of zero bytes apart from the record mark.
std::string TConcordExporter::MarkedBlank() {
  std::string blank(kRecSize, '\0');
  Put32(blank, kMark, kRecordMark);
  return blank;
}

// After the base checks, only base types H, J, N and S are accepted.
bool TConcordExporter::AcceptArea(TAreaRec* Area) {
  if (!TAreaExporter::AcceptArea(Area)) return false;
  char base = UpLetter(Area->BaseTyp);
  return base == 'H' || base == 'J' || base == 'N' || base == 'S';
}

// An empty tag never matches, so blank records are never taken for an area.
bool TConcordExporter::IsAreaRecord(TAreaRec* Area) {
  std::string tag = GetShort(Rec, kEchoTag, 60);
  return Area && !tag.empty() && tag == Area->GetTag();
}

// A failed read leaves a new empty buffer and keeps CurRecord unchanged.
bool TConcordExporter::ReadRecord(int32_t N) {
  if (N < 1 || !Areas->Read(RecordOffset(N), kRecSize, Rec)) {
    NewRecord();
    return false;
  }
  CurRecord = N;
  return true;
}

bool TConcordExporter::WriteRecord(int32_t N) {
  if (Status != 0 || N < 1) return false;
  // Refuses a record whose end would pass kMaxSize.
  uint64_t end = static_cast<uint64_t>(N) * AreaRecSize;
  if (end > TBbsFile::kMaxSize) return false;
  // With 1000 bytes, AreaRecSize 500 and N = 4, end is 2000: a marked blank is appended at 1000,
  // then the file is zero-extended to 2000.
  if (Areas->Size() < end) {
    // One empty record marked as such, then zero bytes up to the end of N.
    Areas->Append(MarkedBlank());
    if (Areas->Size() < end) Areas->Resize(end);
  }
  Put32(Rec, kMark, kRecordMark);
  Areas->Write(RecordOffset(N), Rec);
  std::string header;
  // A header count of 5 becomes 7 when record 7 is written; record 3 leaves it, and an unreadable
  // header is left alone.
  if (Config->Read(0, kHeaderSize, header) &&
      Get32(header, kHeaderAreaCount) < static_cast<uint32_t>(N)) {
    Put32(header, kHeaderAreaCount, static_cast<uint32_t>(N));
    Config->Write(0, header);
  }
  CurRecord = N;
  return true;
}

// Does nothing once Status is not 0.
void TConcordExporter::ClearRecord(int32_t N) {
  if (Status == 0 && N >= 1) Areas->Write(RecordOffset(N), MarkedBlank());
}

void TConcordExporter::NewRecord() {
  Rec.assign(kRecSize, '\0');
}

// The description is used as the name, or the tag when the description is empty.
void TConcordExporter::ConvertName(TAreaRec* Area) {
  std::string tag = Area->GetTag();
  PutShort(Rec, kName, 60, Area->Desc.empty() ? tag : Area->Desc);
  PutShort(Rec, kShortName, 12, tag);
  PutShort(Rec, kEchoTag, 60, tag);
}

// The base byte is the letter's position in "HJNS", so J gives 1. A Hudson board is the low byte
// of the number, which AcceptArea keeps at 200 or below.
void TConcordExporter::ConvertBase(TAreaRec* Area) {
  static constexpr char kTypes[] = "HJNS";
  char base = UpLetter(Area->BaseTyp);
  for (uint8_t i = 0; i < 4; ++i) {
    if (kTypes[i] != base) continue;
    Rec[kBaseType] = static_cast<char>(i);
    PutShort(Rec, kPath, 79, ToDosPath(Area->GetBasePath()));
  }
  if (base == 'H') Rec[kBoard] = static_cast<char>(static_cast<uint8_t>(Area->Nr & 0xff));
}

// '*' leaves the kind bytes as they were, and an unknown letter writes 0 to both. The active bit
// is set for every area that is not passive.
void TConcordExporter::ConvertKind(TAreaRec* Area) {
  switch (UpLetter(Area->Typ)) {
    case '*':
      break;
    case 'L':
      Rec[kKind] = static_cast<char>(0);
      break;
    case 'E':
      Rec[kKind] = static_cast<char>(1);
      Rec[kNetKind] = static_cast<char>(2);
      break;
    case 'N':
      Rec[kKind] = static_cast<char>(2);
      Rec[kNetKind] = static_cast<char>(1);
      break;
    default:
      Rec[kKind] = static_cast<char>(0);
      Rec[kNetKind] = static_cast<char>(0);
      break;
  }
  if (!Area->HasFlag(afPassive)) Put32(Rec, kFlags, Get32(Rec, kFlags) | kActive);
}

void TConcordExporter::ConvertLimits(TAreaRec* Area) {
  Put16(Rec, kDaysOld, Area->DaysOld);
  Put16(Rec, kReserved, 0);
  Put16(Rec, kMaxMsgs, Area->MaxMsgs);
}

// The address byte is the slot index plus 1, so a match in slot 2 gives 3; without a match the
// byte is left as it was.
void TConcordExporter::ConvertOriginAka(TAreaRec* Area) {
  TNetAddr aka = AreaAka(*Area);
  for (size_t i = 0; i < kAkaCount; ++i) {
    if (IsAkaSlotOf(Akas[i], aka)) {
      Rec[kAka] = static_cast<char>(static_cast<uint8_t>(i + 1));
      break;
    }
  }
  PutShort(Rec, kOrigin, 60, Area->GetOrigin());
}

void TConcordExporter::ConvertLevels(TAreaRec*) {
  Rec[kLevelByte] = static_cast<char>(0);
  PutLevelDefault(Rec, kReadLevel);
  PutLevelDefault(Rec, kWriteLevel);
}

// '*' sets the any-group flag; a letter above 'Z' becomes "A" plus its upper-case form, so 'b'
// gives "AB".
void TConcordExporter::ConvertExtra(TAreaRec* Area) {
  char group = Area->Group;
  if (group == '*') {
    Put32(Rec, kFlags, Get32(Rec, kFlags) | kAnyGroup);
  } else if (static_cast<unsigned char>(group) > 'Z') {
    PutShort(Rec, kGroup, 3, std::string("A") + UpLetter(group));
  } else {
    // An area without a group letter gets an empty group, not a NUL character.
    PutShort(Rec, kGroup, 3, group == 0 ? std::string() : std::string(1, group));
  }
}
