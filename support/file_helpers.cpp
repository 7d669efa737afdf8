// Message output and the shared file helpers, on top of the platform layer.
#include "support/file_helpers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "support/durable_writes.h"
#include "utils/strings.h"

using platform::Access;
using platform::DirEntry;
using platform::Disposition;
using platform::DosError;
using platform::OpenOptions;
using platform::Share;

// Drops all output until a caller assigns a real sink.
TMsgOutProc MsgOut = [](int16_t, std::string_view, uint16_t) {};
bool DebugMode = false;
// Returns an empty text until assigned, so DosErrorText and LangFormat fall back to their built-in
// wording.
TLangTextProc LangTextProc = [](int32_t) { return std::string(); };
uint32_t FileErrorCount = 0;
uint16_t LastDosError = 0;
// Starts as read-write, deny none: bits 0 to 2 hold 2, bits 4 to 6 hold 0. DosReset reads this
// global at each call, and OpenForUpdate, ReadFileBytesAt and ReadBlockAt overwrite it, so the
// last one set stays for every later DosReset.
uint8_t FileMode = 2;

namespace {


// Upper bound for sizes returned as int32_t, so files or free space of 2 GiB or more read as
// 2147483647 and never as a negative number.
constexpr int32_t kMaxInt32 = std::numeric_limits<int32_t>::max();

// The open options of a FileMode value.
OpenOptions OptionsOfMode(uint8_t mode) {
  // Bits 0 to 2 pick the access and bits 4 to 6 pick the sharing. For example, 0x22 gives
  // read-write with deny write. Access values 0 and 3 to 7 fall back to read-only.
  OpenOptions o;
  switch (mode & 0x07) {
    case 1:
      o.access = Access::kWrite;
      break;
    case 2:
      o.access = Access::kReadWrite;
      break;
    default:
      o.access = Access::kRead;
      break;
  }
  switch ((mode >> 4) & 0x07) {
    case 1:
      o.share = Share::kExclusive;
      break;
    case 2:
      o.share = Share::kDenyWrite;
      break;
    default:  // compatibility, deny read (not kept by this platform), deny none
      o.share = Share::kDenyNone;
      break;
  }
  return o;
}

// The directory part of a path: up to its last "/", without that "/" unless it
// is the first character or follows another "/" ("/a/b/" and "/a/b/x.pkt" both
// give "/a/b"; "/" stays "/").
std::string DirPart(std::string_view path) {
  // With no "/" the result is empty, which MakeDirTree treats as nothing to create. For "a//b" the
  // slash follows another, so the result is "a//".
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0 || path[slash - 1] == '/') return std::string(path.substr(0, slash + 1));
  return std::string(path.substr(0, slash));
}

int32_t PackLocal(const platform::LocalTime& t) {
  // Bits 25 to 31 hold the year minus 1980, then month, day, hour and minute, and seconds halved
  // in bits 0 to 4, so odd seconds lose one. A 7-bit year covers 1980 to 2107, and any other year
  // gives 0. Year 2044 is offset 64, which sets bit 31 and makes the result negative.
  if (t.year < 1980 || t.year > 2107) return 0;
  uint32_t packed = (static_cast<uint32_t>(t.year - 1980) << 25) |
                    (static_cast<uint32_t>(t.month) << 21) | (static_cast<uint32_t>(t.day) << 16) |
                    (static_cast<uint32_t>(t.hour) << 11) | (static_cast<uint32_t>(t.minute) << 5) |
                    static_cast<uint32_t>(t.second / 2);
  return static_cast<int32_t>(packed);
}

int32_t PackUnixTime(int64_t unix_seconds) {
  // Goes through the environment's local time, so a changed target changes the packed date.
  return PackLocal(DosEnv()->ToLocalTime(unix_seconds));
}

// The first directory entry matching Name (wildcards allowed).
bool FirstMatch(std::string_view Name, DirEntry* entry) {
  // Matching is done by FindFiles, so wildcards work. The first entry in the platform's order
  // wins, and on failure or no match entry is left untouched.
  std::vector<DirEntry> found;
  if (DosEnv()->FindFiles(Name, &found) != platform::kDosOk || found.empty()) return false;
  *entry = found.front();
  return true;
}

// Opens Name for reading and writing as WriteBlockAt and ExtendFile need it:
// an existing file with DosReset, a missing one created.
uint16_t OpenForUpdate(TDosFile& F, std::string_view Name) {
  // Record size 1 makes Seek offsets byte offsets. An existing file goes through DosReset's
  // retries and reports LastDosError. A missing one gets a single open, whose error is returned
  // but not stored in LastDosError.
  DosAssign(F, Name);
  FileMode = fmReadWriteShared;
  if (FileExists(Name)) return DosReset(F, 1) ? 0 : LastDosError;
  OpenOptions o = OptionsOfMode(FileMode);
  o.disposition = Disposition::kOpenAlways;  // never truncates a file that appeared meanwhile
  return F.Open(o, 1);
}

// The name, its value and nothing else; the value ends at a further "=".
std::pair<std::string, std::string> EnvEntry(std::string_view entry) {
  // The entry is cut to 254 characters before splitting, and the name is upper-cased so GetEnvVar
  // compares names without regard to case.
  entry = entry.substr(0, 254);
  TCharSet eq = TCharSet::Of("=");
  return {StUpcase(ExtractWord(1, entry, eq)), ExtractWord(2, entry, eq)};
}

}  // namespace

// Every helper here goes through the tracking layer, so files written and folders changed are
// noted for the next sync point.
platform::Env* DosEnv() { return durable::TrackingEnv(); }

// Passing null, or the tracking layer itself, puts the platform default back underneath.
platform::Env* SetDosEnv(platform::Env* env) { return durable::SetTarget(env); }

// ---- file variable ----

TDosFile::~TDosFile() = default;

uint16_t TDosFile::Open(const OpenOptions& Options, uint16_t RecSize) {
  // The old handle is dropped before the check, so a rejected call still leaves the variable
  // closed. Record size 0 is refused because Seek, FilePos and FileSize multiply or divide by it.
  file_.reset();
  if (RecSize == 0) return platform::kDosInvalidParameter;
  rec_size_ = RecSize;
  return DosEnv()->OpenFile(name_, Options, &file_);
}

uint16_t TDosFile::Close() {
  // The handle is dropped even when Close fails, so a second Close returns invalid handle.
  if (!file_) return platform::kDosInvalidHandle;
  DosError rc = file_->Close();
  file_.reset();
  return rc;
}

uint16_t TDosFile::Rewrite(uint16_t RecSize) {
  // Creates the file or empties an existing one, with default sharing.
  OpenOptions o;
  o.access = Access::kReadWrite;
  o.disposition = Disposition::kCreateAlways;
  return Open(o, RecSize);
}

uint16_t TDosFile::CreateNew(uint16_t RecSize) {
  OpenOptions o;
  o.access = Access::kReadWrite;
  o.disposition = Disposition::kCreateNew;
  return Open(o, RecSize);
}

// Records become bytes here: with RecSize 128, Rec 3 seeks to byte 384. Negative records are
// refused before the unsigned cast.
uint16_t TDosFile::Seek(int64_t Rec) {
  if (!file_) return platform::kDosInvalidHandle;
  if (Rec < 0) return platform::kDosSeekError;
  return file_->Seek(static_cast<uint64_t>(Rec) * rec_size_);
}

// Rounds down to whole records. If Tell fails, Rec is computed from pos 0 and the error is
// returned.
uint16_t TDosFile::FilePos(int64_t& Rec) {
  Rec = 0;
  if (!file_) return platform::kDosInvalidHandle;
  uint64_t pos = 0;
  DosError rc = file_->Tell(&pos);
  Rec = static_cast<int64_t>(pos / rec_size_);
  return rc;
}

// A trailing partial record is not counted: 300 bytes at RecSize 128 gives 2.
uint16_t TDosFile::FileSize(int64_t& Recs) {
  Recs = 0;
  if (!file_) return platform::kDosInvalidHandle;
  uint64_t size = 0;
  DosError rc = file_->Size(&size);
  Recs = static_cast<int64_t>(size / rec_size_);
  return rc;
}

uint16_t TDosFile::Truncate() {
  if (!file_) return platform::kDosInvalidHandle;
  return file_->Truncate();
}

// ---- retrying primitives ----

bool DosAssign(TDosFile& F, std::string_view Name) {
  // Opens nothing. It only names the file and clears LastDosError, so a failed earlier call's code
  // does not linger.
  F.file_.reset();
  F.name_ = Name;
  LastDosError = 0;
  return true;
}

// Only access denied is retried, at once and with no delay. RetryCount counts all attempts, so a
// value of 1 or less means a single try.
bool DosReset(TDosFile& F, uint16_t RecSize) {
  OpenOptions o = OptionsOfMode(FileMode);
  uint16_t rc = F.Open(o, RecSize);
  for (int tries = 1; rc == platform::kDosAccessDenied && tries < RetryCount; ++tries) {
    rc = F.Open(o, RecSize);
  }
  LastDosError = rc;
  return rc == 0;
}

// Count is in records and Done in whole records: 10 records of 128 bytes asks for 1280, and 1000
// bytes read gives Done 7. Unlike DosBlockWrite, this leaves LastDosError alone.
uint16_t DosBlockRead(TDosFile& F, void* Buf, int32_t Count, int32_t& Done) {
  Done = 0;
  platform::File* file = F.Handle();
  if (!file) return platform::kDosInvalidHandle;
  if (Count < 0) return platform::kDosInvalidParameter;
  size_t bytes = static_cast<size_t>(Count) * F.RecSize();
  size_t got = 0;
  DosError rc = file->Read(Buf, bytes, &got);
  for (int tries = 1; rc == platform::kDosAccessDenied && tries < RetryCount; ++tries) {
    rc = file->Read(Buf, bytes, &got);
  }
  if (rc == 0) Done = static_cast<int32_t>(got / F.RecSize());
  return rc;
}

// LastDosError is set on every path, including the checks that fail before any write.
uint16_t DosBlockWrite(TDosFile& F, const void* Buf, int32_t Count) {
  platform::File* file = F.Handle();
  DosError rc;
  if (!file) {
    rc = platform::kDosInvalidHandle;
  } else if (Count < 0) {
    rc = platform::kDosInvalidParameter;
  } else {
    size_t bytes = static_cast<size_t>(Count) * F.RecSize();
    rc = file->Write(Buf, bytes);
    for (int tries = 1; rc == platform::kDosAccessDenied && tries < RetryCount; ++tries) {
      rc = file->Write(Buf, bytes);
    }
  }
  LastDosError = rc;
  return rc;
}

uint16_t DosReadAt(TDosFile& F, uint64_t Offset, size_t N, std::string& Out) {
  // Offsets are bytes whatever the record size. A short read at end of file is not an error: Out
  // simply holds fewer than N bytes, and on error it is empty.
  Out.clear();
  platform::File* file = F.Handle();
  if (!file) return platform::kDosInvalidHandle;
  Out.resize(N);
  size_t got = 0;
  DosError rc = file->Seek(Offset);
  if (rc == 0) rc = file->Read(Out.data(), N, &got);
  Out.resize(rc == 0 ? got : 0);
  return rc;
}

uint16_t DosWriteAt(TDosFile& F, uint64_t Offset, std::string_view Data) {
  // Seeks and writes in bytes. LastDosError is not touched.
  platform::File* file = F.Handle();
  if (!file) return platform::kDosInvalidHandle;
  DosError rc = file->Seek(Offset);
  return rc != 0 ? rc : file->Write(Data.data(), Data.size());
}

uint16_t DosFileBytes(TDosFile& F, uint64_t& Size) {
  Size = 0;
  platform::File* file = F.Handle();
  return file ? file->Size(&Size) : platform::kDosInvalidHandle;
}

// True only when exactly N bytes came back. The handle is released when f leaves scope. FileMode
// stays read-shared afterwards.
bool ReadFileBytesAt(std::string_view Name, uint64_t Offset, size_t N, std::string& Out) {
  TDosFile f;
  DosAssign(f, Name);
  FileMode = fmReadShared;
  return DosReset(f, 1) && DosReadAt(f, Offset, N, Out) == 0 && Out.size() == N;
}

// Does nothing: durability comes from the sync points of the durable layer, not from per-file
// flushes.
void FlushFile(TDosFile&) {}

void DosClose(TDosFile& F) {
  F.Close();
}

// ---- locks ----

uint16_t LockBytes(TDosFile& F, int32_t Offset, int32_t Length) {
  // One attempt; the platform's code is returned as is.
  if (!F.Handle()) return platform::kDosInvalidHandle;
  return F.Handle()->Lock(static_cast<uint32_t>(Offset), static_cast<uint32_t>(Length));
}

uint16_t UnlockBytes(TDosFile& F, int32_t Offset, int32_t Length) {
  // Every failure, including no handle, is collapsed to 1.
  if (!F.Handle()) return 1;
  DosError rc = F.Handle()->Unlock(static_cast<uint32_t>(Offset), static_cast<uint32_t>(Length));
  return rc == 0 ? 0 : 1;
}

uint16_t LockBytesRetry(TDosFile& F, int32_t Offset, int32_t Length) {
  // Only a lock violation waits RetryDelay and tries again, and the wait also follows the last
  // try. Invalid function, where locking is not supported, counts as success so callers go on
  // unlocked. With RetryCount 0 nothing is tried and 0 is returned.
  uint16_t rc = 0;
  for (int tries = 0; tries < RetryCount; ++tries) {
    rc = LockBytes(F, Offset, Length);
    if (rc != platform::kDosLockViolation) break;
    Delay(RetryDelay);
  }
  return rc == platform::kDosInvalidFunction ? 0 : rc;
}

// ---- names ----

void Delay(uint16_t Ms) {
  // Milliseconds become microseconds for the platform.
  DosEnv()->SleepForMicroseconds(int64_t{Ms} * 1000);
}

namespace {

void SplitLines(const std::string& Data, std::vector<std::string>& Lines) {
  // Each "\n" ends a line and one "\r" before it is dropped, as is a final "\r" with no "\n".
  // "a\r\n\nb\n" gives "a", "" and "b": a trailing newline adds no empty line.
  size_t start = 0;
  while (start < Data.size()) {
    size_t end = Data.find('\n', start);
    if (end == std::string::npos) end = Data.size();
    size_t len = end - start;
    if (len > 0 && Data[end - 1] == '\r') --len;
    Lines.emplace_back(Data, start, len);
    start = end + 1;
  }
}

}  // namespace

bool ReadTextLines(std::string_view FileName, std::vector<std::string>& Lines) {
  // Unlike ReadConfigLines this has no size bound. On a read failure it returns false with Lines
  // empty.
  Lines.clear();
  std::string data;
  if (platform::ReadFileToString(DosEnv(), FileName, &data) != platform::kDosOk) return false;
  SplitLines(data, Lines);
  return true;
}

TConfigFileProblem ConfigFileProblem(std::string_view Name) {
  DirEntry e;
  // File not found, path not found and any other stat failure map to three different problems.
  switch (DosEnv()->Stat(Name, &e)) {
    case platform::kDosOk:
      break;
    case platform::kDosFileNotFound:
      return TConfigFileProblem::Missing;
    case platform::kDosPathNotFound:
      return TConfigFileProblem::NoPath;
    default:
      return TConfigFileProblem::Unreadable;
  }
  if (e.is_dir()) return TConfigFileProblem::Folder;
  // Opening a FIFO for reading would wait for a writer, and a device may
  // never end: neither is opened.
  if (e.attr & platform::kAttrSystem) return TConfigFileProblem::NotAFile;
  if (e.size > kConfigFileMax) return TConfigFileProblem::TooLarge;
  return TConfigFileProblem::None;
}

TConfigFileProblem ReadConfigLines(std::string_view Name, std::vector<std::string>& Lines) {
  Lines.clear();
  // Lines stays empty on every failure, since it is filled only after the whole read.
  TConfigFileProblem problem = ConfigFileProblem(Name);
  if (problem != TConfigFileProblem::None) return problem;
  std::unique_ptr<platform::File> file;
  if (DosEnv()->OpenFile(Name, platform::OpenOptions{}, &file) != platform::kDosOk)
    return TConfigFileProblem::Unreadable;
  // The file may have grown since it was looked at: no more than the bound
  // is taken in.
  std::string data;
  // Reads in 64 KiB chunks and stops as soon as the total passes the bound, so a growing file
  // cannot make it read without end.
  char buf[65536];
  for (;;) {
    size_t done = 0;
    if (file->Read(buf, sizeof buf, &done) != platform::kDosOk) return TConfigFileProblem::Unreadable;
    if (done == 0) break;
    data.append(buf, done);
    if (data.size() > kConfigFileMax) return TConfigFileProblem::TooLarge;
  }
  SplitLines(data, Lines);
  return TConfigFileProblem::None;
}

std::string DiskFileName(std::string_view Name) {
  // An existing name comes back as the disk spells it. On file not found, what ResolveName left in
  // actual gets its last part lower-cased; other errors lower-case the name as given.
  std::string actual;
  platform::DosError rc = DosEnv()->ResolveName(Name, &actual);
  if (rc == platform::kDosOk) return actual;
  return NewFileName(rc == platform::kDosFileNotFound ? actual : std::string(Name));
}

std::string NewFileName(std::string_view Name) {
  // Only the part after the last "/" is lower-cased: "In/README.TXT" gives "In/readme.txt".
  size_t slash = Name.rfind('/');
  size_t from = slash == std::string_view::npos ? 0 : slash + 1;
  return std::string(Name.substr(0, from)) + StLocase(Name.substr(from));
}

bool FileExists(std::string_view Name) {
  // False for folders and for any stat error, not only for a missing file.
  DirEntry e;
  return DosEnv()->Stat(Name, &e) == 0 && !e.is_dir();
}

bool DirExists(std::string_view Name) {
  DirEntry e;
  return DosEnv()->Stat(Name, &e) == 0 && e.is_dir();
}

int32_t SizeOfFile(std::string_view Name) {
  // Wildcards are allowed, so "*.pkt" gives the size of the first match. No match gives -1.
  DirEntry e;
  if (!FirstMatch(Name, &e)) return -1;
  return static_cast<int32_t>(std::min<uint64_t>(e.size, kMaxInt32));
}

int32_t DateOfFile(std::string_view Name) {
  DirEntry e;
  // No match gives 0, the same value PackLocal gives for a year out of range.
  return FirstMatch(Name, &e) ? PackUnixTime(e.mtime) : 0;
}

bool EraseFile(std::string_view Name) {
  // A missing file counts as erased. Only a sharing violation is retried, with RetryDelay between
  // tries; any final error is reported through MsgOut at level -1.
  if (!FileExists(Name)) return true;
  if (DebugMode) MsgOut(0, "Erase File: " + std::string(Name), 4);
  DosError rc = DosEnv()->RemoveFile(Name);
  for (int retry = 0; rc == platform::kDosSharingViolation && retry < RetryCount; ++retry) {
    Delay(RetryDelay);
    rc = DosEnv()->RemoveFile(Name);
  }
  if (rc != 0) MsgOut(-1, "Error-Erase: " + std::string(Name) + " >" + FailureText(rc), 0);
  return rc == 0;
}

void CleanDir(std::string_view Dir) {
  // Listing failures return silently, and the result of each RemoveFile is ignored.
  if (DebugMode) MsgOut(0, "Clean Directory: " + std::string(Dir), 2);
  // A directory without its "/" would make the mask match files beside it.
  std::string dir = AddBackslash(Dir);
  std::vector<DirEntry> entries;
  if (DosEnv()->FindFiles(dir + "*.*", &entries) != 0) return;
  // Folders, hidden files and system files are kept; only plain files go.
  constexpr uint8_t kNotPlain =
      platform::kAttrDirectory | platform::kAttrHidden | platform::kAttrSystem;
  for (const DirEntry& e : entries) {
    if ((e.attr & kNotPlain) == 0) DosEnv()->RemoveFile(dir + e.name);
  }
}

bool MakeDirTree(std::string_view Path) {
  // Only the directory part of Path is created, so a folder needs its trailing "/": "/x/y/f.txt"
  // or "/x/y/" creates "/x" and then "/x/y". The root is never created because i starts at 1, and
  // empty levels from "//" are skipped. It stops at the first CreateDir failure, and levels made
  // before that remain.
  std::string d = DirPart(Path);
  if (d.empty() || DirExists(d)) return true;
  for (size_t i = 1; i <= d.size(); ++i) {
    if (i < d.size() && d[i] != '/') continue;
    std::string level = d.substr(0, i);
    if (level.back() == '/' || DirExists(level)) continue;
    if (DosEnv()->CreateDir(level) != 0) return false;
  }
  return true;
}

// ---- named-file blocks ----

uint16_t ReadBlockAt(std::string_view Name, void* Buf, uint16_t Count, int32_t Offset) {
  // Count and Offset are bytes. A short read is not an error, and bytes of Buf past end of file
  // are left as they were. The first error wins; otherwise the close result is returned.
  if (!FileExists(Name)) return platform::kDosFileNotFound;
  TDosFile f;
  DosAssign(f, Name);
  FileMode = fmReadShared;
  if (!DosReset(f, 1)) return LastDosError;
  uint16_t rc = f.Seek(Offset);
  int32_t done = 0;
  if (rc == 0) rc = DosBlockRead(f, Buf, Count, done);
  uint16_t close_rc = f.Close();
  return rc != 0 ? rc : close_rc;
}

uint16_t ReadBlock(std::string_view Name, void* Buf, uint16_t Count) {
  return ReadBlockAt(Name, Buf, Count, 0);
}

uint16_t WriteBlockAt(std::string_view Name, const void* Buf, uint16_t Count, int32_t Offset) {
  TDosFile f;
  // Creates a missing file and never truncates one. Count 0 still opens or creates it. The return
  // value is the seek or write result; the close result goes only to LastDosError.
  uint16_t rc = OpenForUpdate(f, Name);
  if (rc != 0) return rc;
  rc = f.Seek(Offset);
  if (rc == 0 && Count > 0) rc = DosBlockWrite(f, Buf, Count);
  LastDosError = f.Close();
  return rc;
}

uint16_t WriteBlock(std::string_view Name, const void* Buf, uint16_t Count) {
  return WriteBlockAt(Name, Buf, Count, 0);
}

uint16_t ExtendFile(std::string_view Name, int32_t Size) {
  TDosFile f;
  // Grows with zeros and never shrinks. From 1000 bytes to Size 20000, two 8000-byte blocks give
  // 17000, which is not below 12000, so one last write of 3000 reaches 20000.
  uint16_t rc = OpenForUpdate(f, Name);
  if (rc != 0) return rc;
  int64_t size = 0;
  rc = f.FileSize(size);
  if (rc == 0) rc = f.Seek(size);
  static const std::vector<char> zeros(8000, 0);
  while (rc == 0 && size < int64_t{Size} - 8000) {
    rc = DosBlockWrite(f, zeros.data(), 8000);
    size += 8000;
  }
  if (rc == 0 && size < Size)
    rc = DosBlockWrite(f, zeros.data(), static_cast<int32_t>(Size - size));
  uint16_t close_rc = f.Close();
  return rc != 0 ? rc : close_rc;
}

bool SetMaxFiles(int32_t) {
  // Does nothing and always reports success.
  return true;
}

// ---- backups and renames ----

// The old backup is replaced in one step, so there is no moment without one.
uint16_t BackupFile(std::string_view Name) {
  // A missing file needs no backup and returns 0. The backup name is what ForceExtension makes
  // with "bak".
  if (!FileExists(Name)) return 0;
  return DosEnv()->RenameFile(Name, ForceExtension(Name, "bak"), /*replace=*/true);
}

bool RenameOver(std::string_view OldName, std::string_view NewName) {
  // False when OldName is missing or is a folder. An existing NewName is replaced.
  if (!FileExists(OldName)) return false;
  return DosEnv()->RenameFile(OldName, NewName, /*replace=*/true) == 0;
}

bool RenameNew(std::string_view OldName, std::string_view NewName) {
  // Same check as RenameOver, but asks the platform not to replace an existing NewName.
  if (!FileExists(OldName)) return false;
  return DosEnv()->RenameFile(OldName, NewName, /*replace=*/false) == 0;
}

// ---- path parts ----

void SplitPath(std::string_view Path, std::string& Dir, std::string& Name, std::string& Ext,
               size_t DirCap, size_t NameCap, size_t ExtCap) {
  // Dir has no trailing "/", Name keeps its extension, and Ext keeps its dot: "/in/a.pkt" gives
  // "/in", "a.pkt" and ".pkt". A name without a dot gives an empty Ext. Each part is cut to its
  // cap.
  size_t slash = Path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? Path : Path.substr(slash + 1);
  size_t dot = name.rfind('.');
  Dir = CutText(DirPart(Path), DirCap);
  Name = CutText(name, NameCap);
  Ext = dot == std::string_view::npos ? std::string() : CutText(name.substr(dot), ExtCap);
}

void SearchFile(std::string_view Name, std::string_view DirList, std::string& Found) {
  Found.clear();
  // The name as given, relative to the current folder, is tried first. Then each ";"-separated
  // folder is tried in order, skipping empty entries, as in "a;;b". Found stays empty when nothing
  // matches.
  if (FileExists(Name)) {
    Found = Name;
    return;
  }
  size_t start = 0;
  while (start <= DirList.size()) {
    size_t end = std::min(DirList.find(';', start), DirList.size());
    std::string dir(DirList.substr(start, end - start));
    start = end + 1;
    if (dir.empty()) continue;
    if (dir.back() != '/') dir += '/';
    if (FileExists(dir + std::string(Name))) {
      Found = dir + std::string(Name);
      return;
    }
  }
}

void ExpandPath(std::string_view Name, std::string& Full) {
  std::string joined;
  // Purely lexical, so links are not followed. ".." at the root is dropped, "." and repeated "/"
  // vanish, and any trailing "/" is lost. With current folder "/home/u", "../x/./y" gives
  // "/home/x/y".
  if (Name.empty() || Name[0] != '/') {
    DosEnv()->GetCurrentDir(&joined);
    joined += '/';
  }
  joined += Name;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t end = std::min(joined.find('/', start), joined.size());
    std::string part = joined.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(part);
    }
  }
  Full.clear();
  for (const std::string& part : parts) Full += "/" + part;
  if (Full.empty()) Full = "/";
  Full = CutText(Full, 255);
}

std::string SlashPath(std::string_view S) {
  std::string path(S);
  // Only separators change; nothing else is normalised.
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string AddBackslash(std::string_view Path) {
  std::string s = TrimTrail(Path);
  if (s.empty()) return "./";
  if (s.back() != '/') s += '/';
  return s;
}

std::string PathJoin(std::string_view Dir, std::string_view Name) {
  return AddBackslash(Dir) + std::string(Name);
}

// ---- environment and command line ----

void GetEnvVar(std::string_view Name, std::string& Value) {
  // The first entry whose name matches case-insensitively wins. A missing variable and an empty
  // value both give an empty Value.
  Value.clear();
  std::string key = StUpcase(Name);
  for (const std::string& entry : DosEnv()->Environment()) {
    auto [name, value] = EnvEntry(entry);
    if (name == key) {
      Value = value;
      return;
    }
  }
}

bool ParamSwitch(std::string_view Name, std::string& Value, size_t ValueCap) {
  Value.clear();
  // Accepts "-NAME" or "/NAME", case-insensitive, optionally with ":value". The value comes from
  // the original argument with its case kept, then trimmed. A later occurrence with a value
  // overrides an earlier one; one without a value still counts as found. For "/Log:Out.txt", the
  // key is "-LOG" and the value is "Out.txt".
  std::string key = "-" + StUpcase(Name);
  bool found = false;
  for (const std::string& param : DosEnv()->CommandLineArgs()) {
    std::string u = StUpcase(param);
    if (u.size() > 1 && u[0] == '/') u[0] = '-';
    size_t colon = u.find(':');
    if (u.substr(0, colon) != key) continue;
    found = true;
    if (colon == std::string::npos) continue;
    std::string v = Trim(std::string_view(param).substr(colon + 1));
    if (!v.empty()) Value = CutText(v, ValueCap);
  }
  return found;
}

// ---- dates and space ----

void GetFileDate(TDosFile& F, int32_t& FileDate) {
  // -1 when there is no handle or the time cannot be read. A date outside 1980 to 2107 packs to 0.
  int64_t mtime = 0;
  if (!F.Handle() || F.Handle()->ModTime(&mtime) != 0) {
    FileDate = -1;
    return;
  }
  FileDate = PackUnixTime(mtime);
}

TDateTime16 DosNow() {
  // Fields are copied from the platform's local time, with seconds not halved.
  platform::LocalTime t = DosEnv()->LocalNow();
  return TDateTime16{static_cast<uint16_t>(t.year),   static_cast<uint16_t>(t.month),
                     static_cast<uint16_t>(t.day),    static_cast<uint16_t>(t.hour),
                     static_cast<uint16_t>(t.minute), static_cast<uint16_t>(t.second)};
}

// Dates from 2044 on set the top bit, so a negative value is unpacked too when
// its fields form a date; other values of 0 or below (-1 is "no date") give
// 30 December 1899.
void UnpackFileDate(int32_t FileDate, TDateTime16& DT) {
  // The field layout matches PackLocal. The check does not compare the day with the month's
  // length, and positive values are unpacked without the check at all.
  auto packed = static_cast<uint32_t>(FileDate);
  TDateTime16 t;
  t.Year = static_cast<uint16_t>((packed >> 25) + 1980);
  t.Month = static_cast<uint16_t>((packed >> 21) & 0x0f);
  t.Day = static_cast<uint16_t>((packed >> 16) & 0x1f);
  t.Hour = static_cast<uint16_t>((packed >> 11) & 0x1f);
  t.Minute = static_cast<uint16_t>((packed >> 5) & 0x3f);
  t.Second = static_cast<uint16_t>((packed & 0x1f) * 2);
  bool valid =
      t.Month >= 1 && t.Month <= 12 && t.Day >= 1 && t.Hour < 24 && t.Minute < 60 && t.Second < 60;
  if (FileDate > 0 || (FileDate < 0 && valid)) {
    DT = t;
  } else {
    DT = TDateTime16{1899, 12, 30, 0, 0, 0};
  }
}

void PackFileDate(const TDateTime16& DT, int32_t& FileDate) {
  // Goes through PackLocal, so years outside 1980 to 2107 give 0.
  FileDate = PackLocal({DT.Year, DT.Month, DT.Day, DT.Hour, DT.Minute, DT.Second});
}

int32_t DiskFreeOf(std::string_view Path) {
  uint64_t bytes = 0;
  // An empty path means the current folder. -1 on failure, capped like SizeOfFile.
  if (DosEnv()->GetFreeSpace(Path.empty() ? "." : Path, &bytes) != 0) return -1;
  return static_cast<int32_t>(std::min<uint64_t>(bytes, kMaxInt32));
}

// ---- error texts ----

std::string DosErrorText(uint16_t Code) {
  struct Text {
    uint16_t code;
    const char* text;
  };
  static constexpr Text kTexts[] = {
      {1, "Invalid function number"},
      {2, "File not found"},
      {3, "Path not found"},
      {4, "Too many open files, no file handles left"},
      {5, "Access denied"},
      {6, "Invalid handle"},
      {7, "Memory control blocks destroyed"},
      {8, "Insufficient memory"},
      {9, "Invalid memory block address"},
      {10, "Invalid environment"},
      {11, "Invalid format"},
      {12, "Invalid access code"},
      {13, "Invalid data"},
      {14, "Reserved"},
      {15, "Invalid drive was specified"},
      {16, "Attempt to remove the current directory"},
      {17, "Not same device"},
      {18, "No more files"},
      {19, "Tried to access write-protected diskette"},
      {20, "Unknown unit"},
      {21, "Drive not ready"},
      {22, "Unknown command"},
      {23, "Bad CRC check"},
      {24, "Bad request structure length"},
      {25, "Seek error"},
      {26, "Unknown media type"},
      {27, "Sector not found"},
      {28, "Printer out of paper"},
      {29, "Write fault"},
      {30, "Read fault"},
      {31, "General failure"},
      {32, "Sharing violation"},
      {33, "Lock violation"},
      {34, "Invalid disk change"},
      {35, "FCB unavailable"},
      {36, "Sharing buffer overflow"},
      {37, "Bad code page"},
      {38, "Handle EOF"},
      {39, "Handle disk full"},
      {50, "Network: request not supported"},
      {51, "Network: remote computer not listening"},
      {52, "Network: duplicate name on network"},
      {53, "Network: name not found"},
      {54, "Network: busy"},
      {55, "Network: device no longer exists"},
      {56, "Network: NETBIOS command limit exceeded"},
      {57, "Network: adapter hardware error"},
      {58, "Network: incorrect response from network"},
      {59, "Network: unexpected network error"},
      {60, "Network: incompatible remote adapter"},
      {61, "Network: print queue full"},
      {62, "Network: not enough space for print file"},
      {63, "Network: print file was deleted"},
      {64, "Network: name was deleted"},
      {65, "Network: access denied"},
      {66, "Network: device type incorrect"},
      {67, "Network: name not found"},
      {68, "Network: name limit exceeded"},
      {69, "Network: NETBIOS session limit exceeded"},
      {70, "Network: sharing temporarily paused"},
      {71, "Network: request not accepted"},
      {72, "Network: print or disk redirection paused"},
      {80, "File exists"},
      {82, "Cannot make directory entry"},
      {83, "Fail on interrupt 24h"},
      {84, "Network: too many redirections"},
      {85, "Network: duplicate redirection"},
      {86, "Invalid password"},
      {87, "Invalid parameter"},
      {88, "Network: data fault (write error)"},
      {90, "Comp not loaded"},
  };
  // Listed codes are padded to 43 characters; FailureText trims the padding again.
  for (const Text& t : kTexts) {
    if (t.code == Code) {
      std::string s = t.text;
      if (s.size() < 43) s.append(43 - s.size(), ' ');
      return s;
    }
  }
  // Its own wording where no language file is loaded (a report of the loader).
  const std::string number = std::to_string(Code);
  // An unlisted code uses language text 3323 with the code as %1, or "DOS error N" when no text is
  // loaded.
  const std::string text = LangTextProc(3323);
  return text.empty() ? "DOS error " + number : FillPlaceholders(text, {number});
}

std::string FailureText(uint16_t Code) {
  // The table text is followed by the platform's reason in parentheses, when there is one.
  std::string reason = platform::SystemReason(Code);
  // "Path not found" alone does not say which: a folder missing on the way,
  // or a file standing where a folder should be.
  if (Code == platform::kDosPathNotFound && reason == std::strerror(ENOENT))
    return "the folder does not exist";
  if (Code == platform::kDosPathNotFound && reason == std::strerror(ENOTDIR))
    return "a part of the path is a file, not a folder";
  std::string text = TrimTrail(DosErrorText(Code));
  return reason.empty() ? text : text + " (" + reason + ")";
}

// ---- numbered texts ----

std::string FillPlaceholders(std::string_view Text, std::initializer_list<std::string_view> Args) {
  // Only single-digit placeholders from %1 to %9 are recognised. One without an argument is
  // dropped, and "%0" or "%%" are copied as they are. "%1 of %3" with one argument "a" gives "a of
  // ", and "%10" gives the first argument followed by "0".
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '%' && i + 1 < Text.size() && Text[i + 1] >= '1' && Text[i + 1] <= '9') {
      size_t k = static_cast<size_t>(Text[i + 1] - '1');
      if (k < Args.size()) out += Args.begin()[k];
      ++i;
    } else {
      out.push_back(Text[i]);
    }
  }
  return out;
}

std::string LangFormat(int32_t N, std::initializer_list<std::string_view> Args) {
  std::string text = LangTextProc(N);
  if (!text.empty()) return FillPlaceholders(text, Args);
  // Without a language file the report still names what it is about.
  text = "plxlng[" + std::to_string(N) + "]";
  for (std::string_view a : Args) (text += ' ') += a;
  return text;
}

void ReportFileError(int32_t N, std::string_view Path, uint16_t DosCode) {
  // Counts the error before reporting it, and reports it at level -1 with the file's path and the
  // failure text.
  ++FileErrorCount;
  MsgOut(-1, LangFormat(N, {Path}) + ": " + FailureText(DosCode), 0);
}
