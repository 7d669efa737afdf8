// Parts of the platform layer that do not depend on the operating system.
#include "platform/env.h"

#include <climits>
#include <string>

namespace platform {

File::~File() = default;
Env::~Env() = default;

LocalTime Env::LocalNow() {
  int64_t micros = NowMicros();
  LocalTime t = ToLocalTime(micros / 1000000);
  t.millisecond = static_cast<int>((micros / 1000) % 1000);
  return t;
}

namespace {

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// One part (name or extension) against its pattern part. A "?" that finds no
// character left matches nothing, so "????????" also takes shorter names.
bool MatchPart(std::string_view p, std::string_view n) {
  while (!p.empty()) {
    if (p[0] == '*') {
      p.remove_prefix(1);
      for (size_t k = 0; k <= n.size(); ++k) {
        if (MatchPart(p, n.substr(k))) return true;
      }
      return false;
    }
    if (n.empty()) {
      if (p[0] != '?') return false;
    } else if (p[0] == '?' || LowerAscii(p[0]) == LowerAscii(n[0])) {
      n.remove_prefix(1);
    } else {
      return false;
    }
    p.remove_prefix(1);
  }
  return n.empty();
}

// Splits at the last dot: (name, extension); no dot gives an empty extension.
std::pair<std::string_view, std::string_view> SplitExt(std::string_view s) {
  size_t dot = s.rfind('.');
  if (dot == std::string_view::npos) return {s, {}};
  return {s.substr(0, dot), s.substr(dot + 1)};
}

}  // namespace

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  if (name.empty()) return false;
  if (pattern == "*" || pattern == "*.*") return true;
  if (pattern.find('.') == std::string_view::npos) return MatchPart(pattern, name);
  auto [pn, pe] = SplitExt(pattern);
  auto [nn, ne] = SplitExt(name);
  return MatchPart(pn, nn) && MatchPart(pe, ne);
}

ProcessResult RunProcess(Env* env, const std::vector<std::string>& argv, std::string_view dir,
                         int64_t limit_micros, int64_t grace_micros,
                         const std::function<void()>& pump) {
  ProcessResult result;
  int64_t pid = 0;
  result.start_error = env->SpawnProcess(argv, dir, &pid);
  if (result.start_error != kDosOk) return result;
  // A short pause between looks keeps the wait from spinning a whole core.
  constexpr int64_t kPollMicros = 10000;
  const int64_t start = env->NowMicros();
  bool ended = false;
  while (env->PollProcess(pid, &ended, &result.exit_code) == kDosOk && !ended) {
    int64_t elapsed = env->NowMicros() - start;
    if (elapsed < 0 || elapsed >= limit_micros) break;
    if (pump) pump();
    env->SleepForMicroseconds(kPollMicros);
  }
  if (ended) return result;
  result.timed_out = true;
  env->SignalProcess(pid, /*kill=*/false);
  const int64_t term_at = env->NowMicros();
  while (env->PollProcess(pid, &ended, &result.exit_code) == kDosOk && !ended) {
    if (env->NowMicros() - term_at >= grace_micros) {
      env->SignalProcess(pid, /*kill=*/true);
      grace_micros = INT64_MAX;  // SIGKILL cannot be refused: wait for the end
    }
    env->SleepForMicroseconds(kPollMicros);
  }
  return result;
}

std::string OsVersionLine(const OsVersion& version) {
  std::string extra = version.extra.substr(0, 128);
  return "Operating System : " + version.name + " Version " + std::to_string(version.major) + "." +
         std::to_string(version.minor) + " Build " + std::to_string(version.build) + " " + extra;
}

DosError ReadFileToString(Env* env, std::string_view name, std::string* data) {
  data->clear();
  std::unique_ptr<File> file;
  DosError rc = env->OpenFile(name, OpenOptions{}, &file);
  if (rc != kDosOk) return rc;
  char buf[65536];
  for (;;) {
    size_t done = 0;
    rc = file->Read(buf, sizeof buf, &done);
    if (rc != kDosOk) return rc;
    if (done == 0) break;
    data->append(buf, done);
  }
  return file->Close();
}

namespace {

// A temporary beside a file is held locked at this byte by its writer from
// its creation until it is renamed over the file; clear of any byte that the
// users of the file itself lock.
constexpr uint64_t kTempHeldByte = uint64_t{1} << 61;
constexpr int kTempSlots = 100;

std::string TempName(const std::string& target, int slot) {
  return target + ".$" + std::to_string(slot);
}

// The open file is the one that `name` names now.
bool StillNamed(Env* env, File& file, const std::string& name) {
  DirEntry opened, named;
  return file.Stat(&opened) == kDosOk && env->StatExact(name, &named) == kDosOk &&
         opened.SameFileAs(named);
}

// Erases the temporary `name` when nobody holds it: a writer killed before
// its rename left it. Only the holder of its lock erases it, and only while
// the name is still this file's, so a writer's new temporary is never taken.
void TakeUpLeftover(Env* env, const std::string& name) {
  OpenOptions options;
  options.access = Access::kReadWrite;
  options.exact_name = true;
  std::unique_ptr<File> file;
  if (env->OpenFile(name, options, &file) != kDosOk) return;
  if (file->Lock(kTempHeldByte, 1) == kDosOk && StillNamed(env, *file, name)) env->RemoveFile(name);
}

// Creates the temporary `name` and takes its lock; nullptr when the name is
// taken (by another writer, or erased meanwhile as a leftover).
std::unique_ptr<File> CreateTemp(Env* env, const std::string& name, unsigned mode, DosError* rc) {
  OpenOptions options;
  options.access = Access::kWrite;
  options.disposition = Disposition::kCreateNew;
  options.mode = mode;
  options.exact_name = true;
  std::unique_ptr<File> file;
  *rc = env->OpenFile(name, options, &file);
  if (*rc != kDosOk) return nullptr;
  if (file->Lock(kTempHeldByte, 1) != kDosOk || !StillNamed(env, *file, name)) {
    *rc = kDosFileExists;
    return nullptr;
  }
  return file;
}

// Writes `data` into a new temporary beside `target` and renames it over
// `target`, holding the temporary locked until then.
DosError ReplaceThroughTemp(Env* env, const std::string& target, std::string_view data,
                            unsigned mode) {
  std::string temp;
  std::unique_ptr<File> file;
  DosError rc = kDosFileExists;
  for (int slot = 0; slot < kTempSlots && !file; ++slot) {
    temp = TempName(target, slot);
    TakeUpLeftover(env, temp);
    file = CreateTemp(env, temp, mode, &rc);
    if (!file && rc != kDosFileExists) return rc;
  }
  if (!file) return rc;
  rc = file->Write(data.data(), data.size());
  if (rc == kDosOk) rc = file->Sync();
  if (rc == kDosOk) rc = env->RenameFile(temp, target, /*replace=*/true);
  if (rc == kDosOk) rc = env->SyncDir(FolderOf(target));
  if (rc != kDosOk) env->RemoveFile(temp);
  DosError close_rc = file->Close();
  return rc != kDosOk ? rc : close_rc;
}

// Erases the leftovers that follow `target`'s free temporary names from
// `slot` on, up to the first name not in use.
void TakeUpLeftoversFrom(Env* env, const std::string& target, int slot) {
  DirEntry entry;
  for (; slot < kTempSlots; ++slot) {
    const std::string name = TempName(target, slot);
    if (env->StatExact(name, &entry) != kDosOk) return;
    TakeUpLeftover(env, name);
  }
}

}  // namespace

std::string FolderOf(std::string_view path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

DosError Env::SyncTogether(const std::vector<std::string>& files,
                           const std::vector<std::string>& folders) {
  DirEntry entry;
  for (const std::string& name : files)
    if (Stat(name, &entry) == kDosOk)
      if (DosError rc = SyncFile(this, name)) return rc;
  for (const std::string& name : folders)
    if (Stat(name, &entry) == kDosOk)
      if (DosError rc = SyncDir(name)) return rc;
  return kDosOk;
}

DosError SyncFile(Env* env, std::string_view name) {
  OpenOptions options;
  options.access = Access::kRead;
  std::unique_ptr<File> file;
  DosError rc = env->OpenFile(name, options, &file);
  if (rc == kDosOk) rc = file->Sync();
  if (rc == kDosOk) rc = file->Close();
  return rc;
}

DosError WriteFileAtomic(Env* env, std::string_view name, std::string_view data, unsigned mode) {
  std::string target;
  DosError rc = env->ResolveName(name, &target);
  if (rc != kDosOk && rc != kDosFileNotFound) return rc;
  if (target.empty()) return kDosFileNotFound;
  rc = ReplaceThroughTemp(env, target, data, mode);
  // Leftovers of writers killed before this one (older versions numbered
  // them one after another).
  if (rc == kDosOk) TakeUpLeftoversFrom(env, target, 1);
  return rc;
}

}  // namespace platform
