// Kill points: a program run under ptrace and killed with SIGKILL just before
// its K-th system call, as a crash at that moment would leave it. Counting
// every call of a whole run gives the number of kill points an action has; a
// test then kills it at each one (or a dense sample), runs it again to the
// end and checks what the files hold.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/testutil.h"

namespace syscallkill {

struct Outcome {
  bool killed = false;  // killed before the K-th call; otherwise it ran to its end
  int exit_code = -1;   // when it ended by itself
  long calls = 0;       // system calls it began
};

// Runs argv[0] (a path) with argv in Dir, its output sent to Log, and kills
// it before its system call number KillAt (0: never).
inline Outcome Run(const std::vector<std::string>& Argv, const std::string& Dir,
                   const std::string& Log, long KillAt) {
  Outcome out;
  pid_t pid = fork();
  if (pid < 0) return out;
  if (pid == 0) {
    int fd = open(Log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    if (chdir(Dir.c_str()) != 0) _exit(127);
    std::vector<char*> args;
    for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);  // the stop before exec
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC);
  int signal = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, signal) != 0) break;
    signal = 0;
    if (waitpid(pid, &status, 0) != pid) break;
    if (WIFEXITED(status)) {
      out.exit_code = WEXITSTATUS(status);
      return out;
    }
    if (WIFSIGNALED(status)) return out;
    if (!WIFSTOPPED(status)) continue;
    const int stop = WSTOPSIG(status);
    if (stop == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info);
      if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
      if (++out.calls == KillAt) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        out.killed = true;
        return out;
      }
    } else if (stop != SIGTRAP) {
      signal = stop;  // a signal of its own goes on to it
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return out;
}

// The kill points to try from call From to call Total: every one when
// Sample is 0 or not below their count, else Sample of them spread evenly,
// the last call included.
inline std::vector<long> Points(long From, long Total, long Sample) {
  std::vector<long> points;
  const long span = Total - From + 1;
  if (Sample <= 0 || Sample >= span) {
    for (long k = From; k <= Total; ++k) points.push_back(k);
    return points;
  }
  for (long i = 1; i <= Sample; ++i) points.push_back(From - 1 + i * span / Sample);
  return points;
}

// The points of an action whose whole run makes Whole calls and whose run
// with nothing to do makes Idle (the calls of start and end alone): the
// sample of the environment variable Setting (40 by default, 12 under the
// sanitizers; one above the count takes every call) lies where the work can
// be, from as many calls before Idle as the work adds up to the end; with
// PELLIX_KILL_ALL_CALLS set it spans the whole run.
inline std::vector<long> Sample(long Whole, long Idle, const char* Setting) {
  const long from = std::getenv("PELLIX_KILL_ALL_CALLS") ? 1 : std::max(1L, Idle - (Whole - Idle));
  const char* v = std::getenv(Setting);
  const long plain = testutil::kSanitized ? 12 : 40;
  return Points(from, Whole, v != nullptr && std::atol(v) > 0 ? std::atol(v) : plain);
}

// Copies the tree of a folder over another one, which is emptied first.
inline void Restore(const std::string& From, const std::string& To) {
  for (const auto& e : std::filesystem::directory_iterator(To)) std::filesystem::remove_all(e);
  std::filesystem::copy(From, To, std::filesystem::copy_options::recursive);
}

// For each point: Reset puts the files back, the action (Run with the point)
// is killed there, then run again to its end; Check says what is wrong with
// the files afterwards (empty: nothing). Each point with something wrong is a
// test failure; their count. A run may make a few calls fewer than counted:
// it then ends before the last points, which are checked all the same.
inline int KillAtEach(const std::vector<long>& Points, const std::function<void()>& Reset,
                      const std::function<Outcome(long)>& Run,
                      const std::function<std::string()>& Check) {
  int bad = 0;
  for (long k : Points) {
    Reset();
    Run(k);
    const Outcome rest = Run(0);
    std::string wrong = Check();
    if (rest.exit_code != 0)
      wrong = " the run after it exits " + std::to_string(rest.exit_code) + wrong;
    if (wrong.empty()) continue;
    ++bad;
    ADD_FAILURE() << "kill before call " << k << ":" << wrong;
  }
  return bad;
}

}  // namespace syscallkill
