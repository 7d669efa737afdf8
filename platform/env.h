// The operating-system services the system uses, behind one small interface:
// files with share modes and byte-range locks, case-insensitive name lookup,
// directory search with DOS wildcard patterns, rename and erase, file dates,
// free disk space, the current directory, the environment, the command line,
// the program's own path, whether a process runs, child processes, the
// operating-system version, the local clock and sleeping. Every result is a DOS error number (0
// success, 2 file not found, 3 path not found, 5 access denied, 32 sharing violation, 33 lock
// violation, 80 file exists ...), mapped from errno in one place (DosErrorFromErrno).
//
// Env::Default() is the POSIX implementation. Tests derive from EnvWrapper
// (and FileWrapper) to inject faults into one operation and pass the rest on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A DOS error number: 0 is success.
using DosError = uint16_t;

inline constexpr DosError kDosOk = 0;
inline constexpr DosError kDosInvalidFunction = 1;  // also: locking not supported
inline constexpr DosError kDosFileNotFound = 2;
inline constexpr DosError kDosPathNotFound = 3;
inline constexpr DosError kDosTooManyOpenFiles = 4;
inline constexpr DosError kDosAccessDenied = 5;
inline constexpr DosError kDosInvalidHandle = 6;
inline constexpr DosError kDosNotEnoughMemory = 8;
inline constexpr DosError kDosInvalidDrive = 15;
inline constexpr DosError kDosNotSameDevice = 17;
inline constexpr DosError kDosSeekError = 25;
inline constexpr DosError kDosWriteFault = 29;
inline constexpr DosError kDosReadFault = 30;
inline constexpr DosError kDosGeneralFailure = 31;
inline constexpr DosError kDosSharingViolation = 32;
inline constexpr DosError kDosLockViolation = 33;
inline constexpr DosError kDosDiskFull = 39;
inline constexpr DosError kDosFileExists = 80;
inline constexpr DosError kDosCannotMake = 82;
inline constexpr DosError kDosInvalidParameter = 87;

// What the failing call was doing; a few errno values mean different things for
// a byte-range lock than for other calls.
enum class ErrnoContext { kFile, kLock };

// The one place where errno values become DOS error numbers. It keeps the
// errno of the last failure it mapped, for SystemReason.
DosError DosErrorFromErrno(int err, ErrnoContext context = ErrnoContext::kFile);

// The operating system's words for a failure that gave Code ("No space left
// on device" for 39): those of the last failure mapped, when it gave Code,
// else those of the errno that usually gives it; empty for 0 and for codes
// no errno gives.
std::string SystemReason(DosError Code);

// The file of the last write to a file that failed in this thread, with the
// operating system's words for why; both empty when none failed since the
// last call. A report of a write that went through layers (a message base,
// a packet) names the file and reason from it.
struct WriteFailure {
  std::string file;
  std::string reason;
};
WriteFailure TakeWriteFailure();

// DOS file attributes as directory search reports them.
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;  // names beginning with "."
inline constexpr uint8_t kAttrSystem = 0x04;  // neither a plain file nor a directory
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;  // every plain file

struct DirEntry {
  std::string name;      // the name as stored on disk (no directory part)
  uint8_t attr = 0;      // kAttr* bits
  uint64_t size = 0;     // bytes; 0 for directories
  int64_t mtime = 0;     // last write, Unix seconds
  int64_t mtime_ns = 0;  // last write, nanoseconds since 1970 (the file system's resolution)
  int64_t ctime_ns = 0;  // last change of data or entry, which no program can set back
  uint64_t device = 0;   // with inode: which file this is, whatever its name
  uint64_t inode = 0;
  bool is_dir() const { return (attr & kAttrDirectory) != 0; }
  bool SameFileAs(const DirEntry& other) const {
    return device == other.device && inode == other.inode;
  }
  // The same file, as it was when other was taken: same size and times.
  bool UnchangedSince(const DirEntry& other) const {
    return SameFileAs(other) && size == other.size && mtime_ns == other.mtime_ns &&
           ctime_ns == other.ctime_ns;
  }
};

// The operating system's name and release, as uname tells them.
struct OsVersion {
  std::string name;   // "Linux"
  int major = 0;      // 6 of "6.1.0-18-amd64"
  int minor = 0;      // 1
  int build = 0;      // 0
  std::string extra;  // the kernel's version text ("#1 SMP ...")
};

// Broken-down local time.
struct LocalTime {
  int year = 0;     // four digits
  int month = 0;    // 1..12
  int day = 0;      // 1..31
  int hour = 0;     // 0..23
  int minute = 0;   // 0..59
  int second = 0;   // 0..59
  int weekday = 0;  // 0 = Sunday .. 6 = Saturday
  int millisecond = 0;
};

enum class Access { kRead, kWrite, kReadWrite };

// What other openers of the same file may do while this one holds it. Our
// programs honour these among themselves (emulated with open-file-description
// locks on bytes far beyond any data); other programs are not held back.
enum class Share {
  kDenyNone,   // others may read and write
  kDenyWrite,  // others may read; an open for writing fails with 32
  kExclusive,  // any other open fails with 32
};

enum class Disposition {
  kOpenExisting,  // 2 when missing
  kCreateNew,     // exclusive create: 80 when a file of that name exists
  kCreateAlways,  // create, or truncate an existing file to 0 bytes
  kOpenAlways,    // open, creating an empty file when missing
};

struct OpenOptions {
  Access access = Access::kRead;
  Share share = Share::kDenyNone;
  Disposition disposition = Disposition::kOpenExisting;
  unsigned mode = 0644;  // permissions of a file this open creates (0600 for secrets)
  // The name is spelled as on disk, or is to be created so: it is not looked
  // for in another case. For callers that know the names of the folder.
  bool exact_name = false;
  // The file need not survive a power cut with the mail (the log): what is
  // written to it leaves no sync point waiting for it.
  bool durable = true;
};

// An open file description with a current position, like a DOS handle.
// Closing it (or destroying it) drops its locks and share reservation.
class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  virtual ~File();

  // The path the file was opened under, in its spelling on disk.
  virtual const std::string& Name() const = 0;
  // Reads up to n bytes at the position; *done tells how many came (a short
  // read at the end of the file is not an error).
  virtual DosError Read(void* buf, size_t n, size_t* done) = 0;
  // Writes all n bytes at the position; a short write is an error (39 when the
  // disk is full).
  virtual DosError Write(const void* buf, size_t n) = 0;
  virtual DosError Seek(uint64_t offset) = 0;
  virtual DosError Tell(uint64_t* offset) = 0;
  virtual DosError Size(uint64_t* size) = 0;
  // Cuts the file at the current position.
  virtual DosError Truncate() = 0;
  // Exclusive lock of [offset, offset + length) without waiting: 0, 33 when any
  // byte is held by another open file (ours or another program's classic
  // fcntl lock), 1 when the file system cannot lock. A file opened for reading
  // only takes a shared lock, which still keeps every exclusive lock off.
  virtual DosError Lock(uint64_t offset, uint64_t length) = 0;
  // Releases such a range: 0, or the error.
  virtual DosError Unlock(uint64_t offset, uint64_t length) = 0;
  // Time of the last write, Unix seconds.
  virtual DosError ModTime(int64_t* unix_seconds) = 0;
  // The entry of the open file, as Env::Stat gives it for its name (the file
  // may since have been renamed or erased).
  virtual DosError Stat(DirEntry* entry) = 0;
  virtual DosError Sync() = 0;
  // Closes now and reports the error; later calls give 6.
  virtual DosError Close() = 0;
};

class Env {
 public:
  Env() = default;
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;
  virtual ~Env();

  // The POSIX implementation; lives for the whole program.
  static Env* Default();

  // ---- names ----

  // Finds the spelling on disk of every component of `name`, ignoring ASCII
  // case (an exact match is preferred). 0 with *actual the path on disk; 2 with
  // *actual the resolved directory plus the last component as given when only
  // the last component is missing; 3 when a directory on the way is missing.
  virtual DosError ResolveName(std::string_view name, std::string* actual) = 0;

  // Entries of a directory matching a DOS wildcard pattern ("dir/*.MSG",
  // "dir/????????.MSG", "dir/NAME.*"), case-insensitive, sorted by name; "."
  // and ".." are never listed. 0 (possibly with no entries), or 3 when the
  // directory is missing.
  virtual DosError FindFiles(std::string_view pattern, std::vector<DirEntry>* result) = 0;

  // The entry of one name (file or directory): 0, 2 or 3.
  virtual DosError Stat(std::string_view name, DirEntry* entry) = 0;
  // Stat of the name spelled exactly so, as the system itself looks up a
  // program; no other spelling is looked for.
  virtual DosError StatExact(std::string_view name, DirEntry* entry) = 0;

  // ---- files ----

  virtual DosError OpenFile(std::string_view name, const OpenOptions& options,
                            std::unique_ptr<File>* result) = 0;

  // Erases a file: 0, 2, 5, or 32 while another open holds it denying writes.
  virtual DosError RemoveFile(std::string_view name) = 0;

  // Renames a file or directory. With replace false an existing target (in any
  // case) is never replaced: 80. With replace true it is replaced atomically.
  virtual DosError RenameFile(std::string_view from, std::string_view to, bool replace) = 0;

  virtual DosError CreateDir(std::string_view name) = 0;
  virtual DosError RemoveDir(std::string_view name) = 0;
  // Makes the entries of a folder durable: what was created, renamed or erased
  // in it survives a power cut once this returns 0.
  virtual DosError SyncDir(std::string_view name) = 0;
  // Makes the files and folders named durable, as SyncFile and SyncDir do
  // one by one, waiting for all of them together where the platform can:
  // each file's own data and each folder's own entries, never what other
  // programs wrote beside them. A name that is gone needs nothing. 0, or the
  // first error. By default one after another through this environment.
  virtual DosError SyncTogether(const std::vector<std::string>& files,
                                const std::vector<std::string>& folders);

  virtual DosError SetModTime(std::string_view name, int64_t unix_seconds) = 0;
  // Whether this process may make a file in the folder `dir` (found without
  // regard to case); asked without making one, so nothing changes on disk.
  virtual bool CanCreateIn(std::string_view dir) = 0;

  // Bytes available to this program on the file system holding `path` (or
  // holding its directory when `path` itself is missing).
  virtual DosError GetFreeSpace(std::string_view path, uint64_t* bytes) = 0;

  virtual DosError GetCurrentDir(std::string* dir) = 0;
  // Makes `dir` (found without regard to case) the current directory: 0, 3
  // when it is missing or no directory, 5 when it may not be entered.
  virtual DosError SetCurrentDir(std::string_view dir) = 0;

  // ---- process ----

  // The full path of the running program's file.
  virtual DosError GetProgramPath(std::string* path) = 0;
  // Whether a process with this id runs (one of another user counts too).
  virtual bool IsProcessAlive(int64_t pid) = 0;

  // Starts argv[0] with argv as its words, no shell between: a program name
  // without "/" is looked up along PATH. The child runs in `dir` (ours when
  // empty) in a process group of its own, reads /dev/null and writes its
  // standard output there; its errors go where ours go. 0 with *pid, or the
  // error of the start (2 when the program is missing).
  virtual DosError SpawnProcess(const std::vector<std::string>& argv, std::string_view dir,
                                int64_t* pid) = 0;
  // Whether the child has ended, without waiting; once it has, *exit_code is
  // its exit code (128 + the signal's number when a signal ended it) and the
  // child is gone. 0, or the error (6 for an id that is no child of ours).
  virtual DosError PollProcess(int64_t pid, bool* ended, int* exit_code) = 0;
  // Asks the child's process group to end (SIGTERM), or ends it (SIGKILL).
  virtual DosError SignalProcess(int64_t pid, bool kill) = 0;

  virtual DosError GetOsVersion(OsVersion* version) = 0;

  // The environment, each entry "NAME=value", in the process's order.
  virtual std::vector<std::string> Environment() = 0;
  // The command-line parameters without the program name.
  virtual std::vector<std::string> CommandLineArgs() = 0;

  // ---- clock ----

  virtual int64_t NowMicros() = 0;  // Unix time in microseconds
  virtual LocalTime ToLocalTime(int64_t unix_seconds) = 0;
  // The Unix time of a local time; false when it cannot be represented.
  virtual bool FromLocalTime(const LocalTime& local, int64_t* unix_seconds) = 0;
  virtual void SleepForMicroseconds(int64_t micros) = 0;

  // The local time now.
  LocalTime LocalNow();
};

// Passes every call on to another Env; a test overrides only what it breaks.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }
  // Passes the calls from now on to another Env.
  void set_target(Env* target) { target_ = target; }

  DosError ResolveName(std::string_view name, std::string* actual) override {
    return target_->ResolveName(name, actual);
  }
  DosError FindFiles(std::string_view pattern, std::vector<DirEntry>* result) override {
    return target_->FindFiles(pattern, result);
  }
  DosError Stat(std::string_view name, DirEntry* entry) override {
    return target_->Stat(name, entry);
  }
  DosError StatExact(std::string_view name, DirEntry* entry) override {
    return target_->StatExact(name, entry);
  }
  DosError OpenFile(std::string_view name, const OpenOptions& options,
                    std::unique_ptr<File>* result) override {
    return target_->OpenFile(name, options, result);
  }
  DosError RemoveFile(std::string_view name) override { return target_->RemoveFile(name); }
  DosError RenameFile(std::string_view from, std::string_view to, bool replace) override {
    return target_->RenameFile(from, to, replace);
  }
  DosError CreateDir(std::string_view name) override { return target_->CreateDir(name); }
  DosError RemoveDir(std::string_view name) override { return target_->RemoveDir(name); }
  DosError SyncDir(std::string_view name) override { return target_->SyncDir(name); }
  // One by one through this layer, which sees each sync; a layer that only
  // watches passes the whole on.
  DosError SyncTogether(const std::vector<std::string>& files,
                        const std::vector<std::string>& folders) override {
    return Env::SyncTogether(files, folders);
  }
  DosError SetModTime(std::string_view name, int64_t unix_seconds) override {
    return target_->SetModTime(name, unix_seconds);
  }
  bool CanCreateIn(std::string_view dir) override { return target_->CanCreateIn(dir); }
  DosError GetFreeSpace(std::string_view path, uint64_t* bytes) override {
    return target_->GetFreeSpace(path, bytes);
  }
  DosError GetCurrentDir(std::string* dir) override { return target_->GetCurrentDir(dir); }
  DosError SetCurrentDir(std::string_view dir) override { return target_->SetCurrentDir(dir); }
  DosError GetProgramPath(std::string* path) override { return target_->GetProgramPath(path); }
  bool IsProcessAlive(int64_t pid) override { return target_->IsProcessAlive(pid); }
  DosError SpawnProcess(const std::vector<std::string>& argv, std::string_view dir,
                        int64_t* pid) override {
    return target_->SpawnProcess(argv, dir, pid);
  }
  DosError PollProcess(int64_t pid, bool* ended, int* exit_code) override {
    return target_->PollProcess(pid, ended, exit_code);
  }
  DosError SignalProcess(int64_t pid, bool kill) override {
    return target_->SignalProcess(pid, kill);
  }
  DosError GetOsVersion(OsVersion* version) override { return target_->GetOsVersion(version); }
  std::vector<std::string> Environment() override { return target_->Environment(); }
  std::vector<std::string> CommandLineArgs() override { return target_->CommandLineArgs(); }
  int64_t NowMicros() override { return target_->NowMicros(); }
  LocalTime ToLocalTime(int64_t unix_seconds) override {
    return target_->ToLocalTime(unix_seconds);
  }
  bool FromLocalTime(const LocalTime& local, int64_t* unix_seconds) override {
    return target_->FromLocalTime(local, unix_seconds);
  }
  void SleepForMicroseconds(int64_t micros) override { target_->SleepForMicroseconds(micros); }

 private:
  Env* target_;
};

// Passes every call on to another File that it owns; for fault injection.
class FileWrapper : public File {
 public:
  explicit FileWrapper(std::unique_ptr<File> target) : target_(std::move(target)) {}
  File* target() const { return target_.get(); }

  const std::string& Name() const override { return target_->Name(); }
  DosError Read(void* buf, size_t n, size_t* done) override { return target_->Read(buf, n, done); }
  DosError Write(const void* buf, size_t n) override { return target_->Write(buf, n); }
  DosError Seek(uint64_t offset) override { return target_->Seek(offset); }
  DosError Tell(uint64_t* offset) override { return target_->Tell(offset); }
  DosError Size(uint64_t* size) override { return target_->Size(size); }
  DosError Truncate() override { return target_->Truncate(); }
  DosError Lock(uint64_t offset, uint64_t length) override { return target_->Lock(offset, length); }
  DosError Unlock(uint64_t offset, uint64_t length) override {
    return target_->Unlock(offset, length);
  }
  DosError ModTime(int64_t* unix_seconds) override { return target_->ModTime(unix_seconds); }
  DosError Stat(DirEntry* entry) override { return target_->Stat(entry); }
  DosError Sync() override { return target_->Sync(); }
  DosError Close() override { return target_->Close(); }

 private:
  std::unique_ptr<File> target_;
};

// ---- helpers built on an Env ----

// Whether `name` matches the DOS wildcard `pattern`, ignoring ASCII case: "*"
// any run of characters, "?" one character or none at the end of the name or
// extension part; a pattern with a dot compares name and extension apart, so
// "*.MSG" needs the extension MSG, "NAME.*" also matches NAME without one,
// "*." only names without an extension; "*" and "*.*" match everything.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

// What became of a child that RunProcess started and waited for.
struct ProcessResult {
  DosError start_error = kDosOk;  // the child could not be started
  bool timed_out = false;         // still running when the wait ended; it was then ended
  int exit_code = 0;              // when it ended by itself
};

// Starts argv in dir (as SpawnProcess) and waits at most limit_micros of elapsed
// time for its end, calling `pump` (when given) between looks so the caller's
// window stays alive. A child still running then is sent SIGTERM, and SIGKILL
// when it has not ended grace_micros later; it never outlives the call.
ProcessResult RunProcess(Env* env, const std::vector<std::string>& argv, std::string_view dir,
                         int64_t limit_micros, int64_t grace_micros,
                         const std::function<void()>& pump);

// "Operating System : " + name + " Version " + major.minor + " Build " +
// build + " " + the extra text cut to 128 characters.
std::string OsVersionLine(const OsVersion& version);

// Whole-file read and a safe whole-file rewrite: the new contents go to a new
// file beside the old one, which is synced and renamed over it, so a failure
// leaves the old file whole, and its folder is synced after the rename, so the
// new contents survive a power cut once this returns 0. The new file gets
// `mode` (0600 for secrets).
// The new file is named `name` + ".$" and a number; its writer holds it locked
// until it is renamed, and one that nobody holds (left by a writer that was
// killed) is erased by the next writer of that name, so they never pile up.
DosError ReadFileToString(Env* env, std::string_view name, std::string* data);
DosError WriteFileAtomic(Env* env, std::string_view name, std::string_view data,
                         unsigned mode = 0644);
// The folder part of a path ("." for a bare name).
std::string FolderOf(std::string_view path);
// Syncs the file `name` (opened anew: the system writes out what any opener
// wrote into it).
DosError SyncFile(Env* env, std::string_view name);

}  // namespace platform
