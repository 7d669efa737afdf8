// Message output and the file helpers that every unit shares.
//
// MsgOut is the program-wide sink for log lines. The file helpers wrap the
// platform layer in routines that answer with DOS error numbers: opens, reads
// and writes retried on access errors, byte-range locks for message bases that
// other programs share, erasing with a log line, directory trees, backups and
// renames, path parts, environment, command-line switches, file dates, free
// disk space, directory cleaning and the texts of DOS error numbers.
//
// Paths use "/" as the separator; names are looked up without regard to case.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "utils/dates.h"

// ---- message output ----

// Level: 0 normal, -1 error, 1 notice (any level >= 0 is a normal report, < 0
// an error). Detail: the log level from which the line is written (1, 2, 4 or
// 255; error lines pass 0).
using TMsgOutProc = std::function<void(int16_t Level, std::string_view Text, uint16_t Detail)>;

// The installed sink; does nothing until a program installs its own. Never leave
// it empty: a program that wants silence installs a sink that does nothing.
extern TMsgOutProc MsgOut;

// Program-wide debug flag; while set, erasures and directory cleanings are logged.
extern bool DebugMode;

// ---- numbered texts ----

// The lookup of the numbered texts of the language file; the configuration
// unit installs it, so that the units below it report in the sysop's
// language too. Until then every text is empty.
using TLangTextProc = std::string (*)(int32_t N);
extern TLangTextProc LangTextProc;

// Text in which "%1" to "%9" stand for Args[0] to Args[8], replaced in one
// pass (an argument that holds "%2" stays as it is). A placeholder without an
// argument is dropped.
std::string FillPlaceholders(std::string_view Text, std::initializer_list<std::string_view> Args);

// Text N of the language file with its placeholders filled in. Without a
// text for N: "plxlng[N]" and the arguments, so that a report made without
// a language file still names its file or address.
std::string LangFormat(int32_t N, std::initializer_list<std::string_view> Args = {});

// Reports a failed file operation: text N (with "%1" for the path) followed by
// the system's reason, as an error. Every such report counts in
// FileErrorCount, which makes the run end with a failing exit code.
void ReportFileError(int32_t N, std::string_view Path, uint16_t DosCode);
extern uint32_t FileErrorCount;

// ---- settings ----

inline constexpr int RetryCount = 5;    // tries of the retrying routines
inline constexpr int RetryDelay = 100;  // ms between tries of EraseFile and LockBytesRetry

// Left by the last DosAssign, DosReset and DosBlockWrite.
extern uint16_t LastDosError;

// The program-wide file mode that DosReset opens with: bits 0-2 access (0 read,
// 1 write, 2 read and write), bits 4-6 sharing (0x10 exclusive, 0x20 deny write,
// 0x40 deny none; 0 and 0x30 count as deny none). 2 (read and write) at start.
inline constexpr uint8_t fmReadShared = 0x40;
inline constexpr uint8_t fmReadWriteShared = 0x42;
inline constexpr uint8_t fmReadWriteDenyWrite = 0x22;
inline constexpr uint8_t fmReadWriteExclusive = 0x12;
extern uint8_t FileMode;

// The platform the helpers use: Env::Default() unless a test installs another,
// under the layer that notes what is written for the next sync point
// (support/durable_writes.h).
platform::Env* DosEnv();
// Installs `env` (nullptr: the default) below that layer and returns the
// previous one.
platform::Env* SetDosEnv(platform::Env* env);

// ---- file variable ----

// A file variable: a name bound by DosAssign, opened by DosReset (or Rewrite,
// CreateNew) with a record size; positions and counts are in records.
class TDosFile {
 public:
  TDosFile() = default;
  TDosFile(const TDosFile&) = delete;
  TDosFile& operator=(const TDosFile&) = delete;
  ~TDosFile();

  const std::string& Name() const { return name_; }
  bool IsOpen() const { return file_ != nullptr; }
  uint16_t RecSize() const { return rec_size_; }
  // The open platform file, or nullptr.
  platform::File* Handle() const { return file_.get(); }

  // Creates the assigned file, or truncates an existing one, and opens it for
  // reading and writing (no retries).
  uint16_t Rewrite(uint16_t RecSize);
  // Creates the assigned file only when no file of that name exists (80
  // otherwise); for files that must be new (packets, locks, messages).
  uint16_t CreateNew(uint16_t RecSize);
  uint16_t Seek(int64_t Rec);
  uint16_t FilePos(int64_t& Rec);
  uint16_t FileSize(int64_t& Recs);
  // Cuts the file at the current position.
  uint16_t Truncate();
  // Opens the assigned file with explicit options (no retries), closing any
  // file that was open.
  uint16_t Open(const platform::OpenOptions& Options, uint16_t RecSize);
  // Closes the file and answers the close's error number (6 when none was open).
  uint16_t Close();

 private:
  friend bool DosAssign(TDosFile& F, std::string_view Name);

  std::string name_;
  uint16_t rec_size_ = 1;
  std::unique_ptr<platform::File> file_;
};

// ---- file helpers ----

void Delay(uint16_t Ms);
// Size of the first entry matching Name (directories included), -1 when none.
int32_t SizeOfFile(std::string_view Name);
// Packed file date of the first entry matching Name, 0 when none.
int32_t DateOfFile(std::string_view Name);
// Creates every missing level of the directory part of Path (a directory with a
// trailing "/" or a file name inside it).
bool MakeDirTree(std::string_view Path);

// Exclusive lock of [Offset, Offset + Length): 0 or an error number, 33 when
// another holds a byte of the range.
uint16_t LockBytes(TDosFile& F, int32_t Offset, int32_t Length);
// 0, or 1 when the platform refused.
uint16_t UnlockBytes(TDosFile& F, int32_t Offset, int32_t Length);

bool DosAssign(TDosFile& F, std::string_view Name);
// Opens F with the current FileMode, retried at once while access is denied.
bool DosReset(TDosFile& F, uint16_t RecSize);
// LockBytes, retried with pauses while refused; "not supported" counts as locked.
uint16_t LockBytesRetry(TDosFile& F, int32_t Offset, int32_t Length);
// Reads up to Count records; Done tells how many came.
uint16_t DosBlockRead(TDosFile& F, void* Buf, int32_t Count, int32_t& Done);
// Writes Count records; a short write is an error.
uint16_t DosBlockWrite(TDosFile& F, const void* Buf, int32_t Count);
// Bytes at a byte offset of an open file, whatever its record size: up to N
// bytes into Out (fewer at the end of the file), and all of Data.
uint16_t DosReadAt(TDosFile& F, uint64_t Offset, size_t N, std::string& Out);
uint16_t DosWriteAt(TDosFile& F, uint64_t Offset, std::string_view Data);
// The size of an open file in bytes.
uint16_t DosFileBytes(TDosFile& F, uint64_t& Size);
// Exactly N bytes at Offset of the named file, opened for reading and shared;
// false when the file cannot be read or is shorter.
bool ReadFileBytesAt(std::string_view Name, uint64_t Offset, size_t N, std::string& Out);

bool FileExists(std::string_view Name);
// The file Name as it is on disk when one of any case exists; otherwise the name
// a new file gets: its file part in lower case.
std::string DiskFileName(std::string_view Name);
// Name with its file part in lower case: for a file to be made, where the open
// itself finds a file of any case that is there (one look-up, not two).
std::string NewFileName(std::string_view Name);

// The name a file was found by on disk, kept for its later opens: they find
// it in any case all the same, and need no look-up before.
class TKnownFileName {
 public:
  // The name to open Spelled by: the one kept for it, else DiskFileName's.
  std::string For(const std::string& Spelled) const {
    return Spelled == spelled_ ? on_disk_ : DiskFileName(Spelled);
  }
  // OnDisk, given by For, opened Spelled's file: kept.
  void Opened(const std::string& Spelled, const std::string& OnDisk) {
    spelled_ = Spelled;
    on_disk_ = OnDisk;
  }

 private:
  std::string spelled_, on_disk_;
};
// The lines of a text file with LF or CR LF ends; false when it cannot be read.
bool ReadTextLines(std::string_view FileName, std::vector<std::string>& Lines);

// A configuration file is read whole, so it is bounded: a name that points at
// a device or a FIFO, or a file larger than this, is not read at all.
inline constexpr uint64_t kConfigFileMax = 32u << 20;
// Why a configuration file cannot be read whole.
enum class TConfigFileProblem { None, Missing, Folder, NotAFile, TooLarge, Unreadable, NoPath };
// What stands in the way of reading Name now (None when nothing does).
TConfigFileProblem ConfigFileProblem(std::string_view Name);
// The lines of the configuration file Name (LF or CR LF ends), read with the
// bound above; the problem that kept it from being read, or None.
TConfigFileProblem ReadConfigLines(std::string_view Name, std::vector<std::string>& Lines);
bool DirExists(std::string_view Name);
// Erases Name (True when it is gone), retried while shared, failure logged.
bool EraseFile(std::string_view Name);

uint16_t ReadBlockAt(std::string_view Name, void* Buf, uint16_t Count, int32_t Offset);
uint16_t ReadBlock(std::string_view Name, void* Buf, uint16_t Count);
uint16_t WriteBlock(std::string_view Name, const void* Buf, uint16_t Count);
// Writes Count bytes at Offset, creating the file when missing.
uint16_t WriteBlockAt(std::string_view Name, const void* Buf, uint16_t Count, int32_t Offset);
// Grows a file with zero bytes to at least Size.
uint16_t ExtendFile(std::string_view Name, int32_t Size);
bool SetMaxFiles(int32_t N);

// Renames Name to its ".bak" name; the rename's error number.
uint16_t BackupFile(std::string_view Name);
// Renames OldName to NewName, replacing NewName.
bool RenameOver(std::string_view OldName, std::string_view NewName);
// Renames only when NewName does not exist.
bool RenameNew(std::string_view OldName, std::string_view NewName);

// Directory (without its trailing "/" unless it is the root), name with
// extension, and extension with its dot; each cut to its capacity.
void SplitPath(std::string_view Path, std::string& Dir, std::string& Name, std::string& Ext,
               size_t DirCap = 255, size_t NameCap = 255, size_t ExtCap = 255);
// Name itself when it exists, else the first DirList entry (";"-separated)
// holding it, else empty.
void SearchFile(std::string_view Name, std::string_view DirList, std::string& Found);
void ExpandPath(std::string_view Name, std::string& Full);
void GetEnvVar(std::string_view Name, std::string& Value);
// Packed file date of an open file (-1 on failure).
void GetFileDate(TDosFile& F, int32_t& FileDate);
// The local date and time now, from the platform's clock.
TDateTime16 DosNow();
void UnpackFileDate(int32_t FileDate, TDateTime16& DT);
// 0 for years outside 1980 to 2107.
void PackFileDate(const TDateTime16& DT, int32_t& FileDate);
// Free bytes on the file system of Path, capped at 2147483647; -1 when none.
int32_t DiskFreeOf(std::string_view Path);
// Looks up the switch "-Name" (or "/Name", any case, optionally ":value").
bool ParamSwitch(std::string_view Name, std::string& Value, size_t ValueCap = 255);
// Erases the plain files of Dir (which ends in "/").
void CleanDir(std::string_view Dir);
void FlushFile(TDosFile& F);
void DosClose(TDosFile& F);
// Path with one trailing "/"; "./" for an empty path.
std::string AddBackslash(std::string_view Path);
// The path of Name inside the folder Dir, with one "/" between them whether
// Dir ends in one or not (a configured folder often does not); the current
// folder for an empty Dir. Every path made of a folder and a name is made here.
std::string PathJoin(std::string_view Dir, std::string_view Name);
// A configured path with "\" turned into "/".
std::string SlashPath(std::string_view S);
std::string DosErrorText(uint16_t Code);
// What a report of a failed file operation says of Code: DosErrorText without
// its padding and the operating system's reason in brackets ("Handle disk
// full (No space left on device)").
std::string FailureText(uint16_t Code);
