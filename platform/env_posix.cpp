// The POSIX (Linux) implementation of Env.
//
// Byte-range locks are open-file-description locks (F_OFD_SETLK): they belong
// to the open file, so closing another descriptor of the same file in this
// process does not drop them, and they conflict with the classic fcntl locks
// that other programs take on the same bytes.
//
// Share modes are emulated with shared OFD locks on marker bytes far beyond any
// data range: an open for reading marks kReaderByte, one for writing
// kWriterByte, a deny-write open kDenyWriteByte, an exclusive open
// kExclusiveByte. An open marks first and then looks (F_OFD_GETLK) for the
// marks of others that exclude it; of two racing opens at worst both fail,
// never both succeed.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/env.h"

extern char** environ;

namespace platform {

namespace {

// The last failure DosErrorFromErrno mapped: its errno and DOS number.
struct TLastFailure {
  int err = 0;
  DosError code = kDosOk;
};
thread_local TLastFailure last_failure;
thread_local WriteFailure last_write_failure;

DosError MapErrno(int err, ErrnoContext context) {
  if (context == ErrnoContext::kLock) {
    switch (err) {
      case EAGAIN:
      case EACCES:
        return kDosLockViolation;
      case EINVAL:
      case ENOLCK:
      case EOPNOTSUPP:
        return kDosInvalidFunction;  // this file system cannot lock
      default:
        break;
    }
  }
  switch (err) {
    case 0:
      return kDosOk;
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTEMPTY:
      return kDosAccessDenied;
    case EBADF:
      return kDosInvalidHandle;
    case ENOMEM:
      return kDosNotEnoughMemory;
    case ENODEV:
    case ENXIO:
      return kDosInvalidDrive;
    case EXDEV:
      return kDosNotSameDevice;
    case ESPIPE:
    case EOVERFLOW:
      return kDosSeekError;
    case EBUSY:
    case ETXTBSY:
      return kDosSharingViolation;
    case EAGAIN:
      return kDosLockViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDosDiskFull;
    case EEXIST:
      return kDosFileExists;
    case EINVAL:
      return kDosInvalidParameter;
    default:
      return kDosGeneralFailure;
  }
}

// The errno that usually gives Code; 0 where none does. Sharing and lock
// violations come mostly from our own share modes and locks, which no errno
// explains.
int TypicalErrno(DosError Code) {
  static constexpr struct {
    DosError code;
    int err;
  } kTypical[] = {
      {kDosFileNotFound, ENOENT}, {kDosPathNotFound, ENOTDIR},    {kDosTooManyOpenFiles, EMFILE},
      {kDosAccessDenied, EACCES}, {kDosInvalidHandle, EBADF},     {kDosNotEnoughMemory, ENOMEM},
      {kDosInvalidDrive, ENODEV}, {kDosNotSameDevice, EXDEV},     {kDosSeekError, ESPIPE},
      {kDosWriteFault, EIO},      {kDosReadFault, EIO},           {kDosDiskFull, ENOSPC},
      {kDosFileExists, EEXIST},   {kDosInvalidParameter, EINVAL},
  };
  for (const auto& t : kTypical)
    if (t.code == Code) return t.err;
  return 0;
}

}  // namespace

DosError DosErrorFromErrno(int err, ErrnoContext context) {
  DosError code = MapErrno(err, context);
  if (err != 0) last_failure = {err, code};
  return code;
}

WriteFailure TakeWriteFailure() {
  return std::exchange(last_write_failure, WriteFailure{});
}

std::string SystemReason(DosError Code) {
  if (Code == kDosOk) return {};
  int err = last_failure.code == Code ? last_failure.err : TypicalErrno(Code);
  return err == 0 ? std::string() : std::string(std::strerror(err));
}

namespace {

DosError LastError(ErrnoContext context = ErrnoContext::kFile) {
  return DosErrorFromErrno(errno, context);
}

// ---- names ----

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out = dir;
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string LowerName(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

// The listings of the folders a name was missing in, for the look-ups
// without regard to case: a folder of a thousand bases is read once, not
// once for every base opened or made in it. A listing is used only while
// the folder's change time is the one it was read at, so that a name
// another program adds or takes away is seen; what this process changes in
// a listed folder is put into its listing (FolderChange), the folder's time
// looked at before and after, and a change by another program in between
// makes the folder be read again.
class FolderListings {
 public:
  bool Find(const std::string& dir, std::string_view name, std::string* found) {
    struct stat st;
    if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0) return false;
    return Find(dir, st, name, found);
  }
  // The same for the folder dir whose stat is st, taken just before.
  bool Find(const std::string& dir, const struct stat& st, std::string_view name,
            std::string* found) {
    std::lock_guard<std::mutex> hold(mutex_);
    Listing* l = Valid(st);
    if (!l) {
      l = &listings_[Key(st)];
      if (!Read(dir, st, l)) {
        listings_.erase(Key(st));
        return false;
      }
    }
    auto it = l->names.find(LowerName(name));
    if (it == l->names.end() || it->second.empty()) return false;
    *found = *it->second.begin();
    return true;
  }

  // Before a change to the entries of dir: a listing that no longer holds
  // goes. Gives the folder's identity for After.
  void Before(const std::string& dir, struct stat* st, const struct stat* taken = nullptr) {
    st->st_ino = 0;
    std::lock_guard<std::mutex> hold(mutex_);
    if (listings_.empty()) return;
    if (taken) {
      *st = *taken;
    } else if (stat(dir.empty() ? "." : dir.c_str(), st) != 0) {
      st->st_ino = 0;
      return;
    }
    if (!Valid(*st)) listings_.erase(Key(*st));
  }
  // After it: name added to or taken from the listing, which holds at the
  // folder's new time.
  void After(const std::string& dir, const struct stat& before, std::string_view name,
             bool added) {
    if (before.st_ino == 0) return;
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = listings_.find(Key(before));
    if (it == listings_.end()) return;
    struct stat now;
    if (stat(dir.empty() ? "." : dir.c_str(), &now) != 0 || Key(now) != Key(before)) {
      listings_.erase(it);
      return;
    }
    std::set<std::string>& names = it->second.names[LowerName(name)];
    if (added)
      names.insert(std::string(name));
    else
      names.erase(std::string(name));
    it->second.changed = now.st_ctim;
  }

 private:
  struct Listing {
    struct timespec changed{};
    std::map<std::string, std::set<std::string>> names;  // by the name in lower case
  };
  using KeyT = std::pair<dev_t, ino_t>;
  static KeyT Key(const struct stat& st) { return {st.st_dev, st.st_ino}; }

  Listing* Valid(const struct stat& st) {
    auto it = listings_.find(Key(st));
    if (it == listings_.end()) return nullptr;
    const struct timespec& t = it->second.changed;
    return t.tv_sec == st.st_ctim.tv_sec && t.tv_nsec == st.st_ctim.tv_nsec ? &it->second
                                                                            : nullptr;
  }
  static bool Read(const std::string& dir, const struct stat& st, Listing* l) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    l->names.clear();
    l->changed = st.st_ctim;
    while (dirent* e = readdir(d)) l->names[LowerName(e->d_name)].insert(e->d_name);
    closedir(d);
    return true;
  }

  std::mutex mutex_;
  std::map<KeyT, Listing> listings_;
};

FolderListings& Listings() {
  static FolderListings* listings = new FolderListings;
  return *listings;
}

// The entry of `dir` whose name equals `name` without regard to case; the
// lowest in byte order when several do.
bool FindNoCase(const std::string& dir, std::string_view name, std::string* found) {
  return Listings().Find(dir, name, found);
}

// A change this process makes to the entries of a folder, told to the
// listings: Path's name added (or taken away) by the call between.
class FolderChange {
 public:
  // Folder: the folder's stat taken just before, where there is one.
  explicit FolderChange(const std::string& Path, const struct stat* Folder = nullptr) {
    size_t slash = Path.rfind('/');
    dir_ = slash == std::string::npos ? "" : slash == 0 ? "/" : Path.substr(0, slash);
    name_ = slash == std::string::npos ? Path : Path.substr(slash + 1);
    Listings().Before(dir_, &before_, Folder);
  }
  void Done(bool Added) { Listings().After(dir_, before_, name_, Added); }

 private:
  std::string dir_, name_;
  struct stat before_;
};

std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// True when `name` is already in the form the component walk would give it.
bool IsPlainPath(std::string_view name) {
  return name.find("//") == std::string_view::npos && (name == "/" || name.back() != '/');
}

// One component of a path: one stat of the name as spelled, else the entry
// of *path that matches it without regard to case. *path becomes the longer
// path; kMissing when no entry matches, kNotDir when a component on the way
// is no directory.
enum class Step { kFound, kMissing, kNotDir };
Step StepInto(std::string* path, std::string_view part, bool last) {
  std::string exact = Join(*path, part);
  struct stat st;
  bool dots = part == "." || part == "..";
  // The last component may be a link to nothing: lstat finds it all the same.
  int rc = last ? lstat(exact.c_str(), &st) : stat(exact.c_str(), &st);
  std::string found;
  if (rc != 0 && !dots && FindNoCase(*path, part, &found)) {
    exact = Join(*path, found);
    rc = last ? 0 : stat(exact.c_str(), &st);
    if (rc != 0) {
      *path = exact;
      return Step::kNotDir;
    }
  } else if (rc != 0) {
    *path = exact;
    return Step::kMissing;
  }
  *path = exact;
  return last || S_ISDIR(st.st_mode) ? Step::kFound : Step::kNotDir;
}

// Directory part and last component of a path ("" and the name when it has no "/").
std::pair<std::string, std::string> SplitLast(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// What Resolve's looks found: the name as spelled, where it was there at
// once; its folder, where the name was missing in a folder spelled as on
// disk. Missing tells Resolve that the name as spelled was just found missing.
struct Seen {
  bool missing = false;
  bool valid = false;
  struct stat st;
  bool folder_valid = false;
  struct stat folder;
};

DosError Resolve(std::string_view name, std::string* actual, Seen* seen = nullptr) {
  actual->clear();
  if (name.empty()) return kDosFileNotFound;
  // A folder named with its trailing "/" is the folder: the walk below would
  // drop the "/" too, after a look at every folder above it.
  if (name.size() > 1 && name.back() == '/' && name[name.size() - 2] != '/')
    name.remove_suffix(1);
  // Most names are spelled as on disk: one lstat instead of one per component.
  Seen here;
  Seen& look = seen ? *seen : here;
  if (IsPlainPath(name) && !look.missing) {
    look.valid = lstat(std::string(name).c_str(), &look.st) == 0;
    if (look.valid) {
      *actual = name;
      return kDosOk;
    }
  }
  // A name missing in a folder spelled as on disk: one look into that folder
  // instead of a walk from the root (bases not yet written, absent journals).
  if (IsPlainPath(name)) {
    auto [dir, last] = SplitLast(std::string(name));
    std::string found;
    struct stat& st = look.folder;
    if (!dir.empty() && last != "." && last != ".." && stat(dir.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
      bool hit = Listings().Find(dir, st, last, &found);
      *actual = Join(dir, hit ? found : last);
      look.folder_valid = !hit;
      return hit ? kDosOk : kDosFileNotFound;
    }
  }
  std::string path = name[0] == '/' ? "/" : "";
  std::vector<std::string_view> parts = Components(name);
  for (size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    switch (StepInto(&path, parts[i], last)) {
      case Step::kFound:
        break;
      case Step::kMissing:
        *actual = path;
        // The reason said is the folder that is missing, not "Not a directory".
        if (!last) last_failure = {ENOENT, kDosPathNotFound};
        return last ? kDosFileNotFound : kDosPathNotFound;
      case Step::kNotDir:
        *actual = Join(path, "");
        last_failure = {ENOTDIR, kDosPathNotFound};
        return kDosPathNotFound;
    }
  }
  *actual = path;
  return kDosOk;
}

uint8_t AttrOf(std::string_view name, const struct stat& st) {
  uint8_t attr = 0;
  if (S_ISDIR(st.st_mode)) {
    attr |= kAttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    attr |= kAttrArchive;
  } else {
    attr |= kAttrSystem;
  }
  if ((st.st_mode & S_IWUSR) == 0) attr |= kAttrReadOnly;
  if (!name.empty() && name[0] == '.') attr |= kAttrHidden;
  return attr;
}

DirEntry EntryOf(std::string_view name, const struct stat& st) {
  DirEntry e;
  e.name = name;
  e.attr = AttrOf(name, st);
  e.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  e.mtime = st.st_mtim.tv_sec;
  e.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  e.ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  e.device = static_cast<uint64_t>(st.st_dev);
  e.inode = static_cast<uint64_t>(st.st_ino);
  return e;
}

// ---- locks ----

constexpr off_t kMarkBase = off_t{1} << 62;
constexpr off_t kReaderByte = kMarkBase;
constexpr off_t kWriterByte = kMarkBase + 1;
constexpr off_t kDenyWriteByte = kMarkBase + 2;
constexpr off_t kExclusiveByte = kMarkBase + 3;

int OfdLock(int fd, short type, off_t start, off_t len, bool test = false) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  if (!test) return fcntl(fd, F_OFD_SETLK, &fl);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return -1;
  return fl.l_type == F_UNLCK ? 0 : 1;
}

// Whether another open file holds a mark on `byte` (or on one of the
// `count` marks from it).
bool MarkedByOthers(int fd, off_t byte, off_t count = 1) {
  return OfdLock(fd, F_WRLCK, byte, count, true) == 1;
}

// Sets this open's marks and checks those of others: 0 or 32. Marks side by
// side are set, and looked at, in one call.
DosError Reserve(int fd, const OpenOptions& o) {
  bool reads = o.access != Access::kWrite;
  bool writes = o.access != Access::kRead;
  // The reader and writer marks only tell others about us; a program holding
  // the whole file locked may keep us from setting them.
  if (reads || writes)
    OfdLock(fd, F_RDLCK, reads ? kReaderByte : kWriterByte, reads && writes ? 2 : 1);
  if (o.share == Share::kDenyWrite && OfdLock(fd, F_RDLCK, kDenyWriteByte, 1) != 0) {
    return errno == EAGAIN || errno == EACCES ? kDosSharingViolation : kDosOk;
  }
  if (o.share == Share::kExclusive && OfdLock(fd, F_RDLCK, kExclusiveByte, 1) != 0) {
    return errno == EAGAIN || errno == EACCES ? kDosSharingViolation : kDosOk;
  }
  // Refused: another's exclusive mark; a writer's, another's deny-write
  // mark; our deny-write, another writer; our exclusive, any other open.
  bool refused = writes ? MarkedByOthers(fd, kDenyWriteByte, 2)
                        : MarkedByOthers(fd, kExclusiveByte);
  if (!refused && o.share == Share::kExclusive) {
    refused = MarkedByOthers(fd, kReaderByte, 2);
  } else if (!refused && o.share != Share::kDenyNone) {
    refused = MarkedByOthers(fd, kWriterByte);
  }
  return refused ? kDosSharingViolation : kDosOk;
}

// ---- files ----

class PosixFile final : public File {
 public:
  PosixFile(std::string name, int fd, bool writable)
      : name_(std::move(name)), fd_(fd), writable_(writable) {}
  ~PosixFile() override { Close(); }

  const std::string& Name() const override { return name_; }

  // The position is kept here and every transfer names its offset (pread,
  // pwrite): a seek costs no system call, and a write never lands where
  // another user of the descriptor moved it.
  DosError Read(void* buf, size_t n, size_t* done) override {
    *done = 0;
    if (fd_ < 0) return kDosInvalidHandle;
    auto* p = static_cast<char*>(buf);
    while (*done < n) {
      ssize_t r = ::pread(fd_, p + *done, n - *done, static_cast<off_t>(pos_ + *done));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return LastError();
      if (r == 0) break;
      *done += static_cast<size_t>(r);
    }
    pos_ += *done;
    return kDosOk;
  }

  DosError Write(const void* buf, size_t n) override {
    if (fd_ < 0) return kDosInvalidHandle;
    const auto* p = static_cast<const char*>(buf);
    size_t written = 0;
    DosError rc = kDosOk;
    while (written < n) {
      ssize_t r = ::pwrite(fd_, p + written, n - written, static_cast<off_t>(pos_ + written));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        rc = LastError();
        break;
      }
      if (r == 0) {
        rc = kDosDiskFull;
        break;
      }
      written += static_cast<size_t>(r);
    }
    pos_ += written;
    if (rc != kDosOk) last_write_failure = {name_, SystemReason(rc)};
    return rc;
  }

  DosError Seek(uint64_t offset) override {
    if (fd_ < 0) return kDosInvalidHandle;
    if (offset > static_cast<uint64_t>(INT64_MAX)) return kDosSeekError;
    pos_ = offset;
    return kDosOk;
  }

  DosError Tell(uint64_t* offset) override {
    if (fd_ < 0) return kDosInvalidHandle;
    *offset = pos_;
    return kDosOk;
  }

  DosError Size(uint64_t* size) override {
    if (fd_ < 0) return kDosInvalidHandle;
    struct stat st;
    if (fstat(fd_, &st) != 0) return LastError();
    *size = static_cast<uint64_t>(st.st_size);
    return kDosOk;
  }

  DosError Truncate() override {
    if (fd_ < 0) return kDosInvalidHandle;
    return ftruncate(fd_, static_cast<off_t>(pos_)) != 0 ? LastError() : kDosOk;
  }

  // A file open for reading only can take only a shared lock; it still keeps
  // every writer's exclusive lock off the range.
  DosError Lock(uint64_t offset, uint64_t length) override {
    return SetRange(writable_ ? F_WRLCK : F_RDLCK, offset, length);
  }

  DosError Unlock(uint64_t offset, uint64_t length) override {
    return SetRange(F_UNLCK, offset, length);
  }

  DosError ModTime(int64_t* unix_seconds) override {
    if (fd_ < 0) return kDosInvalidHandle;
    struct stat st;
    if (fstat(fd_, &st) != 0) return LastError();
    *unix_seconds = st.st_mtim.tv_sec;
    return kDosOk;
  }

  DosError Stat(DirEntry* entry) override {
    if (fd_ < 0) return kDosInvalidHandle;
    struct stat st;
    if (fstat(fd_, &st) != 0) return LastError();
    *entry = EntryOf(SplitLast(name_).second, st);
    return kDosOk;
  }

  DosError Sync() override {
    if (fd_ < 0) return kDosInvalidHandle;
    return fsync(fd_) != 0 ? LastError() : kDosOk;
  }

  DosError Close() override {
    if (fd_ < 0) return kDosInvalidHandle;
    int rc = ::close(fd_);
    fd_ = -1;
    return rc != 0 && errno != EINTR ? LastError() : kDosOk;
  }

 private:
  DosError SetRange(short type, uint64_t offset, uint64_t length) {
    if (fd_ < 0) return kDosInvalidHandle;
    if (length == 0) return kDosOk;  // an empty range holds nothing
    if (offset >= static_cast<uint64_t>(kMarkBase) ||
        length > static_cast<uint64_t>(kMarkBase) - offset) {
      return kDosInvalidParameter;  // keep clear of the share marks
    }
    if (OfdLock(fd_, type, static_cast<off_t>(offset), static_cast<off_t>(length)) != 0) {
      return LastError(ErrnoContext::kLock);
    }
    return kDosOk;
  }

  std::string name_;
  int fd_;
  bool writable_;
  uint64_t pos_ = 0;
};

int OpenFlags(const OpenOptions& o) {
  int flags = O_CLOEXEC | (o.access == Access::kRead ? O_RDONLY : O_RDWR);
  switch (o.disposition) {
    case Disposition::kOpenExisting:
      break;
    case Disposition::kCreateNew:
      flags |= O_CREAT | O_EXCL;
      break;
    case Disposition::kCreateAlways:  // truncated only once the share check passed
    case Disposition::kOpenAlways:
      flags |= O_CREAT;
      break;
  }
  return flags;
}

// Syncs the file or folder at path: 0, kDosOk for a name that is gone, or
// the error.
DosError SyncPath(const std::string& path, bool folder) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return errno == ENOENT ? kDosOk : LastError();
  const DosError rc = fsync(fd) != 0 ? LastError() : kDosOk;
  ::close(fd);
  return rc;
}

// How many syncs wait at once: enough for the disk to take them in one
// flush, few enough to be cheap threads.
constexpr size_t kSyncsAtOnce = 16;

// From this many names on one file system, one sync of the whole file system
// costs less than a sync of each: every sync of a file or folder is a
// flush of the disk's cache (and on a file system with a journal, a commit
// of it), while the file system's own sync writes out all it holds and
// flushes once. It would also wait for what other programs wrote, so it is
// taken only while the system holds little unsynced data (kFewDirtyBytes).
constexpr size_t kWholeFileSystemFrom = 32;
constexpr uint64_t kFewDirtyBytes = uint64_t{256} << 20;

// The bytes the system holds written but not yet on disk (dirty or being
// written back), or UINT64_MAX when that cannot be told.
uint64_t UnsyncedBytes() {
  std::ifstream meminfo("/proc/meminfo");
  if (!meminfo) return UINT64_MAX;
  uint64_t total = 0;
  int found = 0;
  std::string key;
  uint64_t kb = 0;
  std::string unit;
  while (meminfo >> key >> kb) {
    std::getline(meminfo, unit);
    if (key == "Dirty:" || key == "Writeback:") {
      total += kb * 1024;
      ++found;
    }
  }
  return found == 2 ? total : UINT64_MAX;
}

// Syncs the file system holding the file or folder at path (which must
// exist): 0 or the error.
DosError SyncFileSystemOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LastError();
  const DosError rc = syncfs(fd) != 0 ? LastError() : kDosOk;
  ::close(fd);
  return rc;
}

// A name to sync: a file or a folder, and what Resolve saw of it.
struct SyncName {
  std::string path;
  bool folder;
  Seen seen;
};

// Takes out of paths the names on a file system that holds at least
// kWholeFileSystemFrom of them, and syncs each such file system once, unless
// the system holds much unsynced data. 0 or the first error.
DosError SyncCrowdedFileSystems(std::vector<SyncName>* paths) {
  if (paths->size() < kWholeFileSystemFrom || UnsyncedBytes() > kFewDirtyBytes) return kDosOk;
  std::map<dev_t, std::vector<size_t>> by_device;
  std::vector<bool> taken(paths->size(), false);
  for (size_t i = 0; i < paths->size(); ++i) {
    // What a name that is no link was found as tells its file system.
    const Seen& seen = (*paths)[i].seen;
    struct stat st = seen.st;
    if ((seen.valid && !S_ISLNK(st.st_mode)) || ::stat((*paths)[i].path.c_str(), &st) == 0)
      by_device[st.st_dev].push_back(i);
  }
  DosError first = kDosOk;
  for (const auto& [device, members] : by_device) {
    if (members.size() < kWholeFileSystemFrom) continue;
    const DosError rc = SyncFileSystemOf((*paths)[members.front()].path);
    if (rc != kDosOk && first == kDosOk) first = rc;
    for (size_t i : members) taken[i] = true;
  }
  size_t kept = 0;
  for (size_t i = 0; i < paths->size(); ++i)
    if (!taken[i]) (*paths)[kept++] = std::move((*paths)[i]);
  paths->resize(kept);
  return first;
}

int OpenRetried(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The file opened by the name as it is spelled, when that names an existing
// file; -1 where only the look-up can tell (no such name, a name to be made
// new, any failure), so that each answer is the one the look-up gives.
// *missing: the name as spelled is not there.
int OpenAsSpelled(const std::string& path, const OpenOptions& options, bool* missing) {
  if (options.disposition == Disposition::kCreateNew || !IsPlainPath(path)) return -1;
  const int fd = OpenRetried(path, OpenFlags(options) & ~O_CREAT, 0);
  *missing = fd < 0 && errno == ENOENT;
  return fd;
}

// A file just opened, checked, reserved for its access and, when asked for,
// emptied. A folder opens only for reading: one opened for writing fails to.
DosError TakeOpened(const std::string& path, int fd, const OpenOptions& options,
                    std::unique_ptr<File>* result) {
  struct stat st;
  if (options.access == Access::kRead && (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
    ::close(fd);
    return kDosAccessDenied;
  }
  auto file = std::make_unique<PosixFile>(path, fd, options.access != Access::kRead);
  DosError rc = Reserve(fd, options);
  if (rc == kDosOk && options.disposition == Disposition::kCreateAlways && ftruncate(fd, 0) != 0)
    rc = LastError();
  if (rc != kDosOk) return rc;
  *result = std::move(file);
  return kDosOk;
}

class PosixEnv final : public Env {
 public:
  DosError ResolveName(std::string_view name, std::string* actual) override {
    return Resolve(name, actual);
  }

  DosError FindFiles(std::string_view pattern, std::vector<DirEntry>* result) override {
    result->clear();
    size_t slash = pattern.rfind('/');
    std::string_view dir_part =
        slash == std::string_view::npos ? "." : pattern.substr(0, slash + 1);
    std::string_view mask = slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
    std::string dir;
    if (Resolve(dir_part, &dir) != kDosOk || !IsDir(dir)) return kDosPathNotFound;
    DIR* d = opendir(dir.c_str());
    if (!d) return LastError();
    while (dirent* e = readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == ".." || !MatchesWildcard(mask, name)) continue;
      std::string full = Join(dir, name);
      struct stat st;
      if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) continue;
      result->push_back(EntryOf(name, st));
    }
    closedir(d);
    std::sort(result->begin(), result->end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return kDosOk;
  }

  DosError Stat(std::string_view name, DirEntry* entry) override {
    std::string path;
    Seen seen;
    DosError rc = Resolve(name, &path, &seen);
    if (rc != kDosOk) return rc;
    // What the look found is what a link leads to, unless it is a link.
    struct stat st = seen.st;
    if ((!seen.valid || S_ISLNK(st.st_mode)) && stat(path.c_str(), &st) != 0) return LastError();
    *entry = EntryOf(SplitLast(path).second, st);
    return kDosOk;
  }

  DosError StatExact(std::string_view name, DirEntry* entry) override {
    std::string path(name);
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return LastError();
    *entry = EntryOf(SplitLast(path).second, st);
    return kDosOk;
  }

  DosError OpenFile(std::string_view name, const OpenOptions& options,
                    std::unique_ptr<File>* result) override {
    result->reset();
    std::string path(name);
    bool creates = options.disposition != Disposition::kOpenExisting;
    // Most files are opened by the name they have on disk: one call, with
    // the look-up below only where that finds nothing.
    Seen seen;
    int fd = OpenAsSpelled(path, options, &seen.missing);
    if (fd >= 0) return TakeOpened(path, fd, options, result);
    if (!options.exact_name) {
      DosError rc = Resolve(name, &path, &seen);
      if (rc == kDosPathNotFound) {
        if (options.access != Access::kRead)
          last_write_failure = {std::string(name), SystemReason(rc)};
        return rc;
      }
      if (rc == kDosFileNotFound && options.disposition == Disposition::kOpenExisting) return rc;
      creates = rc == kDosFileNotFound;
    }
    std::optional<FolderChange> change;
    if (creates) change.emplace(path, seen.folder_valid ? &seen.folder : nullptr);
    fd = OpenRetried(path, OpenFlags(options), options.mode);
    if (fd < 0) {
      const bool taken = errno == EEXIST;
      DosError rc = LastError();
      // A file that cannot be opened for writing is named like a write that
      // failed; a name taken is an exclusive create's normal answer.
      if (options.access != Access::kRead && !taken) last_write_failure = {path, SystemReason(rc)};
      return rc;
    }
    if (change) change->Done(true);
    return TakeOpened(path, fd, options, result);
  }

  DosError RemoveFile(std::string_view name) override {
    std::string path;
    DosError rc = Resolve(name, &path);
    if (rc != kDosOk) return rc;
    if (IsDir(path)) return kDosAccessDenied;
    if (HeldAgainstWriters(path)) return kDosSharingViolation;
    FolderChange change(path);
    if (unlink(path.c_str()) != 0) return LastError();
    change.Done(false);
    return kDosOk;
  }

  DosError RenameFile(std::string_view from, std::string_view to, bool replace) override {
    std::string source, target;
    DosError rc = Resolve(from, &source);
    if (rc != kDosOk) return rc;
    rc = Resolve(to, &target);
    if (rc == kDosPathNotFound) return rc;
    if (rc == kDosOk && target == source) {
      // Only the spelling changes: the target is the source itself.
      target = Join(SplitLast(source).first, SplitLast(std::string(to)).second);
      if (target == source) return kDosOk;
    } else if (rc == kDosOk && !replace) {
      return kDosFileExists;
    }
    FolderChange gone(source), made(target);
    rc = replace ? (rename(source.c_str(), target.c_str()) != 0 ? LastError() : kDosOk)
                 : RenameNoReplace(source, target);
    if (rc == kDosOk) {
      gone.Done(false);
      made.Done(true);
    }
    return rc;
  }

  DosError CreateDir(std::string_view name) override {
    std::string path;
    DosError rc = Resolve(name, &path);
    if (rc == kDosOk) return kDosFileExists;
    if (rc != kDosFileNotFound) return rc;
    FolderChange change(path);
    if (mkdir(path.c_str(), 0755) != 0) return LastError();
    change.Done(true);
    return kDosOk;
  }

  DosError RemoveDir(std::string_view name) override {
    std::string path;
    DosError rc = Resolve(name, &path);
    if (rc != kDosOk) return rc;
    FolderChange change(path);
    if (rmdir(path.c_str()) != 0) return LastError();
    change.Done(false);
    return kDosOk;
  }

  DosError SyncDir(std::string_view name) override {
    std::string path;
    DosError rc = Resolve(name, &path);
    if (rc != kDosOk) return rc;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastError();
    rc = fsync(fd) != 0 ? LastError() : kDosOk;
    ::close(fd);
    return rc;
  }

  // Each file and folder synced on its own, many of them waiting at once
  // in threads of their own: the file system commits them together, and
  // none waits for another program's data as a sync of the whole file
  // system would. Where that many names lie on one file system, it is
  // synced once instead (kWholeFileSystemFrom).
  DosError SyncTogether(const std::vector<std::string>& files,
                        const std::vector<std::string>& folders) override {
    std::vector<SyncName> paths;
    for (const std::string& name : files) paths.push_back({name, false, {}});
    for (const std::string& name : folders) paths.push_back({name, true, {}});
    for (SyncName& name : paths) {
      std::string resolved;
      if (Resolve(name.path, &resolved, &name.seen) == kDosOk) name.path = resolved;
    }
    if (DosError rc = SyncCrowdedFileSystems(&paths)) return rc;
    std::atomic<size_t> next{0};
    std::vector<DosError> results(paths.size(), kDosOk);
    auto work = [&] {
      for (size_t i; (i = next++) < paths.size();)
        results[i] = SyncPath(paths[i].path, paths[i].folder);
    };
    std::vector<std::thread> helpers;
    try {
      for (size_t t = 1; t < std::min(paths.size(), kSyncsAtOnce); ++t) helpers.emplace_back(work);
    } catch (const std::system_error&) {
      // No more threads to be had: those there are do the rest.
    }
    work();
    for (std::thread& h : helpers) h.join();
    for (DosError rc : results)
      if (rc != kDosOk) return rc;
    return kDosOk;
  }

  DosError SetModTime(std::string_view name, int64_t unix_seconds) override {
    std::string path;
    DosError rc = Resolve(name, &path);
    if (rc != kDosOk) return rc;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(unix_seconds);
    times[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, path.c_str(), times, 0) != 0 ? LastError() : kDosOk;
  }

  bool CanCreateIn(std::string_view dir) override {
    std::string actual;
    if (Resolve(dir, &actual) != kDosOk) return false;
    // The effective user's rights, as open() checks them; a read-only file
    // system says so too.
    return faccessat(AT_FDCWD, actual.c_str(), W_OK | X_OK, AT_EACCESS) == 0 && IsDir(actual);
  }

  DosError GetFreeSpace(std::string_view path, uint64_t* bytes) override {
    std::string actual;
    DosError rc = Resolve(path, &actual);
    if (rc == kDosFileNotFound) {
      actual = SplitLast(actual).first;
    } else if (rc != kDosOk) {
      return rc;
    }
    struct statvfs vfs;
    if (statvfs(actual.empty() ? "." : actual.c_str(), &vfs) != 0) return LastError();
    *bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return kDosOk;
  }

  DosError GetCurrentDir(std::string* dir) override {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return LastError();
    *dir = buf;
    return kDosOk;
  }

  DosError SetCurrentDir(std::string_view dir) override {
    std::string path;
    DosError rc = Resolve(dir, &path);
    if (rc == kDosFileNotFound) return kDosPathNotFound;  // a missing directory is a path
    if (rc != kDosOk) return rc;
    if (chdir(path.c_str()) == 0) return kDosOk;
    rc = LastError();
    return rc == kDosFileNotFound ? kDosPathNotFound : rc;
  }

  DosError GetProgramPath(std::string* path) override {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    if (n < 0) return LastError();
    if (static_cast<size_t>(n) >= sizeof buf) return kDosPathNotFound;  // cut: too long
    path->assign(buf, static_cast<size_t>(n));
    return kDosOk;
  }

  bool IsProcessAlive(int64_t pid) override {
    // 0 and negative ids name process groups, not a process.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
  }

  DosError SpawnProcess(const std::vector<std::string>& argv, std::string_view dir,
                        int64_t* pid) override {
    *pid = 0;
    if (argv.empty() || argv[0].empty()) return kDosFileNotFound;
    std::string cwd;
    if (!dir.empty() && (Resolve(dir, &cwd) != kDosOk || !IsDir(cwd))) return kDosPathNotFound;
    std::vector<char*> words;
    for (const std::string& w : argv) words.push_back(const_cast<char*>(w.c_str()));
    words.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // A group of its own, so ending it also ends what it started; default
    // signal handling, whatever this program ignores or blocks.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    int rc = posix_spawnp(&child, words[0], &actions, &attr, words.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return DosErrorFromErrno(rc);
    *pid = child;
    return kDosOk;
  }

  DosError PollProcess(int64_t pid, bool* ended, int* exit_code) override {
    *ended = false;
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return kDosInvalidHandle;
    int status = 0;
    pid_t r;
    do {
      r = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return errno == ECHILD ? kDosInvalidHandle : LastError();
    if (r == 0) return kDosOk;
    *ended = true;
    *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return kDosOk;
  }

  DosError SignalProcess(int64_t pid, bool hard) override {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return kDosInvalidHandle;
    int sig = hard ? SIGKILL : SIGTERM;
    if (killpg(static_cast<pid_t>(pid), sig) == 0) return kDosOk;
    // The child may have left its group; it still gets the signal.
    return kill(static_cast<pid_t>(pid), sig) == 0 ? kDosOk : LastError();
  }

  DosError GetOsVersion(OsVersion* version) override {
    struct utsname u;
    if (uname(&u) != 0) return LastError();
    *version = OsVersion{};
    version->name = u.sysname;
    std::sscanf(u.release, "%d.%d.%d", &version->major, &version->minor, &version->build);
    version->extra = u.version;
    return kDosOk;
  }

  std::vector<std::string> Environment() override {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    return out;
  }

  // Read once: a process's command line does not change, and every switch
  // test asks for it.
  std::vector<std::string> CommandLineArgs() override {
    static const std::vector<std::string> args = ReadCommandLine();
    return args;
  }

  static std::vector<std::string> ReadCommandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    while (start < all.size()) {
      size_t end = all.find('\0', start);
      if (end == std::string::npos) end = all.size();
      args.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    if (!args.empty()) args.erase(args.begin());  // the program itself
    return args;
  }

  int64_t NowMicros() override {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
  }

  LocalTime ToLocalTime(int64_t unix_seconds) override {
    time_t t = static_cast<time_t>(unix_seconds);
    struct tm tm = {};
    localtime_r(&t, &tm);
    LocalTime out;
    out.year = tm.tm_year + 1900;
    out.month = tm.tm_mon + 1;
    out.day = tm.tm_mday;
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    out.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    out.weekday = tm.tm_wday;
    return out;
  }

  bool FromLocalTime(const LocalTime& local, int64_t* unix_seconds) override {
    struct tm tm = {};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    tm.tm_sec = local.second;
    tm.tm_isdst = -1;
    errno = 0;
    time_t t = mktime(&tm);
    if (t == static_cast<time_t>(-1) && errno != 0) return false;
    *unix_seconds = t;
    return true;
  }

  void SleepForMicroseconds(int64_t micros) override {
    if (micros <= 0) return;
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(micros / 1000000);
    ts.tv_nsec = static_cast<long>((micros % 1000000) * 1000);
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }

 private:
  // Whether another open holds the file denying writers (or exclusively).
  static bool HeldAgainstWriters(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool held = MarkedByOthers(fd, kDenyWriteByte, 2);
    ::close(fd);
    return held;
  }

  static DosError RenameNoReplace(const std::string& source, const std::string& target) {
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      return kDosOk;
    }
    if (errno != EINVAL && errno != ENOSYS) return LastError();
    // The file system cannot rename without replacing: a hard link fails on an
    // existing target just as atomically.
    if (link(source.c_str(), target.c_str()) != 0) return LastError();
    return unlink(source.c_str()) != 0 ? LastError() : kDosOk;
  }
};

}  // namespace

Env* Env::Default() {
  static PosixEnv* env = new PosixEnv;  // never destroyed: used until exit
  return env;
}

}  // namespace platform
