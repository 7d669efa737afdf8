/*
 * Exports JAM and Squish areas into Telegard's MAREAS.DAT and keeps MAREAS.IDX, which maps base
 * names to record positions, in step with the writes. The constructor reads CONFIG.TG under a byte
 * lock to find the data folder, backs up MAREAS.DAT and opens it; the index is optional and left
 * null when it cannot be opened. WriteRecord and ClearRecord change the area file first and then
 * point or free the index entry of the record's base name. NETWORK.DAT is read again for each area
 * in ConvertOriginAka and supplies defaults for empty fields.
 */
#include "cfgprog/bbs_exports/telegard_exporter.h"

#include "cfgprog/bbs_exports/record_fields.h"
#include "config/areas.h"
#include "config/language.h"
#include "config/list_io.h"
#include "support/file_helpers.h"

using namespace bbsrec;

namespace {

uint64_t RecordOffset(int32_t N) {
  // Positions count from 0: N = 2 starts at byte 760.
  return static_cast<uint64_t>(N) * TTg310Exporter::kRecSize;
}

std::string UpperAscii(std::string_view S) {
  std::string out(S);
  for (char& c : out) c = UpLetter(c);
  return out;
}

}  // namespace

TTg310Exporter::TTg310Exporter(std::string_view SystemPath, const TDosPathMap& Paths)
    : TAreaExporter(DiskFileName(std::string(SystemPath) + "CONFIG.TG"), "", Paths) {
  if (!ReadConfig(SystemPath, DataDir)) return;
  TargetFile = DiskFileName(DataDir + "MAREAS.DAT");
  // Status is tested only after the backup, and a nonzero value then skips opening the file.
  if (FileExists(TargetFile)) BackupTarget();
  if (Status != 0) return;
  uint16_t error = 0;
  Areas = OpenBbsFile(TargetFile, TBbsFile::Mode::kExisting, &error);
  if (!Areas) {
    Status = exNoConfig;
    return;
  }
  // Without an index Telegard builds its own; the export then keeps none.
  IndexName = DataDir + "MAREAS.IDX";
  Index = OpenBbsFile(IndexName, TBbsFile::Mode::kExisting, &error);
}

// CONFIG.TG is read under a lock of its whole record, so that a Telegard that
// is saving its set-up holds the export off instead of handing it half a file.
bool TTg310Exporter::ReadConfig(std::string_view SystemPath, std::string& Dir) {
  TDosFile f;
  DosAssign(f, ConfigFile);
  FileMode = fmReadShared;
  if (!DosReset(f, 1)) {
    Status = exNoConfig;
    return false;
  }
  // A lock that cannot be taken ends with Status 4 after a message to the log.
  if (LockBytes(f, 0, kConfigSize) != 0) {
    MsgOut(0, LangText(2380), 4);
    Status = 4;
    return false;
  }
  SystemDir = std::string(SystemPath);
  std::string config;
  if (DosReadAt(f, 0, kConfigSize, config) != 0 || config.size() != kConfigSize) {
    Status = 3;
    return false;
  }
  UnlockBytes(f, 0, kConfigSize);
  if (f.Close() != 0) {
    Status = 5;
    return false;
  }
  // The data folder is a length-prefixed text at offset 2, read with a cap of 255.
  Dir = AddBackslash(ToLinuxPath(GetShort(config, kDataDir, 255)));
  return true;
}

bool TTg310Exporter::AcceptArea(TAreaRec* Area) {
  // MAREAS.IDX keeps positions as signed 16-bit numbers, -1 meaning free.
  if (!TAreaExporter::AcceptArea(Area) || Area->Nr > kMaxPosition) return false;
  char base = UpLetter(Area->BaseTyp);
  return base == 'J' || base == 'S';
}

bool TTg310Exporter::IsAreaRecord(TAreaRec* Area) {
  if (!Area || UpperAscii(GetShort(Rec, kName, 40)) != Area->GetTag()) return false;
  switch (UpLetter(Area->BaseTyp)) {
    case 'S':
      // These byte values are the ones ConvertBase writes, 2 for Squish and 1 for JAM; any other
      // base type matches on the name alone.
      return static_cast<uint8_t>(Rec[kBaseType]) == 2;
    case 'J':
      return static_cast<uint8_t>(Rec[kBaseType]) == 1;
    default:
      return true;
  }
}

bool TTg310Exporter::ReadRecord(int32_t N) {
  // A negative N or a short read leaves a zero record, and CurRecord stays unchanged.
  if (N < 0 || !Areas->Read(RecordOffset(N), kRecSize, Rec)) {
    NewRecord();
    return false;
  }
  CurRecord = N;
  return true;
}

bool TTg310Exporter::WriteRecord(int32_t N) {
  if (Status != 0 || N < 0) return false;
  // Missing records below N become zero-filled ones, so that N lands at its place.
  Areas->Write(RecordOffset(N), Rec);
  CurRecord = N;
  // The index then records N as the position of this record's base name.
  UpdateIndex(GetShort(Rec, kBaseName, 8), N);
  return true;
}

void TTg310Exporter::ClearRecord(int32_t N) {
  if (Status != 0 || N < 0) return;
  Areas->Write(RecordOffset(N), std::string(kRecSize, '\0'));
  // The entry of a moved area already points at its new place and stays.
  int64_t entry = FindIndexEntry(UpperAscii(GetShort(Rec, kBaseName, 8)));
  std::string bytes;
  if (entry < 0 || !Index->Read(entry, kIndexRecSize, bytes)) return;
  // Bytes 9 and 10 of an entry hold its position as a signed 16-bit number.
  if (static_cast<int16_t>(Get16(bytes, 9)) != N) return;
  Put16(bytes, 9, 0xffff);
  Index->Write(entry, bytes);
}

int64_t TTg310Exporter::FindIndexEntry(std::string_view Name) const {
  if (!Index || Name.empty()) return -1;
  std::string bytes;
  // The first record is no entry.
  for (uint64_t at = kIndexRecSize; Index->Read(at, kIndexRecSize, bytes); at += kIndexRecSize) {
    if (static_cast<int16_t>(Get16(bytes, 9)) != -1 && GetShort(bytes, 0, 8) == Name) {
      return static_cast<int64_t>(at);
    }
  }
  return -1;
}

bool TTg310Exporter::UpdateIndex(std::string_view Name, int32_t Position) {
  if (Name.empty()) return false;
  // With no index file there is nothing to keep, which still counts as success.
  if (!Index) return true;
  std::string name = UpperAscii(Name);
  int64_t entry = FindIndexEntry(name);
  std::string bytes(kIndexRecSize, '\0');
  if (entry >= 0) {
    Index->Read(entry, kIndexRecSize, bytes);
    // An entry that already holds Position is not written again.
    if (static_cast<int16_t>(Get16(bytes, 9)) == Position) return true;
  } else if (Position != -1) {
    // A new entry goes after the last whole one.
    entry = static_cast<int64_t>(Index->Size() / kIndexRecSize * kIndexRecSize);
    PutShort(bytes, 0, 8, name);
  } else {
    return true;
  }
  // A Position of -1 is stored as 0xffff, the value FindIndexEntry treats as free.
  Put16(bytes, 9, static_cast<uint16_t>(Position));
  Index->Write(entry, bytes);
  return true;
}

void TTg310Exporter::NewRecord() {
  Rec.assign(kRecSize, '\0');
}

void TTg310Exporter::ConvertName(TAreaRec* Area) {
  PutShort(Rec, kName, 40, Area->GetTag());
}

void TTg310Exporter::ConvertBase(TAreaRec* Area) {
  char base = UpLetter(Area->BaseTyp);
  if (base != 'J' && base != 'S') return;
  std::string path = Area->GetBasePath();
  Rec[kBaseType] = static_cast<char>(base == 'J' ? 1 : 2);
  // The folder goes into a 40-character field with a trailing separator, and the file name goes
  // into an 8-character field.
  PutShort(Rec, kPath, 40, ToDosPath(AddBackslash(JustPathname(path))));
  PutShort(Rec, kBaseName, 8, JustFilename(path));
}

void TTg310Exporter::ConvertKind(TAreaRec* Area) {
  char typ = UpLetter(Area->Typ);
  // 'L' gives 1, 'N' gives 2, and every other kind gives 3.
  Rec[kKind] = static_cast<char>(typ == 'L' ? 1 : typ == 'N' ? 2 : 3);
}

void TTg310Exporter::ConvertLimits(TAreaRec* Area) {
  Put16(Rec, kMaxMsgs, Area->MaxMsgs);
  Put16(Rec, kReserved, 0);
}

void TTg310Exporter::ConvertOriginAka(TAreaRec* Area) {
  std::string network;
  if (ReadFileBytesAt(DataDir + "NETWORK.DAT", 0, kNetworkSize, network)) {
    TNetAddr aka = AreaAka(*Area);
    for (size_t i = 0; i < kAkaCount; ++i) {
      if (!IsAkaSlotOf(GetAddr(network, kAkaEntrySize * i), aka)) continue;
      // The stored number counts from 1, and the first of the 20 slots that fits is taken.
      // Defaults are filled only on a match, so an unreadable NETWORK.DAT or a missing address
      // leaves those fields alone.
      Rec[kAka] = static_cast<char>(static_cast<uint8_t>(i + 1));
      FillNetworkDefaults(network);
      break;
    }
  }
  PutShort(Rec, kOrigin, 50, Area->GetOrigin());
}

// The settings of the area's address fill the fields the sysop left empty.
void TTg310Exporter::FillNetworkDefaults(const std::string& Network) {
  // Only bytes still zero take the network's value, so values already set in the record are kept.
  for (size_t i = 0; i < 4; ++i) {
    if (static_cast<uint8_t>(Rec[kNetBytes + i]) == 0) {
      Rec[kNetBytes + i] = static_cast<char>(static_cast<uint8_t>(Network[kDefaultBytes + i]));
    }
  }
  const std::pair<size_t, size_t> texts[] = {
      {kText1, kDefaultText1}, {kText2, kDefaultText2}, {kText3, kDefaultText3}};
  for (const auto& [field, value] : texts) {
    if (GetShort(Rec, field, 40).empty()) PutShort(Rec, field, 40, GetShort(Network, value, 40));
  }
  if (static_cast<uint8_t>(Rec[kNetByte]) == 0)
    Rec[kNetByte] = static_cast<char>(static_cast<uint8_t>(Network[kDefaultByte]));
}

void TTg310Exporter::ConvertLevels(TAreaRec*) {
  // Text the record already holds stays.
  if (GetShort(Rec, kText3, 40).empty()) PutShort(Rec, kText3, 40, "s35000");
}

void TTg310Exporter::ConvertExtra(TAreaRec* Area) {
  // Only a warning: the record is not changed. Group 65 passes, while 63 or 91 is reported.
  if (Area->Group < 64 || Area->Group > 90) MsgOut(-1, LangText(2381), 4);
}
