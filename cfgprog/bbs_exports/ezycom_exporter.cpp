#include "cfgprog/bbs_exports/ezycom_exporter.h"

#include <vector>

#include "config/areas.h"
#include "config/list_io.h"
#include "support/file_helpers.h"

namespace {

// CONSTANT.EZY record sizes of the three versions.
constexpr size_t kConstant110 = 1575;
constexpr size_t kConstant120 = 1607;
constexpr size_t kConstant148 = 1609;

uint64_t RecordOffset(int32_t N) {
  return static_cast<uint64_t>(N - 1) * TEzyExporter::kRecSize;
}

}  // namespace

TEzyExporter::TEzyExporter(std::string_view SystemPath, const TDosPathMap& Paths,
                           size_t ConstantSize, TVersionTest VersionOk)
    : TAreaExporter(std::string(SystemPath) + "config.ezy",
                    std::string(SystemPath) + "messages.ezy", Paths) {
  SystemDir = std::string(SystemPath);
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
  if (!VersionOk(GetStrField(Config, kVersionText, 255))) {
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
  std::string dir = AddBackslash(ToLinuxPath(GetStrField(Config, kSemaphoreDir, 255)));
  std::vector<platform::DirEntry> found;
  return DosEnv()->FindFiles(dir + "MESSNODE.*", &found) == 0 && !found.empty();
}

bool TEzyExporter::AcceptArea(TAreaRec* Area) {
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
  switch (GetByteField(Rec, kKind)) {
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
  std::string tag = GetStrField(Rec, kEchoTag, 75);
  return fits && !tag.empty() && tag == Area->GetTag();
}

bool TEzyExporter::ReadRecord(int32_t N) {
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
  std::string blank = Rec;
  SetStrField(blank, kName, 30, "");
  SetStrField(blank, kEchoTag, 75, "");
  SetStrField(blank, kShortName, 12, "");
  Messages->Write(RecordOffset(N), blank);
}

void TEzyExporter::NewRecord() {
  Rec.assign(kRecSize, '\0');
}

void TEzyExporter::ConvertName(TAreaRec* Area) {
  std::string tag = Area->GetTag();
  std::string name = Area->Desc.empty() ? tag : Area->Desc;
  if (!IsAreaRecord(Area)) {
    SetStrField(Rec, kEchoTag, 75, tag);
    SetStrField(Rec, kShortName, 12, tag);
    SetStrField(Rec, kName, 30, name);
    return;
  }
  // The area's own record: names the sysop gave in Ezycom stay.
  if (GetStrField(Rec, kName, 30).empty()) SetStrField(Rec, kName, 30, name);
  if (GetStrField(Rec, kShortName, 12).empty()) SetStrField(Rec, kShortName, 12, tag);
}

void TEzyExporter::ConvertBase(TAreaRec* Area) {
  if (UpLetter(Area->BaseTyp) != 'P') return;
  bool passive = Area->Typ == '*' || Area->HasFlag(afPassive);
  SetByteField(Rec, kKind, passive ? 4 : 3);
}

void TEzyExporter::ConvertKind(TAreaRec* Area) {
  switch (UpLetter(Area->Typ)) {
    case '*':
      SetByteField(Rec, kKind, 4);
      SetByteField(Rec, kNetmailKind, 0);
      break;
    case 'E':
      SetByteField(Rec, kKind, UpLetter(Area->BaseTyp) == 'P' ? 3 : 2);
      SetByteField(Rec, kNetmailKind, 0);
      break;
    case 'L':
      if (GetByteField(Rec, kKind) != 0 && GetByteField(Rec, kKind) != 5)
        SetByteField(Rec, kKind, 0);
      break;
    case 'N':
      SetByteField(Rec, kKind, 1);
      SetByteField(Rec, kNetmailKind, 1);
      break;
    default:
      SetByteField(Rec, kKind, 0);
      break;
  }
  uint8_t flags = GetByteField(Rec, kFlags) & ~0x05;
  if (Area->HasFlag(afImportSeenBy)) flags |= 0x01;
  if (Area->HasFlag(afKillSeenBy)) flags |= 0x04;
  SetByteField(Rec, kFlags, flags);
}

void TEzyExporter::ConvertLimits(TAreaRec* Area) {
  SetByteField(Rec, kDaysOld, static_cast<uint8_t>(Area->DaysOld & 0xff));
  SetByteField(Rec, kReserved, 0);
  SetWordField(Rec, kMaxMsgs, Area->MaxMsgs);
}

void TEzyExporter::ConvertOriginAka(TAreaRec* Area) {
  SetStrField(Rec, kOrigin, 50, Area->GetOrigin());
  for (size_t i = 0; i < kAkaCount; ++i) {
    if (GetAddrField(Constant, kAkaTable + 8 * i) == Area->MainAka) {
      SetByteField(Rec, kAka, static_cast<uint8_t>(i + 1));
    }
  }
}

void TEzyExporter::ConvertLevels(TAreaRec* Area) {
  DefaultLevelField(Rec, kReadLevel);
  DefaultLevelField(Rec, kWriteLevel);
  if (Area->Group >= 'A' && Area->Group <= 'Z') SetByteField(Rec, kGroup, Area->Group);
}

TEzy110Exporter::TEzy110Exporter(std::string_view SystemPath, const TDosPathMap& Paths)
    : TEzyExporter(SystemPath, Paths, kConstant110,
                   [](std::string_view Version) { return Version == "1.10"; }) {}

TEzy120Exporter::TEzy120Exporter(std::string_view SystemPath, const TDosPathMap& Paths)
    : TEzyExporter(SystemPath, Paths, kConstant120, [](std::string_view) { return true; }) {}

TEzy148Exporter::TEzy148Exporter(std::string_view SystemPath, const TDosPathMap& Paths)
    : TEzyExporter(SystemPath, Paths, kConstant148,
                   [](std::string_view Version) { return Version.substr(0, 4) == "1.48"; }) {}
