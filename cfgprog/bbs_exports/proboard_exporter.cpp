/*
 * Exports areas into ProBoard's area file through one TPbLayout per version, so the same code
 * reads and fills both record sizes. The constructor opens the area file, and each subclass then
 * loads its AKA file into AkaTab. IsAreaRecord compares the buffered Record with an area, and the
 * Convert methods write the area's fields into Record at the layout's offsets.
 */
#include "cfgprog/bbs_exports/proboard_exporter.h"

#include "cfgprog/bbs_exports/record_fields.h"
#include "config/areas.h"
#include "config/language.h"
#include "support/file_helpers.h"

using namespace bbsrec;

namespace {

constexpr int32_t txtAkaFileMissing = 2365;

// The base-type byte of each message-base letter.
int BaseTypeCode(char BaseTyp) {
  switch (BaseTyp) {
    case 'H':
      return 0;
    case 'S':
      return 1;
    case 'N':
      return 2;
    case 'J':
      return 3;
    default:
      return -1;
  }
}

}  // namespace

TPbExporter::TPbExporter(std::string_view SystemPath, std::string_view AreaFile,
                         const TPbLayout& Layout, const TDosPathMap& Paths)
    : TAreaExporter(std::string(SystemPath) + "config.pro",
                    std::string(SystemPath) + std::string(AreaFile), Paths),
      Record(Layout.RecSize, '\0'),
      L(Layout) {
  uint16_t err = 0;
  // The file is opened only when the base set-up succeeded; a failed open becomes exFileError.
  if (Status == exOk) areas_ = OpenBbsFile(TargetFile, TBbsFile::Mode::kOpenAlways, &err);
  if (Status == exOk && !areas_) Status = exFileError;
}

bool TPbExporter::ReadAkaFile(const std::string& Name, size_t Max) {
  std::string bytes;
  // Returns false both for a missing file and for a failed read, leaving AkaTab as it was.
  if (!FileExists(Name) || ReadWholeFile(Name, bytes) != 0) return false;
  // Each address takes 8 bytes. A trailing partial entry is ignored, and reading stops at Max
  // entries.
  for (size_t off = 0; off + 8 <= bytes.size() && AkaTab.size() < Max; off += 8)
    AkaTab.push_back(GetAddr(bytes, off));
  return true;
}

TPb200Exporter::TPb200Exporter(std::string_view SystemPath, const TDosPathMap& Paths)
    : TPbExporter(SystemPath, "msgareas.pb", kPb200Layout, Paths) {
  // Version 2.00 reads up to 21 addresses and goes on silently when aka.pb is missing.
  if (Status == exOk) ReadAkaFile(std::string(SystemPath) + "aka.pb", 21);
}

TPb212Exporter::TPb212Exporter(std::string_view SystemPath, const TDosPathMap& Paths)
    : TPbExporter(SystemPath, "messages.pb", kPb212Layout, Paths) {
  std::string aka = std::string(SystemPath) + "aka.pro";
  // Version 2.12 reads up to 61 addresses. A missing aka.pro is reported with its name but leaves
  // Status unchanged.
  if (Status == exOk && !ReadAkaFile(aka, 61)) MsgOut(-1, LangText(txtAkaFileMissing) + aka, 4);
}

bool TPbExporter::AcceptArea(TAreaRec* Area) {
  return TAreaExporter::AcceptArea(Area) && BaseTypeCode(Area->BaseTyp) >= 0;
}

bool TPb212Exporter::AcceptArea(TAreaRec* Area) {
  // Area numbers above 10000 are rejected on 2.12 and 2.15.
  return TPbExporter::AcceptArea(Area) && Area->Nr <= 10000;
}

bool TPbExporter::ReadRecord(int32_t N) {
  // A failed read zeroes the buffer and returns false.
  if (areas_->ReadRecord(N, Record)) return true;
  NewRecord();
  return false;
}

bool TPbExporter::WriteRecord(int32_t N) {
  if (Status != exOk || N < 1) return false;
  areas_->WriteRecord(N, Record);
  return true;
}

void TPbExporter::ClearRecord(int32_t N) {
  if (Status != exOk || N < 1) return;
  std::string blank = Record;
  blank.replace(0, 4, 4, '\0');  // the area number (and on 2.12 the Hudson board)
  // This zeroes bytes 4 to 34 on 2.00 and bytes 4 to 84 on 2.12: the name and everything after it
  // up to the kind byte.
  blank.replace(L.Name, L.Kind - L.Name, L.Kind - L.Name, '\0');  // up to the kind byte
  blank.replace(L.EchoTag, L.EchoTagWidth, L.EchoTagWidth, '\0');
  areas_->WriteRecord(N, blank);
}

void TPbExporter::NewRecord() {
  Record.assign(L.RecSize, '\0');
}

bool TPbExporter::IsAreaRecord(TAreaRec* Area) {
  if (!Area) return false;
  uint8_t kind = static_cast<uint8_t>(Record[L.Kind]);
  // Each kind letter needs its kind byte: echo 2, local 0, net 1. An echo also needs its stored
  // tag, upper-cased, to equal Tag. Other letters skip this check.
  switch (Area->Typ) {
    case 'E':
      if (kind != 2 || StUpcase(GetAz(Record, L.EchoTag, L.EchoTagWidth)) != Area->Tag)
        return false;
      break;
    case 'L':
      if (kind != 0) return false;
      break;
    case 'N':
      if (kind != 1) return false;
      break;
  }
  int code = BaseTypeCode(Area->BaseTyp);
  if (code >= 0) {
    if (static_cast<uint8_t>(Record[L.BaseType]) != code) return false;
    // Hudson bases (code 0) match without a path; other bases compare the stored path with the
    // area's DOS path.
    if (code != 0 && !SamePath(GetAz(Record, L.Path, L.PathWidth), ToDosPath(Area->Path)))
      return false;
  }
  std::string name = GetAz(Record, L.Name, L.NameWidth);
  // Finally the stored name must equal the description, or match the tag once upper-cased.
  return name == Area->Desc || StUpcase(name) == Area->Tag;
}

void TPbExporter::ConvertName(TAreaRec* Area) {
  PutNumber(Record, 0, L.NumberWidth, Area->Nr);
  // Only the 2.12 layout stores a Hudson area's number a second time, as a 16-bit board number at
  // offset 2.
  if (L.HudsonBoard && Area->BaseTyp == 'H') Put16(Record, L.HudsonBoard, Area->Nr);
  PutAz(Record, L.Name, L.NameWidth, Area->Desc.empty() ? Area->Tag : Area->Desc);
  PutAz(Record, L.EchoTag, L.EchoTagWidth, Area->Tag);
}

void TPbExporter::ConvertBase(TAreaRec* Area) {
  int code = BaseTypeCode(Area->BaseTyp);
  if (code >= 0) Record[L.BaseType] = static_cast<char>(code);
  // An empty path keeps the one already in the record.
  if (!Area->Path.empty()) PutAz(Record, L.Path, L.PathWidth, ToDosPath(Area->Path));
}

void TPbExporter::ConvertKind(TAreaRec* Area) {
  // Echo and net set both kind bytes, local only the first. Other letters leave both bytes
  // unchanged.
  switch (Area->Typ) {
    case 'E':
      Record[L.Kind] = Record[L.Kind2] = 2;
      break;
    case 'L':
      Record[L.Kind] = 0;
      break;
    case 'N':
      Record[L.Kind] = Record[L.Kind2] = 1;
      break;
  }
}

void TPbExporter::ConvertLevels(TAreaRec*) {
  // Zero levels become 32000; levels that are already set stay.
  for (size_t off : {L.LevelA, L.LevelB})
    if (Get16(Record, off) == 0) Put16(Record, off, 32000);
}

void TPbExporter::ConvertOriginAka(TAreaRec* Area) {
  if (!Area->Origin.empty()) PutAz(Record, L.Origin, L.OriginWidth, Area->Origin);
  TNetAddr aka = AreaAka(*Area);
  for (size_t i = 0; i < AkaTab.size(); ++i)
    if (IsAkaSlotOf(AkaTab[i], aka)) PutNumber(Record, L.AkaIndex, L.NumberWidth, i);
}

void TPbExporter::ConvertLimits(TAreaRec* Area) {
  PutNumber(Record, L.PurgeDays, L.NumberWidth, Area->DaysOld);
  PutNumber(Record, L.MsgLimit, L.NumberWidth, Area->MaxMsgs);
}

void TPbExporter::ConvertExtra(TAreaRec* Area) {
  // The byte is 1 when the area's group is '*', and 0 otherwise.
  Record[L.GroupMark] = Area->Group == '*' ? 1 : 0;
}
