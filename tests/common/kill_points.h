// Kill points: a program run under ptrace and killed with SIGKILL just before
// its K-th system call, as a crash or a power cut would end it at that moment.
// The process group goes with it (an archiver it started too).
//
//   KillPoint r = RunKilledBefore({plx32, "PACK"}, dir, 0, "plxtoss.lck");
//   // r.Calls: how many it makes; r.MarkAt: the first that opened the lock
//   for (long k = r.MarkAt; k <= r.Calls; k += step) RunKilledBefore({plx32, "PACK"}, dir, k);
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/testutil.h"

namespace killpoints {

struct KillPoint {
  bool Killed = false;  // the kill came before the program ended
  long Calls = 0;       // system calls begun (with K = 0: all of them; 0 without ptrace)
  int ExitCode = -1;    // when it ended by itself
  long MarkAt = 0;      // the first call that opened a file whose name ends with the mark
};

// The file name an openat at the entry Info names, read from the program.
inline std::string OpenedName(pid_t Pid, const __ptrace_syscall_info& Info) {
  if (Info.entry.nr != SYS_openat) return {};
  char buf[4096];
  iovec local{buf, sizeof buf - 1};
  iovec remote{reinterpret_cast<void*>(Info.entry.args[1]), sizeof buf - 1};
  ssize_t got = process_vm_readv(Pid, &local, 1, &remote, 1, 0);
  if (got <= 0) return {};
  return std::string(buf, strnlen(buf, static_cast<size_t>(got)));
}

// Runs Argv (Argv[0] a path) in Dir with the current environment, its output
// appended to Log (dropped without one); with K > 0 it is killed at the entry
// of its K-th system call.
inline KillPoint RunKilledBefore(const std::vector<std::string>& Argv, const std::string& Dir,
                                 long K, const std::string& Mark = "",
                                 const std::string& Log = "") {
  KillPoint result;
  pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    setpgid(0, 0);
    int null = open("/dev/null", O_RDWR);
    int out = Log.empty() ? null : open(Log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(null, 0);
    dup2(out, 1);
    dup2(out, 2);
    if (chdir(Dir.c_str()) != 0) _exit(127);
    // The leak checker of a sanitized build cannot work under ptrace.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Without ptrace (a sandbox may forbid it) the run counts no call.
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    raise(SIGSTOP);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFSTOPPED(status)) return result;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  int deliver = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(deliver)) != 0) break;
    deliver = 0;
    if (waitpid(pid, &status, 0) < 0) break;
    if (WIFEXITED(status)) {
      result.ExitCode = WEXITSTATUS(status);
      return result;
    }
    if (WIFSIGNALED(status)) return result;
    if (!WIFSTOPPED(status)) continue;
    int sig = WSTOPSIG(status);
    if (sig == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info);
      if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
      ++result.Calls;
      if (!Mark.empty() && result.MarkAt == 0 && OpenedName(pid, info).ends_with(Mark))
        result.MarkAt = result.Calls;
      if (result.Calls == K) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        result.Killed = true;
        return result;
      }
    } else if (sig != SIGTRAP && sig != SIGSTOP) {
      deliver = sig;  // the program's own signals go on to it
    }
  }
  kill(-pid, SIGKILL);
  waitpid(pid, &status, 0);
  return result;
}

// The kill points to try among Calls system calls: every one when Wanted
// covers them all, else Wanted spread evenly from the first to the last.
inline std::vector<long> Sample(long Calls, long Wanted) {
  std::vector<long> points;
  if (Calls <= 0 || Wanted <= 0) return points;
  if (Wanted >= Calls) {
    for (long k = 1; k <= Calls; ++k) points.push_back(k);
    return points;
  }
  for (long i = 0; i < Wanted; ++i) {
    long k = 1 + (Wanted == 1 ? 0 : i * (Calls - 1) / (Wanted - 1));
    if (points.empty() || points.back() != k) points.push_back(k);
  }
  return points;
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
inline std::vector<long> SampleOfWork(long Whole, long Idle, const char* Setting) {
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
                      const std::function<KillPoint(long)>& Run,
                      const std::function<std::string()>& Check) {
  int bad = 0;
  for (long k : Points) {
    Reset();
    Run(k);
    const KillPoint rest = Run(0);
    std::string wrong = Check();
    if (rest.ExitCode != 0)
      wrong = " the run after it exits " + std::to_string(rest.ExitCode) + wrong;
    if (wrong.empty()) continue;
    ++bad;
    ADD_FAILURE() << "kill before call " << k << ":" << wrong;
  }
  return bad;
}

}  // namespace killpoints
