// Runs a program under ptrace and kills it with SIGKILL just before its K-th
// system call executes, so that a test can take a run down at every moment
// that touches a file (or a dense sample of them) and look at what the next
// run makes of it. Only the program's own process is counted; processes it
// starts (archivers) run untraced.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace killpoints {

struct Outcome {
  bool killed = false;  // SIGKILL came before the program ended
  long calls = 0;       // system calls entered (the one killed at included)
  int exit_code = -1;   // when it ended on its own
};

// Runs argv[0] (a path) in Cwd with its output dropped; KillAt 0 lets it run
// to its end, which counts its system calls.
inline Outcome RunKilledAt(const std::vector<std::string>& Argv, const std::string& Cwd,
                           long KillAt) {
  Outcome out;
  std::vector<char*> args;
  for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return out;
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(Cwd.c_str()) != 0) _exit(127);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);  // stopped at the exec
  if (!WIFSTOPPED(status)) return out;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  bool entering = true;
  int signal = 0;
  for (;;) {
    ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    signal = 0;
    if (waitpid(pid, &status, 0) < 0) break;
    if (WIFEXITED(status)) {
      out.exit_code = WEXITSTATUS(status);
      break;
    }
    if (WIFSIGNALED(status)) {
      out.killed = WTERMSIG(status) == SIGKILL;
      break;
    }
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
      continue;
    }
    if (entering && ++out.calls == KillAt) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      out.killed = true;
      break;
    }
    entering = !entering;
  }
  return out;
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
