/*
 * Exports areas into RemoteAccess's messages.ra, one 224-byte record per area, using config.ra for
 * the message folder, the semaphore folder and the table of ten addresses. TRaExporter holds the
 * record buffer and the Convert steps that fill it. The two subclasses differ only in where area
 * N's record lives: the 2.0x one reads and writes record N directly, and the 2.50 one looks N up
 * in Index, loaded from messages.rdx in its constructor and written back by SaveState. Each
 * constructor must call ReadConfig before opening files and FinishSetup after, since both later
 * steps test Status.
 */
#include "cfgprog/bbs_exports/remote_access_exporter.h"

#include "cfgprog/bbs_exports/record_fields.h"
#include "config/areas.h"
#include "config/language.h"
#include "support/file_helpers.h"
#include "utils/strings.h"

using namespace bbsrec;

namespace {

constexpr int32_t txtAkaMissing = 2366;

// config.ra
constexpr size_t kCfgVersion = 0;
constexpr size_t kCfgMsgPath = 1058;  // up to the address table
constexpr size_t kCfgMsgPathCap = 121;
constexpr size_t kCfgAkas = 1180;  // 10 addresses
constexpr size_t kCfgSemPath = 3031;
constexpr size_t kCfgSemPathCap = 255;

// messages.ra
constexpr size_t kNumber = 0;
constexpr size_t kName = 4, kNameCap = 40;
constexpr size_t kKind = 45, kKind2 = 46, kAttr = 47;
constexpr size_t kDays = 48, kMaxMsgs = 50;
constexpr size_t kLevelA = 62, kLevelB = 72;
constexpr size_t kOrigin = 82, kOriginCap = 60;
constexpr size_t kAka = 143;
constexpr size_t kJamPath = 145, kJamPathCap = 60;

constexpr uint8_t attrJam = 0x80;
constexpr uint8_t attrEchoClear = 0x04;  // cleared for echomail areas

constexpr uint16_t kVersion200 = 512;
constexpr uint16_t kVersion250 = 592;

}  // namespace

TRaExporter::TRaExporter(std::string_view SystemPath, const TDosPathMap& Paths, bool Numbered)
    : TAreaExporter(std::string(SystemPath) + "config.ra", "", Paths),
      Record(kRecSize, '\0'),
      numbered_(Numbered) {}

bool TRaExporter::ReadConfig(uint16_t Version, int32_t Missing, int32_t WrongVersion) {
  if (Status != exOk) return false;
  if (!FileExists(ConfigFile)) {
    Status = Missing;
    return false;
  }
  uint16_t err = ReadWholeFile(ConfigFile, Config);
  // A read error on a 2.0x config.ra gets its own Status 1; for 2.50 it falls through to
  // WrongVersion below.
  if (err != 0 && Version == kVersion200) {
    Status = 1;
    return false;
  }
  if (err != 0 || Get16(Config, kCfgVersion) != Version) {
    Status = WrongVersion;
    return false;
  }
  if (Config.size() < kConfigSize) {
    Status = exFileError;
    return false;
  }
  // A longer file is cut to kConfigSize, so Config always has exactly that size after this point.
  Config.resize(kConfigSize);
  TargetFile = DiskFileName(MessagesDir() + "messages.ra");
  return true;
}

void TRaExporter::FinishSetup() {
  if (Status != exOk) return;
  // While a user is online nothing is touched, not even the backup.
  if (UserOnline())
    Status = exUserOnline;
  else if (FileExists(TargetFile))
    BackupTarget();
}

std::string TRaExporter::MessagesDir() const {
  return AddBackslash(ToLinuxPath(GetShort(Config, kCfgMsgPath, kCfgMsgPathCap)));
}

// Any failure to search the folder counts as nobody online; matching folders are ignored and only
// a file counts.
bool TRaExporter::UserOnline() {
  std::string dir = AddBackslash(ToLinuxPath(GetShort(Config, kCfgSemPath, kCfgSemPathCap)));
  std::vector<platform::DirEntry> found;
  if (DosEnv()->FindFiles(dir + "rabusy.*", &found) != 0) return false;
  for (const platform::DirEntry& e : found)
    if (!e.is_dir()) return true;
  return false;
}

bool TRaExporter::AcceptArea(TAreaRec* Area) {
  return TAreaExporter::AcceptArea(Area) && (Area->BaseTyp == 'H' || Area->BaseTyp == 'J') &&
         Area->Nr <= 65534;
}

bool TRaExporter::IsAreaRecord(TAreaRec* Area) {
  if (!Area) return false;
  // A record with the JAM bit set must belong to a 'J' area with the same path, both cut to the
  // field's 60 characters before SamePath compares them. A record without the bit fails only when
  // the area is not 'H' and SameBoard also says no.
  if (static_cast<uint8_t>(Record[kAttr]) & attrJam) {
    std::string path = ToDosPath(Area->Path).substr(0, kJamPathCap);
    if (Area->BaseTyp != 'J' || !SamePath(GetShort(Record, kJamPath, kJamPathCap), path))
      return false;
  } else if (Area->BaseTyp != 'H' && !SameBoard(Area)) {
    return false;
  }
  std::string name = GetShort(Record, kName, kNameCap);
  if (name.empty()) return false;
  // The stored name matches either the area tag after upper-casing or the description exactly,
  // which mirrors the two choices ConvertName writes.
  return StUpcase(name) == Area->GetTag() || (!Area->Desc.empty() && Area->Desc == name);
}

void TRaExporter::ConvertName(TAreaRec* Area) {
  PutShort(Record, kName, kNameCap, Area->Desc.empty() ? Area->GetTag() : Area->Desc);
}

void TRaExporter::ConvertBase(TAreaRec* Area) {
  uint8_t attr = static_cast<uint8_t>(Record[kAttr]);
  if (Area->BaseTyp == 'J') {
    Record[kAttr] = static_cast<char>(attr | attrJam);
    PutShort(Record, kJamPath, kJamPathCap, ToDosPath(Area->GetBasePath()));
  } else if (Area->BaseTyp == 'H') {
    Record[kAttr] = static_cast<char>(attr & ~attrJam);
    PutShort(Record, kJamPath, kJamPathCap, "");
    // Only the 2.50 exporter is built with numbered_ true; 2.0x locates area N by record position
    // instead.
    if (numbered_) Put16(Record, kNumber, Area->Nr);
  }
}

void TRaExporter::ConvertKind(TAreaRec* Area) {
  switch (Area->Typ) {
    case 'E':
      Record[kKind] = Record[kKind2] = 2;
      // Kind 1 and the default case leave this attribute bit as it was; only echomail clears it.
      Record[kAttr] = static_cast<char>(static_cast<uint8_t>(Record[kAttr]) & ~attrEchoClear);
      break;
    case 'N':
      Record[kKind] = Record[kKind2] = 1;
      break;
    default:
      // kKind2 keeps its old value here.
      Record[kKind] = 0;
  }
}

void TRaExporter::ConvertLimits(TAreaRec* Area) {
  // Only the low byte of DaysOld is kept: 300 is stored as 44.
  Record[kDays] = static_cast<char>(Area->DaysOld & 0xff);
  Put16(Record, kMaxMsgs, Area->MaxMsgs);
}

void TRaExporter::ConvertLevels(TAreaRec*) {
  for (size_t off : {kLevelA, kLevelB})
    if (Get16(Record, off) == 0) Put16(Record, off, 32000);
}

void TRaExporter::ConvertOriginAka(TAreaRec* Area) {
  PutShort(Record, kOrigin, kOriginCap, Area->GetOrigin());
  TNetAddr aka = AreaAka(*Area);
  int found = -1;
  // The loop does not stop at a match, so when several of the ten 8-byte slots fit, the highest
  // index wins. Slot i starts at 1180 + 8 * i.
  for (int i = 0; i < 10; ++i)
    if (IsAkaSlotOf(GetAddr(Config, kCfgAkas + 8 * i), aka)) found = i;
  if (found >= 0)
    Record[kAka] = static_cast<char>(found);
  else
    MsgOut(-1, LangFormat(txtAkaMissing, {AddrToAddrStr(aka), Area->GetTag()}), 4);
}

void TRaExporter::NewRecord() {
  Record.assign(kRecSize, '\0');
}

// PutShort with empty text zeroes only the length bytes, so the old characters stay in the blanked
// copy.
std::string TRaExporter::BlankedRecord() const {
  std::string blank = Record;
  PutShort(blank, kName, kNameCap, "");
  PutShort(blank, kJamPath, kJamPathCap, "");
  return blank;
}

// ---- 2.0x: area N is record N ----

TRa200Exporter::TRa200Exporter(std::string_view SystemPath, const TDosPathMap& Paths)
    : TRaExporter(SystemPath, Paths, false) {
  // For 2.0x a missing config.ra is reported as exFileError, and messages.ra must already exist.
  if (!ReadConfig(kVersion200, exFileError, exWrongVersion)) return;
  uint16_t err = 0;
  Messages = OpenBbsFile(TargetFile, TBbsFile::Mode::kExisting, &err);
  if (!Messages) Status = exFileError;
  FinishSetup();
}

bool TRa200Exporter::ReadRecord(int32_t N) {
  // On a failed read the buffer is reset, but CurRecord keeps the last record read successfully.
  if (!Messages->ReadRecord(N, Record)) {
    NewRecord();
    return false;
  }
  CurRecord = N;
  return true;
}

bool TRa200Exporter::WriteRecord(int32_t N) {
  if (Status != exOk || N < 1) return false;
  Messages->WriteRecord(N, Record);
  CurRecord = N;
  return true;
}

void TRa200Exporter::ClearRecord(int32_t N) {
  if (Status == exOk) Messages->WriteRecord(N, BlankedRecord());
}

bool TRa200Exporter::SameBoard(TAreaRec* Area) {
  return CurRecord == Area->Nr;
}

// ---- 2.50: records found through messages.rdx ----

TRa250Exporter::TRa250Exporter(std::string_view SystemPath, const TDosPathMap& Paths)
    : TRaExporter(SystemPath, Paths, true) {
  // For 2.50 a missing config.ra is reported as exNoPath. Both files are opened with kOpenAlways,
  // and rdx_ stays null when messages.ra could not be opened, so one test covers both.
  if (!ReadConfig(kVersion250, exNoPath, exWrongVersion)) return;
  uint16_t err = 0;
  Messages = OpenBbsFile(TargetFile, TBbsFile::Mode::kOpenAlways, &err);
  if (Messages)
    rdx_ = OpenBbsFile(MessagesDir() + "messages.rdx", TBbsFile::Mode::kOpenAlways, &err);
  if (!rdx_) {
    Status = exFileError;
    return;
  }
  const std::string& bytes = rdx_->Data();
  // An odd trailing byte in messages.rdx is ignored.
  for (size_t off = 0; off + 2 <= bytes.size(); off += 2) Index.push_back(Get16(bytes, off));
  FinishSetup();
}

TRa250Exporter::~TRa250Exporter() {
  Finish();
}

uint16_t TRa250Exporter::Entry(int32_t N) const {
  // Area numbers outside the table read as 0, meaning no record.
  return N >= 1 && size_t(N) <= Index.size() ? Index[N - 1] : 0;
}

void TRa250Exporter::SetEntry(int32_t N, uint16_t Value) {
  // Growing fills the gap with zeros: with 3 entries, SetEntry(5, 7) leaves entry 4 at 0 and entry
  // 5 at 7. Callers pass N >= 1.
  if (size_t(N) > Index.size()) Index.resize(N, 0);
  Index[N - 1] = Value;
}

bool TRa250Exporter::ReadRecord(int32_t N) {
  NewRecord();
  // CurRecord is set even when no record is found, so a later WriteRecord or SameBoard still
  // refers to N.
  CurRecord = N;
  uint16_t entry = Entry(N);
  if (entry == 0) return false;
  // An entry that points past the last whole record is damage: forgotten.
  if (!Messages->ReadRecord(entry, Record)) {
    SetEntry(N, 0);
    NewRecord();
    return false;
  }
  return true;
}

bool TRa250Exporter::WriteRecord(int32_t N) {
  CurRecord = N;
  if (Status != exOk || N < 1 || N > 65535) return false;
  uint64_t pos = Entry(N);
  // A new area gets the number following the whole records already in the file. With 448 bytes
  // (two records) pos is 2, the entry becomes 3, and 3 is the number written to below.
  if (pos == 0) {
    pos = Messages->Size() / kRecSize;
    if (pos >= 65535) return false;  // beyond what the index can number
    SetEntry(N, static_cast<uint16_t>(pos + 1));
  } else {
    --pos;
  }
  // Stamping N into the record is what SameBoard compares against later.
  Put16(Record, kNumber, static_cast<uint16_t>(N));
  Messages->WriteRecord(pos + 1, Record);
  return true;
}

void TRa250Exporter::ClearRecord(int32_t N) {
  uint16_t entry = Entry(N);
  if (Status != exOk || entry == 0) return;
  std::string blank = BlankedRecord();
  // The area number is zeroed too, so SameBoard no longer matches the freed record, and the entry
  // is dropped from the table.
  Put16(blank, kNumber, 0);
  Messages->WriteRecord(entry, blank);
  SetEntry(N, 0);
}

bool TRa250Exporter::SameBoard(TAreaRec* Area) {
  return Get16(Record, kNumber) == Area->Nr;
}

void TRa250Exporter::SaveState() {
  if (!rdx_) return;
  std::string bytes(Index.size() * 2, '\0');
  // The whole table is rewritten from offset 0 as little-endian 16-bit words, two bytes per area.
  for (size_t i = 0; i < Index.size(); ++i) Put16(bytes, 2 * i, Index[i]);
  rdx_->Write(0, bytes);
}
