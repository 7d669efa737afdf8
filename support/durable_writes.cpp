#include "support/durable_writes.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace durable {
namespace {

using platform::DosError;
using platform::kDosOk;

// Names in the order they were first noted, the order in which a platform
// that cannot sync them together syncs them one by one.
class TNames {
 public:
  void insert(const std::string& Name) {
    if (has_.insert(Name).second) order_.push_back(Name);
  }
  size_t erase(const std::string& Name) {
    if (has_.erase(Name) == 0) return 0;
    order_.erase(std::find(order_.begin(), order_.end(), Name));
    return 1;
  }
  size_t count(const std::string& Name) const { return has_.count(Name); }
  void clear() {
    has_.clear();
    order_.clear();
  }
  size_t size() const { return order_.size(); }
  std::vector<std::string>::const_iterator begin() const { return order_.begin(); }
  std::vector<std::string>::const_iterator end() const { return order_.end(); }

 private:
  std::set<std::string> has_;
  std::vector<std::string> order_;
};

struct TNoted {
  TNames Files;
  TNames Folders;
  std::set<std::string> Journals;  // paths that are journals, written or not
  TNames JournalsWritten;
};

TNoted& Noted() {
  static TNoted noted;
  return noted;
}

// Counts the sync points: a file kept open across one is noted again by its
// next write.
uint64_t& SyncRound() {
  static uint64_t round = 0;
  return round;
}

void NoteFile(const std::string& Path) {
  TNoted& n = Noted();
  (n.Journals.count(Path) ? n.JournalsWritten : n.Files).insert(Path);
}

void NoteFolderOf(std::string_view Path) {
  Noted().Folders.insert(platform::FolderOf(Path));
}

// Drops a name that is gone from the files to sync; the files under a
// renamed name are synced under the new one.
void Rename(const std::string& From, const std::string& To) {
  TNoted& n = Noted();
  bool journal = n.Journals.erase(From) > 0;
  if (journal) n.Journals.insert(To);
  n.Files.erase(From);
  n.JournalsWritten.erase(From);
  NoteFile(To);
}

class TTrackedFile : public platform::FileWrapper {
 public:
  explicit TTrackedFile(std::unique_ptr<platform::File> Target) : FileWrapper(std::move(Target)) {}
  DosError Write(const void* buf, size_t n) override {
    Note();
    return FileWrapper::Write(buf, n);
  }
  DosError Truncate() override {
    Note();
    return FileWrapper::Truncate();
  }

 private:
  void Note() {
    if (noted_ == SyncRound()) return;
    NoteFile(Name());
    noted_ = SyncRound();
  }
  uint64_t noted_ = UINT64_MAX;
};

// Passes every call on to the platform below, noting what changes.
class TTrackingEnv : public platform::EnvWrapper {
 public:
  TTrackingEnv() : EnvWrapper(platform::Env::Default()) {}
  platform::Env* Retarget(platform::Env* Target) {
    platform::Env* old = target();
    set_target(Target ? Target : platform::Env::Default());
    return old;
  }

  DosError OpenFile(std::string_view name, const platform::OpenOptions& options,
                    std::unique_ptr<platform::File>* result) override {
    DosError rc = target()->OpenFile(name, options, result);
    if (rc != kDosOk || options.access == platform::Access::kRead || !options.durable) return rc;
    // A file this open may have made: its folder changed.
    if (options.disposition != platform::Disposition::kOpenExisting)
      NoteFolderOf((*result)->Name());
    if (options.disposition == platform::Disposition::kCreateAlways) NoteFile((*result)->Name());
    *result = std::make_unique<TTrackedFile>(std::move(*result));
    return rc;
  }
  DosError RemoveFile(std::string_view name) override {
    std::string actual;
    target()->ResolveName(name, &actual);
    DosError rc = target()->RemoveFile(name);
    if (rc == kDosOk) {
      Noted().Files.erase(actual);
      Noted().JournalsWritten.erase(actual);
      NoteFolderOf(actual);
    }
    return rc;
  }
  DosError RenameFile(std::string_view from, std::string_view to, bool replace) override {
    std::string source, renamed;
    target()->ResolveName(from, &source);
    DosError rc = target()->RenameFile(from, to, replace);
    if (rc != kDosOk) return rc;
    if (target()->ResolveName(to, &renamed) != kDosOk) renamed = std::string(to);
    platform::DirEntry entry;
    // A file renamed is synced under its new name (its inode changed); a
    // folder's own entries are its business.
    if (target()->Stat(renamed, &entry) == kDosOk && !entry.is_dir()) Rename(source, renamed);
    NoteFolderOf(source);
    NoteFolderOf(renamed);
    return rc;
  }
  DosError CreateDir(std::string_view name) override {
    DosError rc = target()->CreateDir(name);
    if (rc == kDosOk) NoteFolderOf(name);
    return rc;
  }
  DosError RemoveDir(std::string_view name) override {
    DosError rc = target()->RemoveDir(name);
    if (rc == kDosOk) NoteFolderOf(name);
    return rc;
  }
  // A sync changes nothing to note.
  DosError SyncTogether(const std::vector<std::string>& files,
                        const std::vector<std::string>& folders) override {
    return target()->SyncTogether(files, folders);
  }
};

TTrackingEnv& Tracker() {
  static TTrackingEnv tracker;
  return tracker;
}

// Syncs Names together (they need not wait for one another); the synced
// ones leave the set.
DosError SyncEach(TNames& Names, bool Folders) {
  if (Names.size() == 0) return kDosOk;
  const std::vector<std::string> names(Names.begin(), Names.end());
  const DosError rc = Folders ? Tracker().target()->SyncTogether({}, names)
                              : Tracker().target()->SyncTogether(names, {});
  if (rc == kDosOk) Names.clear();
  return rc;
}

// The appends that wait for the end of the open append groups.
struct TWaiting {
  int Groups = 0;
  std::vector<TAppend> Appends;
};

TWaiting& Waiting() {
  static TWaiting waiting;
  return waiting;
}

// A barrier: makes Files durable, waiting for them together. What they hold
// now needs no sync at the sync point: they are noted again only when
// written after it.
DosError Barrier(const std::vector<platform::File*>& Files) {
  std::set<std::string> names;
  for (platform::File* f : Files) names.insert(f->Name());
  const DosError rc = Tracker().target()->SyncTogether({names.begin(), names.end()}, {});
  if (rc == kDosOk && !names.empty()) {
    ++SyncRound();
    for (const std::string& name : names) Noted().Files.erase(name);
  }
  return rc;
}

// Writes the appends step by step, each step of all of them before one
// barrier for the files it wrote; an append whose write or sync failed goes
// no further. Tells each its outcome; false when one was not written whole.
bool WriteInOrder(std::vector<TAppend>& Appends) {
  std::vector<char> whole(Appends.size(), 1);
  size_t steps = 0;
  for (const TAppend& a : Appends) steps = std::max(steps, a.Steps.size());
  for (size_t k = 0; k < steps; ++k) {
    std::vector<platform::File*> files;
    std::vector<size_t> owners;  // the appends whose files they are
    for (size_t i = 0; i < Appends.size(); ++i) {
      const std::vector<TAppendStep>& own = Appends[i].Steps;
      if (!whole[i] || k >= own.size()) continue;
      if (!own[k].Write()) {
        whole[i] = 0;
        continue;
      }
      if (k + 1 == own.size()) continue;  // the last step waits for the sync point
      for (platform::File* f : own[k].Files) {
        if (f == nullptr) continue;
        files.push_back(f);
        owners.push_back(i);
      }
    }
    if (Barrier(files) != kDosOk)
      for (size_t i : owners) whole[i] = 0;
  }
  bool all = true;
  for (size_t i = 0; i < Appends.size(); ++i) {
    if (Appends[i].Done) Appends[i].Done(whole[i] != 0);
    all = all && whole[i];
  }
  return all;
}

}  // namespace

platform::Env* TrackingEnv() {
  return &Tracker();
}

platform::Env* SetTarget(platform::Env* Target) {
  return Tracker().Retarget(Target == &Tracker() ? nullptr : Target);
}

void NoteJournal(std::string_view Path) {
  TNoted& n = Noted();
  std::string path(Path);
  n.Journals.insert(path);
  if (n.Files.erase(path)) n.JournalsWritten.insert(path);
}

void NoteWritten(std::string_view Path) {
  NoteFile(std::string(Path));
  NoteFolderOf(Path);
}

platform::DosError SyncWritten() {
  TNoted& n = Noted();
  ++SyncRound();
  if (DosError rc = SyncEach(n.Files, false)) return rc;
  if (DosError rc = SyncEach(n.Folders, true)) return rc;
  if (DosError rc = SyncEach(n.JournalsWritten, false)) return rc;
  return SyncEach(n.Folders, true);
}

platform::DosError SyncJournal(std::string_view Path) {
  TNoted& n = Noted();
  ++SyncRound();
  const std::string path(Path), folder = platform::FolderOf(Path);
  platform::Env* env = Tracker().target();
  if (n.JournalsWritten.count(path)) {
    if (DosError rc = platform::SyncFile(env, path)) return rc;
    n.JournalsWritten.erase(path);
  }
  if (n.Folders.count(folder)) {
    if (DosError rc = env->SyncDir(folder)) return rc;
    n.Folders.erase(folder);
  }
  return kDosOk;
}

bool AppendInOrder(std::initializer_list<TAppendStep> Steps) {
  std::vector<TAppend> one{{Steps, nullptr}};
  return WriteInOrder(one);
}

void Append(TAppend A) {
  if (Waiting().Groups > 0) {
    Waiting().Appends.push_back(std::move(A));
    return;
  }
  std::vector<TAppend> one;
  one.push_back(std::move(A));
  WriteInOrder(one);
}

TAppendGroup::TAppendGroup() {
  ++Waiting().Groups;
}

TAppendGroup::~TAppendGroup() {
  End();
}

bool TAppendGroup::End() {
  if (!open_) return true;
  open_ = false;
  if (--Waiting().Groups > 0) return true;
  std::vector<TAppend> appends = std::move(Waiting().Appends);
  Waiting().Appends.clear();
  return WriteInOrder(appends);
}

void Forget() {
  TNoted& n = Noted();
  ++SyncRound();
  n.Files.clear();
  n.Folders.clear();
  n.JournalsWritten.clear();
}

}  // namespace durable
