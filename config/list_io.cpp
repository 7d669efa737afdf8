// Helpers shared by the readers and writers of the configuration lists.
#include "config/list_io.h"

#include <utility>
#include <vector>

#include "config/configuration.h"
#include "platform/env.h"
#include "support/file_helpers.h"
#include "support/ini_file.h"

TNetAddr AddrOf(std::string_view S) {
  TNetAddr addr{};
  ParseAddr(S, TNetAddr{}, addr);
  return addr;
}

std::string LetterValue(char C) {
  return static_cast<unsigned char>(C) <= ' ' ? std::string() : std::string(1, C);
}

char UpLetter(char C) {
  return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C;
}

int CompareBytes(std::string_view A, std::string_view B) {
  int c = A.compare(B);
  return (c > 0) - (c < 0);
}

namespace {

// Where Item belongs in the sorted List: after every item whose key is not
// above Item's.
int32_t SortedInsertPos(const TSortedCollection& List, const void* Item) {
  const void* key = List.KeyOf(Item);
  int32_t lo = 0;
  int32_t hi = List.Count();
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (List.Compare(List.KeyOf(List.At(mid)), key) <= 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace

bool InsertOnce(TSortedCollection& List, void* Item) {
  if (List.IndexOf(Item) >= 0) return false;
  InsertNew(List, Item);
  return true;
}

void InsertNew(TSortedCollection& List, void* Item) {
  List.AtInsert(SortedInsertPos(List, Item), Item);
}

void ReSortList(TSortedCollection& List, uint8_t& SortMode, uint8_t& Modified, uint8_t NewMode) {
  uint8_t keep = Modified;
  List.Duplicates = true;
  SortMode = NewMode;
  std::vector<void*> items = std::move(List.Items);
  List.Items.clear();
  for (void* item : items) List.Insert(item);
  Modified = keep;
}

void BackupCopy(std::string_view Name) {
  // The files may hold passwords.
  std::string old;
  if (platform::ReadFileToString(DosEnv(), Name, &old) == platform::kDosOk) {
    std::string bak = ForceExtension(Name, "bak");
    if (platform::DosError rc = platform::WriteFileAtomic(DosEnv(), bak, old, 0600))
      ReportFileError(1515, bak, rc);
  }
}

bool WriteListIni(TIniData& Ini) {
  // The old file keeps its name until the new one is renamed over it, so a
  // program reading the list meanwhile finds the old or the new file, never
  // none; the .bak is a copy.
  BackupCopy(Ini.FileName);
  Ini.Modified = true;
  bool ok = Ini.Save();
  // A failed write is reported by Save; do not try (and report) it again when
  // the object is released.
  Ini.Modified = false;
  return ok;
}

// ---- writing the list files ----

namespace {

constexpr int32_t kLockPollMs = 100;
constexpr int kTxtListLocked = 3200;

// The lock lies in the folder of the list files, so every way to that folder
// (a symlinked PELLIX too) reaches the one lock file.
std::string LockNameFor(std::string_view ListFile) {
  return PathJoin(JustPathname(ListFile), ListLockName);
}

}  // namespace

TListLock::TListLock(std::string_view ListFile, int32_t WaitMs) {
  std::string name = LockNameFor(ListFile);
  platform::OpenOptions options;
  options.access = platform::Access::kReadWrite;
  options.disposition = platform::Disposition::kOpenAlways;
  options.durable = false;  // only its lock counts, which a power cut drops anyway
  if (platform::DosError rc = DosEnv()->OpenFile(name, options, &File)) {
    File.reset();
    ReportFileError(1515, name, rc);
    return;
  }
  for (int32_t waited = 0;; waited += kLockPollMs) {
    platform::DosError rc = File->Lock(0, 1);
    if (rc == platform::kDosOk) return;
    if (rc != platform::kDosLockViolation || waited >= WaitMs) break;
    DosEnv()->SleepForMicroseconds(int64_t{kLockPollMs} * 1000);
  }
  File.reset();
  MsgOut(-1, LangFormat(kTxtListLocked, {ListFile, name}), 4);
}

TFileStamp StampOf(std::string_view Name) {
  platform::DirEntry e;
  if (DosEnv()->Stat(Name, &e) != platform::kDosOk) return TFileStamp{0, 0};
  return TFileStamp{e.mtime_ns, e.size};
}

bool WriteListMerged(std::string_view FileName, TListFileState& State, const TListImage& Mine,
                     const TListKeys& Keys) {
  TListLock lock(FileName);
  if (!lock.Held()) return false;
  std::string old;
  platform::DosError rc = platform::ReadFileToString(DosEnv(), FileName, &old);
  if (rc != platform::kDosOk && rc != platform::kDosFileNotFound) {
    ReportFileError(1515, FileName, rc);
    return false;
  }
  if (!old.empty() && !HasValidListStamp(old)) {
    // The file as the sysop left it.
    std::string bak = ForceExtension(FileName, "bak");
    if (platform::DosError brc = platform::WriteFileAtomic(DosEnv(), bak, old, 0600)) {
      ReportFileError(1515, bak, brc);
      return false;
    }
  }
  // What a list made afresh writes is the whole list.
  const TListImage base = State.Known ? State.Base : ImageOf(TIniData(FileName));
  bool foreign = false;
  std::string text = MergeListText(old, base, Mine, Keys, foreign);
  // The files may hold passwords.
  if (platform::DosError wrc = platform::WriteFileAtomic(DosEnv(), FileName, text, 0600)) {
    ReportFileError(1515, FileName, wrc);
    return false;
  }
  State.Remember(Mine, foreign ? kForeignStamp : StampOf(FileName));
  return true;
}

bool WriteCompiledOf(std::string_view FileName, const TListFileState& State,
                     const std::function<bool(const TFileStamp& Source)>& Write) {
  TListLock lock(FileName);
  if (!lock.Held()) return false;
  const TFileStamp source = StampOf(FileName);
  if (State.Known && source != State.Stamp) {
    // Compiled from the list file at the next start instead.
    if (DebugMode) MsgOut(0, "changed meanwhile, not compiled: " + std::string(FileName), 1);
    return false;
  }
  return Write(source);
}

namespace {

constexpr char kSourceStampTag[] = "PLXSOURC";

void Put64(std::string& Out, uint64_t V) {
  coding::PutFixed32(&Out, static_cast<uint32_t>(V));
  coding::PutFixed32(&Out, static_cast<uint32_t>(V >> 32));
}

uint64_t Decode64(const char* P) {
  return coding::DecodeFixed32(P) | uint64_t{coding::DecodeFixed32(P + 4)} << 32;
}

}  // namespace

std::string EncodeSourceStamp(const TFileStamp& Stamp) {
  std::string out(kSourceStampTag, 8);
  Put64(out, static_cast<uint64_t>(Stamp.MTimeNs));
  Put64(out, Stamp.Size);
  return out;
}

bool ReadSourceStamp(std::string_view Name, TFileStamp& Stamp) {
  // The stamp stands before the seal, where the file has one.
  const int32_t size = SizeOfFile(Name) - static_cast<int32_t>(CompiledSealSizeOf(Name));
  if (size < static_cast<int32_t>(2 * CompiledFrameSize + SourceStampSize)) return false;
  char stamp[SourceStampSize];
  if (ReadBlockAt(Name, stamp, sizeof stamp, size - static_cast<int32_t>(sizeof stamp)) != 0 ||
      std::string_view(stamp, 8) != kSourceStampTag)
    return false;
  Stamp.MTimeNs = static_cast<int64_t>(Decode64(stamp + 8));
  Stamp.Size = Decode64(stamp + 16);
  return true;
}
