// binkd as the real mailer in the tests: a free port on 127.0.0.1, a
// configuration for one node, and a daemon whose process is killed when its
// guard goes, whatever became of the test.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/env.h"
#include "tests/common/testutil.h"

namespace binkdtest {

inline constexpr char kBinkd[] = "/usr/sbin/binkd";
inline constexpr int64_t kSecond = 1000000;

inline platform::Env* env() {
  return platform::Env::Default();
}

// A port of 127.0.0.1 that nothing listens on now.
inline int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

inline bool Listening(int Port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(Port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// Waits up to Seconds until something listens on Port.
inline bool WaitListening(int Port, int Seconds) {
  int64_t deadline = env()->NowMicros() + Seconds * kSecond;
  while (!Listening(Port) && env()->NowMicros() < deadline) env()->SleepForMicroseconds(50000);
  return Listening(Port);
}

// A binkd started by the test.
class Binkd {
 public:
  explicit Binkd(const std::vector<std::string>& Argv) {
    EXPECT_EQ(env()->SpawnProcess(Argv, "", &pid_), platform::kDosOk) << Argv[0];
  }
  // Asked to end first, so that a session still closing removes its busy
  // files from the outbound; killed when it does not end within 10 s.
  ~Binkd() {
    if (pid_ == 0 || ended_) return;
    env()->SignalProcess(pid_, /*kill=*/false);
    Wait(10'000'000);
    if (ended_) return;
    env()->SignalProcess(pid_, /*kill=*/true);
    int code = 0;
    while (env()->PollProcess(pid_, &ended_, &code) == platform::kDosOk && !ended_)
      env()->SleepForMicroseconds(10000);
  }
  Binkd(const Binkd&) = delete;
  Binkd& operator=(const Binkd&) = delete;

  // Waits up to Micros for the end; its exit code, or -1 when it still runs.
  int Wait(int64_t Micros) {
    int code = -1;
    int64_t end = env()->NowMicros() + Micros;
    while (env()->PollProcess(pid_, &ended_, &code) == platform::kDosOk && !ended_ &&
           env()->NowMicros() < end)
      env()->SleepForMicroseconds(50000);
    return ended_ ? code : -1;
  }

 private:
  int64_t pid_ = 0;
  bool ended_ = false;
};

// One node binkd knows: its address and where to call it ("-" never).
struct Peer {
  std::string Addr;
  std::string Host;
};

// A binkd configuration in Dir (Name.cfg, with its log and pid file): own
// address, listening port, outbound (zone 2), inbound, and the nodes it
// knows, all with the session password "sessionpw".
inline std::string BinkdConfig(const std::string& Dir, const std::string& Name,
                               const std::string& Outbound, const std::string& Inbound,
                               const std::string& Own, int Port, const std::vector<Peer>& Peers) {
  std::string out = Outbound;
  if (out.back() == '/') out.pop_back();
  std::filesystem::create_directories(Dir + "/" + Name + ".tmp");
  std::filesystem::create_directories(Inbound);
  std::string cfg = Dir + "/" + Name + ".cfg";
  std::string text = "domain fidonet " + out + " 2\n" + "address " + Own + "@fidonet\n" +
                     "sysname \"Pellix test\"\nsysop \"Test\"\n" +
                     "location \"Loopback\"\nnodeinfo 115200,TCP,BINKP\n" + "iport " +
                     std::to_string(Port) + "\n" + "inbound " + Inbound + "\n" +
                     "inbound-nonsecure " + Inbound + "\n" + "temp-inbound " + Dir + "/" + Name +
                     ".tmp\n" + "log " + Dir + "/" + Name + ".log\nloglevel 6\n" + "pid-file " +
                     Dir + "/" + Name + ".pid\n" + "call-delay 1\nrescan-delay 1\n";
  for (const Peer& p : Peers) text += "node " + p.Addr + "@fidonet " + p.Host + " sessionpw\n";
  testutil::WriteFile(cfg, text);
  return cfg;
}

// Polls every node Cfg has mail for and waits for the end, at most 60
// seconds; binkd's exit code (-1 when it had to be stopped).
inline int Poll(const std::string& Cfg) {
  Binkd client({kBinkd, "-p", "-q", Cfg});
  return client.Wait(60 * kSecond);
}

}  // namespace binkdtest
