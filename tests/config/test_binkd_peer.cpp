// binkd as the real mailer: node A packs a packet for its link B into
// ArcMail and lists it in B's flow file; A's binkd sends it to B's binkd on
// 127.0.0.1; B's inbound then holds the archive, which unpacks to the same
// packet.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "config/archivers.h"
#include "config/links.h"
#include "platform/env.h"
#include "tests/common/testutil.h"
#include "tests/config/outtest.h"

namespace {

using outtest::Echo;
using outtest::Node;
namespace fs = std::filesystem;

constexpr int64_t kSecond = 1000000;
constexpr TNetAddr kB{2, 240, 2, 0};

platform::Env* env() {
  return platform::Env::Default();
}

// A port of 127.0.0.1 that nothing listens on now.
int FreePort() {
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

bool Listening(int Port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(Port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// A binkd started by the test; its process group is killed when the guard
// goes, whatever became of the test.
class Binkd {
 public:
  Binkd(const std::vector<std::string>& Argv) {
    EXPECT_EQ(env()->SpawnProcess(Argv, "", &pid_), platform::kDosOk) << Argv[0];
  }
  ~Binkd() {
    if (pid_ == 0 || ended_) return;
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

// A binkd configuration: own address, listening port, directories, log, and
// the one node it knows (Host "-" when it never calls it).
std::string BinkdConfig(const std::string& Dir, const std::string& Outbound, const std::string& Own,
                        int Port, const std::string& Peer, const std::string& Host) {
  std::string out = Outbound;
  if (out.back() == '/') out.pop_back();
  fs::create_directories(Dir + "/in");
  fs::create_directories(Dir + "/tmp");
  std::string cfg = Dir + "/binkd.cfg";
  testutil::WriteFile(cfg, "domain fidonet " + out + " 2\n" +                          //
                               "address " + Own + "@fidonet\n" +                       //
                               "sysname \"Pellix test\"\nsysop \"Test\"\n" +           //
                               "location \"Loopback\"\nnodeinfo 115200,TCP,BINKP\n" +  //
                               "iport " + std::to_string(Port) + "\n" +                //
                               "inbound " + Dir + "/in\n" +                            //
                               "inbound-nonsecure " + Dir + "/in\n" +                  //
                               "temp-inbound " + Dir + "/tmp\n" +                      //
                               "log " + Dir + "/binkd.log\nloglevel 6\n" +             //
                               "pid-file " + Dir + "/binkd.pid\n" +                    //
                               "call-delay 1\nrescan-delay 1\n" +                      //
                               "node " + Peer + "@fidonet " + Host + " sessionpw\n");
  return cfg;
}

TEST(BinkdPeerTest, ArcMailReachesTheOtherNodeAndUnpacksToTheSamePacket) {
  if (!fs::exists("/usr/sbin/binkd")) GTEST_SKIP() << "binkd is not installed";
  Node a("[MAILER]\nMailer=BINKLEY\n", "[2:240/2]\nSysop=Node B\nPacker=Z\nPktPwd=pkt\n");
  ASSERT_EQ(a.cfg->Status, csOk);
  testutil::TempDir b;
  fs::create_directories(b.path() + "/out");

  // A gets a message for its link B: into B's packet, packed, listed.
  TLinkRec* link = a.Link(kB);
  ASSERT_NE(link, nullptr);
  auto msg = Echo("Hello node B", 3000);
  link->OpenPacket(msg.get(), TNetAddr{});
  link->ClosePacket();
  std::string packet = testutil::ReadFile(link->PktName);
  ASSERT_GT(packet.size(), 3000u);
  link->PktList = new TStringCollection(10, 10);
  link->PktList->InsertStr(link->PktName);
  std::string dir;
  link->OutboundDir(a.cfg->OutboundStyle(), a.cfg->Outbound, dir);
  link->PackArcMail(dir);
  ASSERT_EQ(link->PktList, nullptr);
  std::vector<std::string> archives;
  for (const auto& e : fs::directory_iterator(a.Out()))
    if (e.path().extension() != ".flo") archives.push_back(e.path().filename().string());
  ASSERT_EQ(archives.size(), 1u);
  ASSERT_EQ(a.dir.Read("out/00f00002.flo"), "#" + a.Out(archives[0]) + "\n");

  int portA = FreePort(), portB = FreePort();
  ASSERT_NE(portA, portB);
  std::string cfgB = BinkdConfig(b.path(), b.path() + "/out", "2:240/2", portB, "2:240/1", "-");
  std::string cfgA = BinkdConfig(a.dir.Path("binkd"), a.Out(), "2:240/1", portA, "2:240/2",
                                 "127.0.0.1:" + std::to_string(portB));
  Binkd server({"/usr/sbin/binkd", "-s", "-q", cfgB});
  int64_t deadline = env()->NowMicros() + 20 * kSecond;
  while (!Listening(portB) && env()->NowMicros() < deadline) env()->SleepForMicroseconds(50000);
  ASSERT_TRUE(Listening(portB)) << testutil::ReadFile(b.path() + "/binkd.log");
  // A calls B, sends what its outbound holds for B, and ends.
  Binkd client({"/usr/sbin/binkd", "-p", "-q", cfgA});
  EXPECT_EQ(client.Wait(40 * kSecond), 0) << testutil::ReadFile(a.dir.Path("binkd/binkd.log"));

  std::string received = b.path() + "/in/" + archives[0];
  ASSERT_TRUE(fs::exists(received)) << testutil::ReadFile(b.path() + "/binkd.log");
  // binkd truncated the sent archive, as the "#" line asked.
  EXPECT_EQ(fs::file_size(a.Out(archives[0])), 0u);
  ASSERT_EQ(UnpackArchive(received, b.path() + "/tmp/"), 0);
  std::string unpacked = b.path() + "/tmp/" + fs::path(link->PktName).filename().string();
  EXPECT_TRUE(testutil::ReadFile(unpacked) == packet);
}

}  // namespace
