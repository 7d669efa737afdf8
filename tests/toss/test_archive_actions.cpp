// UNZIP, ZIP and CLEAN on a node with a BinkleyTerm-style outbound, with the
// real archivers.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/archivers.h"
#include "config/exit_codes.h"
#include "tests/toss/tossnode.h"
#include "toss/actions.h"

namespace {

using tossnode::A;
using tossnode::Node;
namespace fs = std::filesystem;

constexpr TNetAddr kPoint{2, 240, 4, 7};
constexpr TNetAddr kNotLink{2, 240, 2, 9};

// Free space as the test says.
class FreeSpaceEnv : public platform::EnvWrapper {
 public:
  explicit FreeSpaceEnv(uint64_t Bytes) : EnvWrapper(platform::Env::Default()), bytes_(Bytes) {
    previous_ = SetDosEnv(this);
  }
  ~FreeSpaceEnv() override { SetDosEnv(previous_); }
  platform::DosError GetFreeSpace(std::string_view, uint64_t* Bytes) override {
    *Bytes = bytes_;
    return platform::kDosOk;
  }

 private:
  uint64_t bytes_;
  platform::Env* previous_;
};

class ArchiveActions : public ::testing::Test {
 protected:
  void SetUp() override {
    node.IniExtra = "[MAILER]\nMailer=BINKLEY\n";
    node.Links = {{tossnode::kUplink, "", "Packer=Z\n"},
                  {tossnode::kDown3, "", ""},
                  {kPoint, "", "Packer=L\n"}};
    // The bad area alone: a node without any area is told so at every start.
    node.Areas.resize(1);
    node.Save();
    fs::create_directories(node.Path("work/pkts"));
  }
  TTossActions& Toss() {
    if (!toss) {
      toss = std::make_unique<TTossActions>(0);
      EXPECT_EQ(toss->Status, csOk);
    }
    return *toss;
  }
  // A packet from Orig to Dest holding one netmail, in Dir.
  std::string Packet(const std::string& Dir, const TNetAddr& Orig, const TNetAddr& Dest,
                     const std::string& Subject) {
    auto m = tossnode::Netmail(Subject, Orig, Dest);
    return tossnode::WritePacket(node.Dir(Dir), Orig, Dest, "", {m.get()});
  }
  // Runs an archiver in work/pkts, so that members have no path.
  void Archive(std::vector<std::string> Argv) {
    testutil::RunResult r = testutil::RunWith(Argv, {node.Path("work/pkts"), 60, true});
    ASSERT_EQ(r.exit_code, 0) << r.output;
  }
  std::vector<std::string> Pkts(const std::string& Dir) {
    std::vector<std::string> out;
    for (const std::string& f : node.Files(Dir))
      if (f.size() > 4 && f.substr(f.size() - 4) == ".pkt") out.push_back(f);
    return out;
  }

  Node node;
  cfgtest::ReportSink sink;
  std::unique_ptr<TTossActions> toss;
};

// ZIP, ARJ and LHA archives unpack into the temporary inbound; a damaged
// archive stays under the name ERR; other files are not touched.
TEST_F(ArchiveActions, UnzipUnpacksEveryKindAndKeepsTheDamagedOne) {
  struct {
    const char* Archive;
    std::vector<std::string> Argv;
  } kinds[] = {{"0000fff0.mo0", {"zip", "-q", "../../in/0000fff0.mo0"}},
               {"0000fff1.tu1", {"arj", "a", "-y", "../../in/0000fff1.tu1"}},
               {"0000fff2.we2", {"lha", "aq", "../../in/0000fff2.we2"}}};
  std::vector<std::string> expected;
  for (auto& k : kinds) {
    std::string pkt = Packet("work/pkts", tossnode::kUplink, tossnode::kOwn, k.Archive);
    expected.push_back(fs::path(pkt).filename().string());
    k.Argv.push_back(fs::path(pkt).filename().string());
    Archive(k.Argv);
  }
  std::string good = testutil::ReadFile(node.Path("in/0000fff0.mo0"));
  std::string bad = good;
  for (size_t i = bad.size() / 4; i < bad.size() / 4 + 8; ++i) bad[i] = static_cast<char>(~bad[i]);
  node.Write("in/0000fff3.th0", bad);
  node.Write("in/readme.txt", "not mail");

  Toss().DoUnzip();
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Pkts("tmpin"), expected);
  EXPECT_EQ(node.Files("in"), (std::vector<std::string>{"0000fff3.err", "readme.txt"}));
  EXPECT_TRUE(testutil::ReadFile(node.Path("in/0000fff3.err")) == bad);
  EXPECT_TRUE(
      sink.Has("Archive could not be unpacked, renamed to " + node.Dir("in") + "0000fff3.err"));
  EXPECT_TRUE(sink.Has("ArcMail archives unpacked: 3"));
}

// A damaged archive never replaces a file: ER0 after ERR; with every name
// taken it stays as it is, reported.
TEST_F(ArchiveActions, DamagedArchiveTakesTheNextFreeErrorName) {
  node.Write("in/0000fff3.th0", "PK\x03\x04 damaged");
  node.Write("in/0000fff3.err", "older");
  Toss().DoUnzip();
  EXPECT_TRUE(node.Exists("in/0000fff3.er0"));
  EXPECT_EQ(node.Read("in/0000fff3.err"), "older");

  for (char c = '0'; c <= '9'; ++c) node.Write("in/0000fff4.er" + std::string(1, c), "older");
  node.Write("in/0000fff4.err", "older");
  node.Write("in/0000fff4.fr0", "PK\x03\x04 damaged");
  Toss().DoUnzip();
  EXPECT_EQ(node.Read("in/0000fff4.fr0"), "PK\x03\x04 damaged");
  EXPECT_TRUE(sink.HasContaining(
      "every name to keep it under is taken, left as it is: " + node.Dir("in") + "0000fff4.fr0"));
}

// Only packets leave an archive; anything else (another kind of file, a
// member in a folder) is reported, and the archive is kept.
TEST_F(ArchiveActions, UnzipMovesOnlyPacketsOut) {
  std::string pkt = Packet("work/pkts", tossnode::kUplink, tossnode::kOwn, "good");
  fs::create_directories(node.Path("work/pkts/sub"));
  node.Write("work/pkts/evil.sh", "#!/bin/sh\n");
  node.Write("work/pkts/sub/hidden.pkt", "x");
  Archive(
      {"zip", "-qr", "../../in/0000fff0.sa0", fs::path(pkt).filename().string(), "evil.sh", "sub"});
  Toss().DoUnzip();
  EXPECT_EQ(Pkts("tmpin"), std::vector<std::string>{fs::path(pkt).filename().string()});
  EXPECT_EQ(node.Files("tmpin").size(), 1u);
  EXPECT_FALSE(fs::exists(node.Path("tmpin/sub")));
  EXPECT_TRUE(sink.HasContaining("not a mail packet, not unpacked: " + node.Dir("in") +
                                 "0000fff0.sa0: evil.sh"));
  EXPECT_TRUE(sink.HasContaining("0000fff0.sa0: sub/"));
  EXPECT_TRUE(node.Exists("in/0000fff0.err"));
}

TEST_F(ArchiveActions, UnzipNeedsMinDiskSpaceOnTheTemporaryInbound) {
  std::string pkt = Packet("work/pkts", tossnode::kUplink, tossnode::kOwn, "room");
  Archive({"zip", "-q", "../../in/0000fff0.mo0", fs::path(pkt).filename().string()});
  Toss().MinDiskSpace = 5000000;
  {
    FreeSpaceEnv env(4999999);
    Toss().DoUnzip();
  }
  EXPECT_TRUE(node.Exists("in/0000fff0.mo0"));
  EXPECT_TRUE(sink.HasContaining("- ArcMail not unpacked"));
  FreeSpaceEnv env(5000000);
  Toss().DoUnzip();
  EXPECT_FALSE(node.Exists("in/0000fff0.mo0"));
  EXPECT_EQ(Pkts("tmpin").size(), 1u);
}

// Every link's packets end where binkd sends them from: ArcMail listed in
// the node's flow file (a point's in its boss's point folder), the bare
// packets of a link without a packer; a busy node's packets wait.
TEST_F(ArchiveActions, ZipHandsEveryLinksPacketsToTheMailer) {
  ErrorLevel = 0;
  std::string up = Packet("out", tossnode::kOwn, tossnode::kUplink, "to uplink");
  std::string bare = Packet("out", tossnode::kOwn, tossnode::kDown3, "to down3");
  std::string point = Packet("out", tossnode::kOwn, kPoint, "to point");
  std::string stranger = Packet("out", tossnode::kOwn, kNotLink, "to a point of the uplink");
  Toss().DoZip();

  std::vector<std::string> archives;
  for (const std::string& f : node.Files("out"))
    if (f.rfind("00f00002", 0) != 0 && f.find(".pkt") == std::string::npos &&
        f.find(".flo") == std::string::npos)
      archives.push_back(f);
  ASSERT_EQ(archives.size(), 1u) << testing::PrintToString(node.Files("out"));
  EXPECT_EQ(node.Read("out/00f00002.flo"), "#" + node.Dir("out") + archives[0] + "\n");
  std::vector<std::string> members;
  ASSERT_TRUE(ArchiveMembers(node.Path("out/" + archives[0]), members));
  EXPECT_EQ(members, std::vector<std::string>{fs::path(up).filename().string()});
  EXPECT_FALSE(fs::exists(up));

  EXPECT_EQ(node.Read("out/00f00003.flo"), "^" + bare + "\n");
  EXPECT_TRUE(fs::exists(bare));
  std::string pointFlow = node.Read("out/00f00004.pnt/00000007.flo");
  EXPECT_EQ(pointFlow.substr(0, 1 + node.Dir("out/00f00004.pnt").size()),
            "#" + node.Dir("out/00f00004.pnt"));
  EXPECT_FALSE(fs::exists(point));
  EXPECT_TRUE(fs::exists(stranger));
  EXPECT_EQ(ErrorLevel & elArcMail, elArcMail);
  // Our busy files are gone again.
  EXPECT_FALSE(node.Exists("out/00f00002.bsy"));
  EXPECT_FALSE(node.Exists("out/00f00004.pnt/00000007.bsy"));

  // A second ZIP lists nothing twice.
  Toss().DoZip();
  EXPECT_EQ(node.Read("out/00f00003.flo"), "^" + bare + "\n");
  EXPECT_EQ(node.Read("out/00f00002.flo"), "#" + node.Dir("out") + archives[0] + "\n");
}

TEST_F(ArchiveActions, ZipLeavesABusyNodesPacketsAlone) {
  std::string up = Packet("out", tossnode::kOwn, tossnode::kUplink, "to uplink");
  node.Write("out/00F00002.BSY", "binkd");
  Toss().DoZip();
  EXPECT_TRUE(fs::exists(up));
  EXPECT_FALSE(node.Exists("out/00f00002.flo"));
  EXPECT_EQ(node.Read("out/00F00002.BSY"), "binkd");
  fs::remove(node.Path("out/00F00002.BSY"));
  Toss().DoZip();
  EXPECT_FALSE(fs::exists(up));
  EXPECT_TRUE(node.Exists("out/00f00002.flo"));
}

// A packet that another program still writes is left for the next run
// without a word; once it is closed it is packed.
TEST_F(ArchiveActions, ZipLeavesAPacketStillBeingWrittenQuietly) {
  std::string up = Packet("out", tossnode::kOwn, tossnode::kUplink, "to uplink");
  const uint32_t errors = FileErrorCount;
  {
    TPktMsgBase writer;
    writer.SetPath(up);
    ASSERT_EQ(writer.OpenBase(), 0);
    sink.reports.clear();
    Toss().DoZip();
    EXPECT_TRUE(fs::exists(up));
    EXPECT_FALSE(node.Exists("out/00f00002.flo"));
    for (const auto& r : sink.reports) EXPECT_GE(r.Level, 0) << r.Text;
    EXPECT_EQ(FileErrorCount, errors);
  }
  Toss().DoZip();
  EXPECT_FALSE(fs::exists(up));
  EXPECT_TRUE(node.Exists("out/00f00002.flo"));
}

// ZIP with -NoZip packs at once, but under the toss lock and after the link
// packets are mended: a packet that a killed run left cut short is archived
// whole, and what a killed archiver left goes.
TEST_F(ArchiveActions, ZipWithNoZipPacksOnlyMendedPackets) {
  auto m1 = tossnode::Netmail("one", tossnode::kOwn, tossnode::kUplink);
  auto m2 = tossnode::Netmail("two", tossnode::kOwn, tossnode::kUplink);
  std::string up = tossnode::WritePacket(node.Dir("out"), tossnode::kOwn, tossnode::kUplink, "",
                                         {m1.get(), m2.get()});
  std::string bytes = testutil::ReadFile(up);
  ASSERT_TRUE(testutil::WriteFile(up, bytes.substr(0, bytes.size() - 12)));
  node.Write("out/zi4K2xQa", "what a killed zip left");
  ASSERT_EQ(node.Run({"ZIP", "-NoZip"}).exit_code & exFailed, 0) << node.LastOutput;
  std::string flow = node.Read("out/00f00002.flo");
  ASSERT_EQ(flow.substr(0, 1), "#") << node.LastOutput;
  testutil::TempDir x;
  ASSERT_EQ(
      testutil::Run({"unzip", "-q", flow.substr(1, flow.size() - 2), "-d", x.path()}).exit_code, 0);
  bool whole = false;
  EXPECT_EQ(tossnode::PacketSubjects(x / fs::path(up).filename().string(), whole),
            std::vector<std::string>{"one"});
  EXPECT_TRUE(whole);
  EXPECT_FALSE(node.Exists("out/zi4K2xQa"));
}

// CLEAN erases the empty archives of earlier days that the mailer left
// after sending, nothing else.
TEST_F(ArchiveActions, CleanErasesOnlyEmptyArchivesOfEarlierDays) {
  int64_t yesterday = platform::Env::Default()->NowMicros() / 1000000 - 2 * 86400;
  for (const char* f : {"out/a.mo0", "out/b.tu0", "out/c.we0", "out/d.pkt"}) node.Write(f, "");
  node.Write("out/c.we0", "data");
  for (const char* f : {"out/a.mo0", "out/c.we0", "out/d.pkt"}) node.SetTime(f, yesterday);
  Toss().DoClean();
  EXPECT_EQ(node.Files("out"), (std::vector<std::string>{"b.tu0", "c.we0", "d.pkt"}));
}

}  // namespace
