// Small helpers shared by the test suites: scratch folders, whole-file I/O and
// running an outside program (an archiver, crashmail) without a shell.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace testutil {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A scale for a slow test: the environment variable `name` when it is set to
// a positive number, else `plain`, or the smaller `sanitized` under ASan.
inline int Setting(const char* name, int plain, int sanitized) {
  const char* v = std::getenv(name);
  if (v != nullptr && std::atoi(v) > 0) return std::atoi(v);
  return kSanitized ? sanitized : plain;
}

// A fresh folder under $TMPDIR, removed with everything in it at the end of its scope.
// A node's folder lies alone in a folder that nobody but root may write, as
// a sysop's node below /var/spool: whatever a program writes beside the node
// instead of into it fails for an ordinary user.
class TempDir {
 public:
  enum Layout { kPlain, kNode };
  explicit TempDir(Layout layout = kPlain) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pellix-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    top_ = path_ = tmpl;
    if (layout == kNode) {
      path_ = top_ + "/node";
      if (mkdir(path_.c_str(), 0700) != 0 || chmod(top_.c_str(), 0500) != 0) path_.clear();
    }
  }
  ~TempDir() {
    std::error_code ec;
    if (top_.empty()) return;
    chmod(top_.c_str(), 0700);
    std::filesystem::remove_all(top_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string top_;
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How often Part occurs in Text, occurrences not overlapping.
inline size_t CountOf(const std::string& Text, const std::string& Part) {
  size_t n = 0;
  for (size_t at = Text.find(Part); !Part.empty() && at != std::string::npos;
       at = Text.find(Part, at + Part.size()))
    ++n;
  return n;
}

inline bool WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

// Whether a program can be found on PATH.
inline bool HaveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

struct RunResult {
  int exit_code = -1;  // -1 when the program could not be started or was killed
  std::string output;  // standard output and standard error together
  std::string errors;  // standard error alone, when RunOptions::split_stderr
};

struct RunOptions {
  std::string cwd;          // empty: the current folder
  int timeout_seconds = 0;  // 0: wait as long as it runs; else its process group is killed
  bool keep_stderr = true;  // standard error into the output, or dropped
  bool split_stderr = false;  // standard error into RunResult::errors instead
};

// Runs argv[0] (searched on PATH) in its own process group and collects what it
// prints. No shell is involved.
inline RunResult RunWith(const std::vector<std::string>& argv, const RunOptions& options) {
  RunResult result;
  std::string log =
      (std::filesystem::temp_directory_path() / ("pellix-run-" + std::to_string(getpid()) + ".log"))
          .string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string errors = log + ".err";
  if (options.split_stderr) {
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  } else if (options.keep_stderr) {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc == 0) {
    int status = 0;
    int waited_ms = 0;
    for (;;) {
      pid_t done = waitpid(pid, &status, options.timeout_seconds > 0 ? WNOHANG : 0);
      if (done == pid) break;
      if (done < 0 && errno != EINTR) break;
      if (done == 0) {
        if (waited_ms >= options.timeout_seconds * 1000) {
          kill(-pid, SIGKILL);  // the program and every process it started
          waitpid(pid, &status, 0);
          status = -1;
          break;
        }
        usleep(20000);
        waited_ms += 20;
      }
    }
    if (status != -1 && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (options.timeout_seconds > 0) kill(-pid, SIGKILL);  // helpers it left behind
  }
  result.output = ReadFile(log);
  std::remove(log.c_str());
  if (options.split_stderr) {
    result.errors = ReadFile(errors);
    std::remove(errors.c_str());
  }
  return result;
}

inline RunResult Run(const std::vector<std::string>& argv, const std::string& cwd = "") {
  return RunWith(argv, RunOptions{cwd});
}

}  // namespace testutil
