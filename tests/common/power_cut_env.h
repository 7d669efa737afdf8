// A power cut: a platform that counts the calls of the program over it and,
// just before a chosen one, makes the files and folders under a root (the test
// node) what a disk would hold after the power went, then ends the process at
// once.
//
// What the disk holds is the state at start plus what was made durable since:
// a file's data as it was at its last File::Sync, a folder's entries as they
// were at its last SyncDir (a rename counts once its target folder is synced).
// A file another program wrote (an archiver) is seen when its folder is synced
// or the program renames it; its data, until synced through the env, is an
// unsynced write of each 512-byte piece (so a model may keep only its first
// pieces, as a disk that wrote back part of it). Of the changes not synced,
// the model of the disk (TMode) says which survive:
//   kDropUnsynced     none;
//   kKeepPrefix       a random prefix of them, in the order they happened;
//   kEachOwnPrefix    each file's data changes and each folder's entry changes
//                     a random prefix of their own, drawn apart: any order
//                     across files and folders (a disk that writes back
//                     file by file, as LevelDB's fault-injection test drops
//                     each file's unsynced data on its own);
//   kNamesWithoutData every name made, renamed or erased and every size cut,
//                     none of the unsynced writes (a file system that
//                     journals its metadata alone);
//   kExt4Ordered      ext4 with data=ordered and delayed allocation: the
//                     metadata journal commits in order (a random prefix of
//                     the names and size cuts past the last commit, which a
//                     sync of a file or folder forces up to its last
//                     change, or to now for a file with data to write back);
//                     each file's data is written back on its own (a random
//                     prefix); a rename over an existing file takes the
//                     renamed file's data written before it along (the
//                     replace-by-rename allocation); an append whose data was
//                     not written back is gone, or, for some files, the size
//                     the journal committed survives with zeros in its place
//                     as far as the file's last block reaches (a size grows
//                     ahead of its data only inside a block already
//                     allocated: a file empty on disk stays empty).
//   kKeepAllBut       every change, but the unsynced data of the files
//                     Lose names (a journal's records lost while the
//                     writes they tell of reached the disk).
// Files outside the root are left alone; files
// named Trusted keep what they hold at the cut (a writer outside this env
// syncs them itself, as the dupe database does). Every call of the env and
// of its files counts, but for the clock conversions and File::Name, which
// ask the system nothing. A file that comes back with the data it had at
// start or at a sync keeps its time of then; others get the time of the cut.
//
//   tossnode::ArgsEnv args({"TOSS"});  // installed before: it stays below the cut
//   const powercut::TResult whole = powercut::Run({.Root = root}, Toss);  // counts
//   for (long k : killpoints::Sample(whole.Calls, wanted)) {
//     reset the node;
//     powercut::Run({.Root = root, .K = k, .Mode = ..., .Seed = k}, Toss);  // cut
//     powercut::Run({.Root = root}, Toss);  // the next run, then count the mail
//   }
// Run forks: the action runs in the child, so what it leaves in memory is
// gone with it, as after a real cut.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "support/durable_writes.h"
#include "support/file_helpers.h"
#include "tests/common/kill_points.h"

namespace powercut {

enum class TMode {
  kDropUnsynced,      // only what was synced survives
  kKeepPrefix,        // besides, a random prefix of the unsynced changes
  kEachOwnPrefix,     // each file's and folder's own random prefix
  kNamesWithoutData,  // every unsynced name and size cut, no unsynced write
  kExt4Ordered,       // ext4, data=ordered, delayed allocation
  kKeepAllBut,        // every change, but the unsynced data of the files Lose names
};

// Every model, the first alone without chance.
inline constexpr TMode kModels[] = {TMode::kDropUnsynced, TMode::kKeepPrefix, TMode::kEachOwnPrefix,
                                    TMode::kNamesWithoutData, TMode::kExt4Ordered};

inline const char* ModelName(TMode Mode) {
  switch (Mode) {
    case TMode::kDropUnsynced:
      return "synced only";
    case TMode::kKeepPrefix:
      return "in-order prefix";
    case TMode::kEachOwnPrefix:
      return "each file's own prefix";
    case TMode::kNamesWithoutData:
      return "names without data";
    case TMode::kExt4Ordered:
      return "ext4 ordered";
    case TMode::kKeepAllBut:
      return "all but the files named";
  }
  return "?";
}

// What to cut: the root, before which call (0: none), how, and the files
// whose writer syncs them out of the env's sight (paths under the root).
struct TCut {
  std::string Root;
  long K = 0;
  TMode Mode = TMode::kDropUnsynced;
  uint64_t Seed = 0;
  std::vector<std::string> Trusted = {};
  // kKeepAllBut: the files (whose names begin so) whose unsynced writes the
  // disk loses while it keeps every later change: their names stay, their
  // data is what was synced.
  std::vector<std::string> Lose = {};
};

class PowerCutEnv : public platform::EnvWrapper {
 public:
  // Installed as DosEnv() over Target while it lives; Report (a pipe, or -1)
  // gets the number of calls when the power is cut.
  PowerCutEnv(const TCut& Cut, platform::Env* Target, int Report = -1)
      : EnvWrapper(Target), cut_(Cut), report_(Report) {
    root_ = Absolute(Cut.Root);
    for (const std::string& t : Cut.Trusted) trusted_.insert(Absolute(t));
    Snapshot();
    previous_ = SetDosEnv(this);
  }
  ~PowerCutEnv() override { SetDosEnv(previous_); }

  long Calls() const { return calls_; }
  // Cuts the power now: the files are made what the disk holds, and the
  // process ends (exit code kCutExit).
  [[noreturn]] void CutNow() {
    if (report_ >= 0) {
      const long calls = calls_;
      [[maybe_unused]] ssize_t w = ::write(report_, &calls, sizeof calls);
    }
    for (int64_t pid : children_) {
      ::kill(-static_cast<pid_t>(pid), SIGKILL);
      ::kill(static_cast<pid_t>(pid), SIGKILL);
      ::waitpid(static_cast<pid_t>(pid), nullptr, 0);
    }
    Restore();
    _exit(kCutExit);
  }

  static constexpr int kCutExit = 86;

  // ---- the calls ----

  platform::DosError ResolveName(std::string_view name, std::string* actual) override {
    Tick();
    return EnvWrapper::ResolveName(name, actual);
  }
  platform::DosError FindFiles(std::string_view pattern,
                               std::vector<platform::DirEntry>* result) override {
    Tick();
    return EnvWrapper::FindFiles(pattern, result);
  }
  platform::DosError Stat(std::string_view name, platform::DirEntry* entry) override {
    Tick();
    return EnvWrapper::Stat(name, entry);
  }
  platform::DosError StatExact(std::string_view name, platform::DirEntry* entry) override {
    Tick();
    return EnvWrapper::StatExact(name, entry);
  }
  platform::DosError OpenFile(std::string_view name, const platform::OpenOptions& options,
                              std::unique_ptr<platform::File>* result) override {
    Tick();
    const bool creating = options.disposition != platform::Disposition::kOpenExisting;
    std::string before;
    const bool existed = Resolve(name, &before) && Exists(before);
    platform::DosError rc = EnvWrapper::OpenFile(name, options, result);
    if (rc != platform::kDosOk || options.access == platform::Access::kRead) {
      if (rc == platform::kDosOk)
        *result = std::make_unique<TFile>(this, std::move(*result), -1, "");
      return rc;
    }
    const std::string path = Absolute((*result)->Name());
    int id = -1;
    if (Under(path)) {
      if (creating && !existed) {
        id = NewNode(path, false);
        Log(TOp::Entry(TOp::kLink, id, ParentOf(path), Leaf(path)));
      } else {
        id = IdOf(path);
        if (options.disposition == platform::Disposition::kCreateAlways)
          Log(TOp::Data(TOp::kTruncate, id, 0));
      }
    }
    *result = std::make_unique<TFile>(this, std::move(*result), id, path);
    return rc;
  }
  platform::DosError RemoveFile(std::string_view name) override {
    return Remove(name, [&] { return EnvWrapper::RemoveFile(name); });
  }
  platform::DosError RenameFile(std::string_view from, std::string_view to, bool replace) override {
    Tick();
    std::string source, target;
    Resolve(from, &source);
    const int id = Under(source) && Exists(source) ? Adopt(source) : -1;
    const std::string replaced = Resolve(to, &target) && Exists(target) ? target : "";
    const int gone = Under(replaced) ? IdOf(replaced) : -1;
    platform::DosError rc = EnvWrapper::RenameFile(from, to, replace);
    if (rc != platform::kDosOk) return rc;
    Resolve(to, &target);
    if (gone >= 0 && gone != id) Forget(gone);
    if (id >= 0 && Under(target)) {
      TOp op = TOp::Entry(TOp::kRename, id, ParentOf(source), Leaf(source));
      op.ToDir = ParentOf(target), op.ToName = Leaf(target);
      op.Over = gone >= 0 && gone != id;
      Log(std::move(op));
    } else if (id >= 0) {
      Log(TOp::Entry(TOp::kUnlink, id, ParentOf(source), Leaf(source)));
    } else if (Under(target)) {
      // From outside the root: a file that appears, its data not yet durable.
      const int made = NewNode(target, IsDir(target));
      if (!IsDir(target)) LogPieces(made, target);
      Log(TOp::Entry(TOp::kLink, made, ParentOf(target), Leaf(target)));
    }
    return rc;
  }
  platform::DosError CreateDir(std::string_view name) override {
    Tick();
    platform::DosError rc = EnvWrapper::CreateDir(name);
    std::string path;
    if (rc == platform::kDosOk && Resolve(name, &path) && Under(path)) {
      const int id = NewNode(path, true);
      Log(TOp::Entry(TOp::kLink, id, ParentOf(path), Leaf(path)));
    }
    return rc;
  }
  platform::DosError RemoveDir(std::string_view name) override {
    return Remove(name, [&] { return EnvWrapper::RemoveDir(name); });
  }
  // The syncs are modelled, not passed on: the real disk keeps everything
  // anyway, and a test makes thousands of runs.
  platform::DosError SyncDir(std::string_view name) override {
    Tick();
    std::string path;
    if (!Resolve(name, &path) || !IsDir(path)) return platform::kDosPathNotFound;
    if (path == root_ || Under(path)) SyncFolder(path);
    return platform::kDosOk;
  }
  platform::DosError SetModTime(std::string_view name, int64_t unix_seconds) override {
    Tick();
    return EnvWrapper::SetModTime(name, unix_seconds);
  }
  platform::DosError GetFreeSpace(std::string_view path, uint64_t* bytes) override {
    Tick();
    return EnvWrapper::GetFreeSpace(path, bytes);
  }
  platform::DosError GetCurrentDir(std::string* dir) override {
    Tick();
    return EnvWrapper::GetCurrentDir(dir);
  }
  platform::DosError SetCurrentDir(std::string_view dir) override {
    Tick();
    return EnvWrapper::SetCurrentDir(dir);
  }
  platform::DosError GetProgramPath(std::string* path) override {
    Tick();
    return EnvWrapper::GetProgramPath(path);
  }
  bool IsProcessAlive(int64_t pid) override {
    Tick();
    return EnvWrapper::IsProcessAlive(pid);
  }
  platform::DosError SpawnProcess(const std::vector<std::string>& argv, std::string_view dir,
                                  int64_t* pid) override {
    Tick();
    platform::DosError rc = EnvWrapper::SpawnProcess(argv, dir, pid);
    if (rc == platform::kDosOk) children_.insert(*pid);
    return rc;
  }
  platform::DosError PollProcess(int64_t pid, bool* ended, int* exit_code) override {
    Tick();
    platform::DosError rc = EnvWrapper::PollProcess(pid, ended, exit_code);
    if (rc == platform::kDosOk && *ended) children_.erase(pid);
    return rc;
  }
  platform::DosError SignalProcess(int64_t pid, bool kill) override {
    Tick();
    return EnvWrapper::SignalProcess(pid, kill);
  }
  platform::DosError GetOsVersion(platform::OsVersion* version) override {
    Tick();
    return EnvWrapper::GetOsVersion(version);
  }
  std::vector<std::string> Environment() override {
    Tick();
    return EnvWrapper::Environment();
  }
  std::vector<std::string> CommandLineArgs() override {
    Tick();
    return EnvWrapper::CommandLineArgs();
  }
  int64_t NowMicros() override {
    Tick();
    return EnvWrapper::NowMicros();
  }
  void SleepForMicroseconds(int64_t micros) override {
    Tick();
    EnvWrapper::SleepForMicroseconds(micros);
  }

 private:
  // One change since the start, in the order they happened.
  struct TOp {
    enum TKind { kWrite, kTruncate, kSnapshot, kLink, kUnlink, kRename } Kind;
    int Node = -1;
    int Dir = -1;  // the folder of an entry change (of a rename: its source)
    std::string Name;
    int ToDir = -1;  // a rename's target
    std::string ToName;
    uint64_t At = 0;        // a write's offset, a truncate's size
    std::string Bytes;      // a write's bytes, a snapshot's data
    bool MakesDir = false;  // a link makes a folder
    bool Over = false;      // a rename replaces a file
    bool Synced = false;

    bool IsData() const { return Kind <= kSnapshot; }
    // The folder whose sync makes an entry change durable.
    int SyncedWith() const { return Kind == kRename ? ToDir : Dir; }
    bool Touches(int Id) const { return Node == Id || (!IsData() && (Dir == Id || ToDir == Id)); }

    static TOp Entry(TKind Kind, int Node, int Dir, std::string Name) {
      TOp op{};
      op.Kind = Kind, op.Node = Node, op.Dir = Dir, op.Name = std::move(Name);
      return op;
    }
    static TOp Data(TKind Kind, int Node, uint64_t At, std::string Bytes = "") {
      TOp op{};
      op.Kind = Kind, op.Node = Node, op.At = At, op.Bytes = std::move(Bytes);
      return op;
    }
  };
  // A file or folder of the disk's image.
  struct TNode {
    bool Dir = false;
    std::string Data;
    std::map<std::string, int> Entries;
  };
  using TImage = std::map<int, TNode>;

  // A file opened through the env: Id is its node (-1 outside the root or
  // read only).
  class TFile : public platform::FileWrapper {
   public:
    TFile(PowerCutEnv* Env, std::unique_ptr<platform::File> F, int Id, std::string Path)
        : FileWrapper(std::move(F)), env_(Env), id_(Id), path_(std::move(Path)) {}
    platform::DosError Read(void* buf, size_t n, size_t* done) override {
      env_->Tick();
      return FileWrapper::Read(buf, n, done);
    }
    platform::DosError Write(const void* buf, size_t n) override {
      env_->Tick();
      uint64_t at = 0;
      const bool placed = FileWrapper::Tell(&at) == platform::kDosOk;
      platform::DosError rc = FileWrapper::Write(buf, n);
      // A write that failed may have landed in part; the file tells how much.
      uint64_t end = at + n;
      if (rc != platform::kDosOk) FileWrapper::Tell(&end);
      if (id_ >= 0 && placed && end > at) {
        env_->Log(
            TOp::Data(TOp::kWrite, id_, at,
                      std::string(static_cast<const char*>(buf), static_cast<size_t>(end - at))));
      }
      return rc;
    }
    platform::DosError Seek(uint64_t offset) override {
      env_->Tick();
      return FileWrapper::Seek(offset);
    }
    platform::DosError Tell(uint64_t* offset) override {
      env_->Tick();
      return FileWrapper::Tell(offset);
    }
    platform::DosError Size(uint64_t* size) override {
      env_->Tick();
      return FileWrapper::Size(size);
    }
    platform::DosError Truncate() override {
      env_->Tick();
      uint64_t at = 0;
      platform::DosError rc = FileWrapper::Truncate();
      if (rc == platform::kDosOk && id_ >= 0 && FileWrapper::Tell(&at) == platform::kDosOk) {
        env_->Log(TOp::Data(TOp::kTruncate, id_, at));
      }
      return rc;
    }
    platform::DosError Lock(uint64_t offset, uint64_t length) override {
      env_->Tick();
      return FileWrapper::Lock(offset, length);
    }
    platform::DosError Unlock(uint64_t offset, uint64_t length) override {
      env_->Tick();
      return FileWrapper::Unlock(offset, length);
    }
    platform::DosError ModTime(int64_t* unix_seconds) override {
      env_->Tick();
      return FileWrapper::ModTime(unix_seconds);
    }
    platform::DosError Stat(platform::DirEntry* entry) override {
      env_->Tick();
      return FileWrapper::Stat(entry);
    }
    platform::DosError Sync() override {
      env_->Tick();
      platform::DirEntry e;
      platform::DosError rc = FileWrapper::Stat(&e);
      if (rc == platform::kDosOk)
        env_->SyncData(id_, path_.empty() ? Absolute(Name()) : path_, {e.device, e.inode});
      return rc;
    }
    platform::DosError Close() override {
      env_->Tick();
      return FileWrapper::Close();
    }

   private:
    PowerCutEnv* env_;
    int id_;
    std::string path_;
  };

  // Erases the file or folder Name by Erase; its entry goes.
  platform::DosError Remove(std::string_view Name,
                            const std::function<platform::DosError()>& Erase) {
    Tick();
    std::string path;
    Resolve(Name, &path);
    const int id = Under(path) && Exists(path) ? IdOf(path) : -1;
    platform::DosError rc = Erase();
    if (rc == platform::kDosOk && id >= 0) {
      Forget(id);
      Log(TOp::Entry(TOp::kUnlink, id, ParentOf(path), Leaf(path)));
    }
    return rc;
  }

  // ---- paths ----

  static std::string Absolute(std::string_view Name) {
    std::string p =
        std::filesystem::absolute(std::filesystem::path(Name)).lexically_normal().string();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
  }
  // The spelling on disk of Name, absolute; false when its folder is missing.
  bool Resolve(std::string_view Name, std::string* Path) {
    std::string actual;
    platform::DosError rc = target()->ResolveName(Name, &actual);
    *Path = Absolute(
        rc == platform::kDosOk || rc == platform::kDosFileNotFound ? actual : std::string(Name));
    return rc == platform::kDosOk || rc == platform::kDosFileNotFound;
  }
  // Whether Path is an entry below the root.
  bool Under(const std::string& Path) const {
    return Path.size() > root_.size() + 1 && Path.compare(0, root_.size(), root_) == 0 &&
           Path[root_.size()] == '/';
  }
  static bool Exists(const std::string& Path) {
    struct stat st {};
    return ::lstat(Path.c_str(), &st) == 0;
  }
  static bool IsDir(const std::string& Path) {
    struct stat st {};
    return ::lstat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  static std::string Leaf(const std::string& Path) { return Path.substr(Path.rfind('/') + 1); }
  int ParentOf(const std::string& Path) { return IdOf(Path.substr(0, Path.rfind('/'))); }
  static std::string ReadAll(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // ---- nodes: every file and folder has an id; the live ones by inode ----

  using TInode = std::pair<uint64_t, uint64_t>;

  int Known(uint64_t Device, uint64_t Inode) const {
    auto it = live_.find({Device, Inode});
    return it == live_.end() ? -1 : it->second;
  }
  // The node of an existing path; one that came from elsewhere is new.
  // The birth of the file at Path (0 where the file system keeps none): an
  // inode number another program's file took again is told apart by it.
  static int64_t Born(const std::string& Path) {
    struct statx x {};
    if (::statx(AT_FDCWD, Path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &x) != 0 ||
        !(x.stx_mask & STATX_BTIME))
      return 0;
    return x.stx_btime.tv_sec * 1000000000LL + x.stx_btime.tv_nsec;
  }
  // The node of an existing path; one that came from elsewhere is new.
  int IdOf(const std::string& Path) {
    struct stat st {};
    if (::lstat(Path.c_str(), &st) != 0) return -1;
    int id = Known(st.st_dev, st.st_ino);
    if (id >= 0 && born_[id] == Born(Path)) return id;
    id = next_++;
    live_[{st.st_dev, st.st_ino}] = id;
    modes_[id] = {S_ISDIR(st.st_mode), st.st_mode & 07777};
    born_[id] = Born(Path);
    return id;
  }
  // The node of the file or folder at Path; a file first seen here (another
  // program made it) comes with its data as unsynced writes.
  int Adopt(const std::string& Path) {
    struct stat st {};
    if (::lstat(Path.c_str(), &st) != 0) return -1;
    const int known = Known(st.st_dev, st.st_ino);
    if (known >= 0 && born_[known] == Born(Path)) return known;
    const int id = IdOf(Path);
    if (S_ISREG(st.st_mode)) LogPieces(id, Path);
    return id;
  }
  // The data another program wrote into the file Id at Path, 512 bytes a
  // write, none of it synced.
  void LogPieces(int Id, const std::string& Path) {
    constexpr size_t kPiece = 512;
    const std::string data = ReadAll(Path);
    for (size_t at = 0; at < data.size(); at += kPiece)
      Log(TOp::Data(TOp::kWrite, Id, at, data.substr(at, kPiece)));
  }
  // A node just made at Path (its inode may be one a removed file had).
  int NewNode(const std::string& Path, bool Dir) {
    struct stat st {};
    const int id = next_++;
    if (::lstat(Path.c_str(), &st) == 0) {
      live_[{st.st_dev, st.st_ino}] = id;
      modes_[id] = {Dir, st.st_mode & 07777};
    } else {
      modes_[id] = {Dir, Dir ? 0755u : 0644u};
    }
    born_[id] = Born(Path);
    return id;
  }
  // A node whose last name is gone: its inode may come again for another.
  void Forget(int Id) {
    for (auto it = live_.begin(); it != live_.end(); ++it)
      if (it->second == Id) {
        live_.erase(it);
        return;
      }
  }

  // The state at start, durable as it is.
  void Snapshot() {
    SnapshotFolder(root_);
    live_image_ = start_;
  }
  void SnapshotFolder(const std::string& Path) {
    TNode& folder = start_[IdOf(Path)];
    folder.Dir = true;
    for (const auto& e : std::filesystem::directory_iterator(Path)) {
      const std::string p = e.path().string();
      const int id = IdOf(p);
      folder.Entries[Leaf(p)] = id;
      TNode& n = start_[id];
      if (e.is_directory() && !e.is_symlink()) {
        SnapshotFolder(p);
      } else {
        n.Data = ReadAll(p);
        NoteTime(id, p, n.Data);
      }
    }
  }

  // ---- the log ----

  void Log(TOp Op) {
    if (Op.Kind == TOp::kLink) Op.MakesDir = modes_[Op.Node].first;
    Apply(live_image_, Op);
    log_.push_back(std::move(Op));
  }

  // The data of the file Inode (opened as Id, -1 when opened for reading
  // alone, under the name Path) as it is now is durable.
  void SyncData(int Id, const std::string& Path, TInode Inode) {
    struct stat st {};
    const bool named =
        Under(Path) && ::lstat(Path.c_str(), &st) == 0 && TInode{st.st_dev, st.st_ino} == Inode;
    if (Id < 0) Id = named ? IdOf(Path) : Known(Inode.first, Inode.second);
    if (Id < 0) return;
    Commit(Id);
    for (TOp& op : log_)
      if (op.Node == Id && op.IsData()) op.Synced = true;
    // What other programs wrote into it too, when the name still holds it.
    if (named && Known(st.st_dev, st.st_ino) == Id) {
      TOp op = TOp::Data(TOp::kSnapshot, Id, 0, ReadAll(Path));
      NoteTime(Id, Path, op.Bytes);
      op.Synced = true;
      Log(std::move(op));
    }
  }

  // A file's time goes with the data it had then: one that comes back with
  // that data keeps it, as on a disk (a packet is known by its time).
  void NoteTime(int Id, const std::string& Path, const std::string& Data) {
    struct stat st {};
    if (::lstat(Path.c_str(), &st) == 0) times_[Id] = {Data, st.st_mtim};
  }

  // A folder's entries as they are now are durable: what others made or
  // erased in it is taken in first.
  void SyncFolder(const std::string& Path) {
    const int dir = IdOf(Path);
    std::map<std::string, int> now;
    for (const auto& e : std::filesystem::directory_iterator(Path))
      now[Leaf(e.path().string())] = Adopt(e.path().string());
    const std::map<std::string, int> seen = live_image_[dir].Entries;
    for (const auto& [name, id] : seen)
      if (!now.count(name)) Log(TOp::Entry(TOp::kUnlink, id, dir, name));
    for (const auto& [name, id] : now) {
      auto it = seen.find(name);
      if (it == seen.end() || it->second != id) Log(TOp::Entry(TOp::kLink, id, dir, name));
    }
    Commit(dir);
    for (TOp& op : log_)
      if (!op.IsData() && op.SyncedWith() == dir) op.Synced = true;
  }

  // A sync of the file or folder Id commits the metadata journal (of the
  // ext4 model) up to its last change, or up to now where data of its is
  // still to be written back (its blocks are allocated in the running
  // transaction).
  void Commit(int Id) {
    for (size_t i = log_.size(); i > commit_; --i) {
      const TOp& op = log_[i - 1];
      if (!op.Touches(Id)) continue;
      commit_ = op.IsData() && !op.Synced ? log_.size() : i;
      return;
    }
  }

  static void Apply(TImage& Image, const TOp& Op) {
    switch (Op.Kind) {
      case TOp::kWrite: {
        std::string& d = Image[Op.Node].Data;
        if (d.size() < Op.At + Op.Bytes.size()) d.resize(Op.At + Op.Bytes.size());
        d.replace(Op.At, Op.Bytes.size(), Op.Bytes);
        break;
      }
      case TOp::kTruncate:
        Image[Op.Node].Data.resize(Op.At);
        break;
      case TOp::kSnapshot:
        Image[Op.Node].Data = Op.Bytes;
        break;
      case TOp::kLink:
        Image[Op.Node].Dir = Op.MakesDir;
        Image[Op.Dir].Entries[Op.Name] = Op.Node;
        break;
      case TOp::kUnlink: {
        auto& entries = Image[Op.Dir].Entries;
        auto it = entries.find(Op.Name);
        if (it != entries.end() && it->second == Op.Node) entries.erase(it);
        break;
      }
      case TOp::kRename: {
        auto& from = Image[Op.Dir].Entries;
        auto it = from.find(Op.Name);
        if (it != from.end() && it->second == Op.Node) from.erase(it);
        Image[Op.ToDir].Entries[Op.ToName] = Op.Node;
        break;
      }
    }
  }

  // ---- the cut ----

  void Tick() {
    if (++calls_ == cut_.K) CutNow();
  }

  // The disk after the cut: the start, every synced change and those of the
  // others the model keeps, all in the order they happened.
  TImage Durable() const {
    std::mt19937_64 random(cut_.Seed);
    const bool ext4 = cut_.Mode == TMode::kExt4Ordered;
    // How far the metadata journal got past its last forced commit.
    const size_t journal_end =
        ext4 ? std::uniform_int_distribution<size_t>(commit_, log_.size())(random) : 0;
    const std::vector<bool> kept = Kept(random, journal_end);
    TImage image = start_;
    for (size_t i = 0; i < log_.size(); ++i)
      if (log_[i].Synced || kept[i]) Apply(image, log_[i]);
    if (ext4) ZeroLostAppends(image, random, journal_end);
    return image;
  }

  // Which unsynced changes the model keeps.
  std::vector<bool> Kept(std::mt19937_64& Random, size_t JournalEnd) const {
    std::vector<bool> kept(log_.size(), false);
    switch (cut_.Mode) {
      case TMode::kDropUnsynced:
        break;
      case TMode::kKeepPrefix:
        KeepPrefixes(kept, Random, [](const TOp&) { return 0L; });
        break;
      case TMode::kEachOwnPrefix:
        KeepPrefixes(kept, Random, [](const TOp& op) {
          return op.IsData() ? 2L * op.Node : 2L * op.SyncedWith() + 1;
        });
        break;
      case TMode::kNamesWithoutData:
        for (size_t i = 0; i < log_.size(); ++i) kept[i] = IsMetadata(log_[i]);
        break;
      case TMode::kExt4Ordered:
        KeepExt4(kept, Random, JournalEnd);
        break;
      case TMode::kKeepAllBut: {
        const std::set<int> lost = Lost();
        for (size_t i = 0; i < log_.size(); ++i)
          kept[i] = !log_[i].IsData() || !lost.count(log_[i].Node);
        break;
      }
    }
    return kept;
  }

  // Names and size cuts: what a metadata journal holds.
  static bool IsMetadata(const TOp& Op) { return !Op.IsData() || Op.Kind == TOp::kTruncate; }

  // Keeps of each stream's unsynced changes (Stream: its key, -1 for none)
  // a random prefix of its own.
  void KeepPrefixes(std::vector<bool>& Kept, std::mt19937_64& Random,
                    const std::function<long(const TOp&)>& Stream) const {
    std::map<long, size_t> unsynced, keep;
    for (const TOp& op : log_)
      if (!op.Synced && Stream(op) >= 0) ++unsynced[Stream(op)];
    for (const auto& [stream, n] : unsynced)
      keep[stream] = std::uniform_int_distribution<size_t>(0, n)(Random);
    for (size_t i = 0; i < log_.size(); ++i) {
      if (log_[i].Synced || Stream(log_[i]) < 0) continue;
      size_t& left = keep[Stream(log_[i])];
      if (left > 0) Kept[i] = true, --left;
    }
  }

  // The journal committed up to JournalEnd; each file's writes written back
  // as a prefix of their own; a rename over a file commits with the data of
  // the renamed file written before it.
  void KeepExt4(std::vector<bool>& Kept, std::mt19937_64& Random, size_t JournalEnd) const {
    for (size_t i = 0; i < JournalEnd; ++i) Kept[i] = IsMetadata(log_[i]);
    KeepPrefixes(Kept, Random,
                 [](const TOp& op) { return op.Kind == TOp::kWrite ? long{op.Node} : -1L; });
    for (size_t i = 0; i < log_.size(); ++i) {
      const TOp& rename = log_[i];
      if (rename.Kind != TOp::kRename || !rename.Over || !(rename.Synced || Kept[i])) continue;
      for (size_t j = 0; j < i; ++j)
        if (log_[j].Node == rename.Node && log_[j].Kind == TOp::kWrite) Kept[j] = true;
    }
  }

  // A file shorter than the size the journal committed for it: for some
  // files that size survives up to the end of the file's last block on
  // disk, the bytes not written back read as zeros.
  void ZeroLostAppends(TImage& Image, std::mt19937_64& Random, size_t JournalEnd) const {
    std::map<int, uint64_t> size;
    for (const auto& [id, n] : start_) size[id] = n.Data.size();
    for (size_t i = 0; i < log_.size(); ++i) {
      const TOp& op = log_[i];
      if (!op.IsData() || (!op.Synced && i >= JournalEnd)) continue;
      uint64_t& s = size[op.Node];
      s = op.Kind == TOp::kWrite      ? std::max<uint64_t>(s, op.At + op.Bytes.size())
          : op.Kind == TOp::kTruncate ? op.At
                                      : op.Bytes.size();
    }
    constexpr uint64_t kBlock = 4096;
    for (const auto& [id, committed] : size) {
      auto it = Image.find(id);
      if (it == Image.end() || it->second.Dir) continue;
      const uint64_t has = it->second.Data.size();
      const uint64_t grown = std::min(committed, (has + kBlock - 1) / kBlock * kBlock);
      if (has < grown && std::bernoulli_distribution(0.5)(Random))
        it->second.Data.resize(grown, '\0');
    }
  }

  // The files whose unsynced data kKeepAllBut loses: by any name they had.
  std::set<int> Lost() const {
    std::set<int> lost;
    const auto named = [&](const std::string& Name, int Id) {
      for (const std::string& l : cut_.Lose)
        if (Name.rfind(l, 0) == 0) lost.insert(Id);
    };
    for (const auto& [id, node] : start_)
      for (const auto& [name, entry] : node.Entries) named(name, entry);
    for (const TOp& op : log_) {
      if (op.Kind == TOp::kLink) named(op.Name, op.Node);
      if (op.Kind == TOp::kRename) named(op.ToName, op.Node);
    }
    return lost;
  }

  void Restore() {
    const TImage image = Durable();
    std::map<std::string, std::string> trusted;
    for (const std::string& t : trusted_)
      if (Exists(t)) trusted[t] = ReadAll(t);
    for (const auto& e : std::filesystem::directory_iterator(root_))
      std::filesystem::remove_all(e.path());
    std::set<int> made;
    Make(image, image.at(IdOf(root_)), root_, made);
    for (const auto& [path, data] : trusted) {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << data;
    }
  }
  void Make(const TImage& Image, const TNode& Folder, const std::string& Path,
            std::set<int>& Made) {
    for (const auto& [name, id] : Folder.Entries) {
      if (!Made.insert(id).second) continue;  // a second name of one node: not on a real disk
      const std::string p = Path + "/" + name;
      auto it = Image.find(id);
      const TNode empty;
      const TNode& n = it == Image.end() ? empty : it->second;
      const unsigned mode = modes_.count(id) ? modes_.at(id).second : (n.Dir ? 0755 : 0644);
      if (n.Dir) {
        ::mkdir(p.c_str(), mode);
        Make(Image, n, p, Made);
      } else {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << n.Data;
        out.close();
        ::chmod(p.c_str(), mode);
        auto t = times_.find(id);
        if (t != times_.end() && t->second.first == n.Data) {
          const timespec times[2] = {t->second.second, t->second.second};
          ::utimensat(AT_FDCWD, p.c_str(), times, 0);
        }
      }
    }
  }

  TCut cut_;
  int report_;
  std::string root_;
  std::set<std::string> trusted_;
  long calls_ = 0;
  int next_ = 0;
  std::map<TInode, int> live_;
  std::map<int, std::pair<bool, unsigned>> modes_;
  std::map<int, std::pair<std::string, timespec>>
      times_;  // data and time at start or sync  // folder?, permissions
  std::map<int, int64_t> born_;
  TImage start_;
  TImage live_image_;
  std::vector<TOp> log_;
  size_t commit_ = 0;  // the ext4 model's journal is committed up to here
  std::set<int64_t> children_;
  platform::Env* previous_;
};

// How a run under a power cut went.
struct TResult {
  bool Cut = false;   // the power went before the action ended
  long Calls = -1;    // the calls it made (up to the cut); -1 when it crashed
  int ExitCode = -1;  // of the child: 0 when the action ended
};

// Runs Action in a child process over a PowerCutEnv set by Cut, installed
// above whatever is DosEnv() now; the child's output goes to Log (dropped
// without one).
inline TResult Run(const TCut& Cut, const std::function<void()>& Action,
                   const std::string& Log = "") {
  TResult result;
  int fds[2];
  if (::pipe(fds) != 0) return result;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    int null = ::open("/dev/null", O_RDWR);
    int out = Log.empty() ? null : ::open(Log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(out, 1);
    ::dup2(out, 2);
    platform::Env* below = SetDosEnv(nullptr);
    SetDosEnv(below);
    durable::Forget();  // as a program that starts has noted nothing yet
    {
      PowerCutEnv env(Cut, below, fds[1]);
      Action();
      const long calls = env.Calls();
      [[maybe_unused]] ssize_t w = ::write(fds[1], &calls, sizeof calls);
    }
    std::fflush(nullptr);
    _exit(0);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return result;
  }
  long calls = -1;
  if (::read(fds[0], &calls, sizeof calls) == sizeof calls) result.Calls = calls;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  result.Cut = result.ExitCode == PowerCutEnv::kCutExit;
  return result;
}

// For each of Points: Reset puts the node back, Action runs with the power
// cut before that call (as Cut says, the point its seed), then once more to
// its end; Check says what is wrong afterwards (empty: nothing). The count of
// points with something wrong; Where tells the first of them.
inline int CutAtEach(const std::vector<long>& Points, TCut Cut, const std::function<void()>& Reset,
                     const std::function<void()>& Action, const std::function<std::string()>& Check,
                     std::string* Where) {
  int faulty = 0;
  for (long k : Points) {
    Reset();
    Cut.K = k;
    Cut.Seed = static_cast<uint64_t>(k);
    const TResult cut = Run(Cut, Action);
    Cut.K = 0;
    const TResult rest = Run(Cut, Action);
    std::string wrong = Check();
    if (!cut.Cut) wrong += " no cut;";
    if (rest.ExitCode != 0)
      wrong += " the run after it ended " + std::to_string(rest.ExitCode) + ";";
    if (wrong.empty()) continue;
    ++faulty;
    if (Where->size() < 3000)
      *Where += "\nK=" + std::to_string(k) + " (" + ModelName(Cut.Mode) + "):" + wrong;
  }
  return faulty;
}

// The calls to cut a run at under one model.
struct TPlan {
  TMode Mode;
  std::vector<long> Points;
};

// For a run of Calls calls: Wanted points spread over it with only the
// synced kept, Chance in each model that draws what else survives (a seed
// per point).
inline std::vector<TPlan> Plans(long Calls, long Wanted, long Chance) {
  std::vector<TPlan> plans;
  for (TMode mode : kModels)
    plans.push_back(
        {mode, killpoints::Sample(Calls, mode == TMode::kDropUnsynced ? Wanted : Chance)});
  return plans;
}

// The same, as the variable Setting asks: set, every model takes that many
// points (more than the run makes: every call); unset, Plain (Sanitized in a
// sanitized build) with only the synced kept and a tenth of it in each of
// the other models.
inline std::vector<TPlan> PlansFrom(const char* Setting, long Calls, int Plain, int Sanitized) {
  const long wanted = testutil::Setting(Setting, Plain, Sanitized);
  const char* asked = std::getenv(Setting);
  const bool every = asked != nullptr && std::atol(asked) > 0;
  return Plans(Calls, wanted, every ? wanted : std::max(1L, wanted / 10));
}

// How the points of one model came out.
struct TTally {
  TMode Mode;
  size_t Points = 0;
  int Faulty = 0;
};

// Prints the figures of an action, a line per model (action, calls, model,
// points, faulty), and gives the faulty points in all.
inline int PrintTable(const std::string& What, long Calls, const std::vector<TTally>& Rows) {
  int faulty = 0;
  for (const TTally& t : Rows) {
    std::printf("power cut | %s | %ld calls | %s | %zu points | %d faulty\n", What.c_str(), Calls,
                ModelName(t.Mode), t.Points, t.Faulty);
    faulty += t.Faulty;
  }
  return faulty;
}

}  // namespace powercut
