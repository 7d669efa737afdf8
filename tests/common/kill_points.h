// Kill points: a program run under ptrace and killed with SIGKILL just before
// its K-th system call, as a crash or a power cut would end it at that moment.
// The process group goes with it (an archiver it started too).
//
//   KillPoint r = RunKilledBefore({plx32, "PACK"}, dir, 0, "plxtoss.lck");
//   // r.Calls: how many it makes; r.MarkAt: the first that opened the lock
//   for (long k = r.MarkAt; k <= r.Calls; k += step) RunKilledBefore({plx32, "PACK"}, dir, k);
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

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

// Runs Argv (Argv[0] a path) in Dir with the current environment, output
// dropped; with K > 0 it is killed at the entry of its K-th system call.
inline KillPoint RunKilledBefore(const std::vector<std::string>& Argv, const std::string& Dir,
                                 long K, const std::string& Mark = "") {
  KillPoint result;
  pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    setpgid(0, 0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(Dir.c_str()) != 0) _exit(127);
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

}  // namespace killpoints
