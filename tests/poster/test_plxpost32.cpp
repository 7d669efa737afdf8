// plxpost32 from the command line on a node: echomail becomes a packet in the
// local inbound that plx32 TOSS stores with the poster's kludges, tear line
// and origin; netmail goes into the netmail folder to one address, to the
// links of groups or to the entries of an address list, where crashmail
// reads it.
#include <gtest/gtest.h>
#include <algorithm>

#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "config/exit_codes.h"
#include "msgbase/formats/msg_folder.h"
#include "poster/post.h"
#include "tests/cleaner/cleannode.h"
#include "tests/common/kill_points.h"
#include "tests/common/power_cut_env.h"
#include "tests/msgbase/crashmail_node.h"
#include "tests/toss/crashmail_downlink.h"

namespace {

using tossnode::kDown3;
using tossnode::kDown4;
using tossnode::kUplink;

std::string Kludge(TMemMsg& m, const std::string& name) {
  std::string v;
  m.GetKludge("\x01" + name, v);
  return v;
}

class PostNode : public testing::Test {
 protected:
  void SetUp() override {
    node.Areas.push_back({"NETMAIL.CHAT", 'J', 'E', {kUplink}, "Origin=The chat corner\n"});
    for (auto& a : node.Areas)
      if (a.Tag == tossnode::kJamArea) a.Extra = "Origin=Pellix test node\n";
    node.Links.push_back({{1, 100, 2, 0}, "", ""});
    node.Save();
    // Groups: the uplink A, 2:240/3 B, 2:240/4 C, 1:100/2 A; a second own
    // address in zone 1.
    std::string links = node.Read("plxlink.ini");
    for (const char* g : {"group=A", "group=B", "group=C", "group=A"})
      links.replace(links.find("group=*"), 7, g);
    node.Write("plxlink.ini", links);
    std::string ini = node.Read("pellix.ini");
    ini.replace(ini.find("MainAka=2:240/1\n"), 16, "MainAka=2:240/1\nAKA=1:100/1\n");
    node.Write("pellix.ini", ini);
    node.Write("notice.txt", "Rules of the area\n\nBe nice.\n");
  }
  testutil::RunResult Post(const std::vector<std::string>& args) {
    return cleannode::Post(node, args);
  }
  std::vector<std::unique_ptr<TMemMsg>> Netmail() { return node.ReadNetmail(); }
  // The texts posted: those of the netmail folder, then those of the packets
  // in the local inbound.
  std::vector<std::string> PostedTexts() {
    std::vector<std::string> texts;
    for (auto& m : Netmail()) texts.emplace_back(m->Text());
    for (const std::string& f : node.Files("local")) {
      TPktMsgBase pkt;
      pkt.SetPath(node.Path("local/" + f));
      EXPECT_EQ(pkt.OpenBase(), 0) << f;
      TMemMsg m;
      while (pkt.ReadNextMsg(m)) texts.emplace_back(m.Text());
    }
    return texts;
  }

  tossnode::Node node;
};

TEST_F(PostNode, EchomailIsTossedWithTheKludgesOfThePoster) {
  auto r =
      Post({node.Path("notice.txt"), "pellix.jam", "-From:Area_Robot", "-subj:Area rules", "-run"});
  ASSERT_EQ(r.exit_code, 0) << node.LastOutput;
  auto packets = node.Files("local");
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].size(), 12u);  // eight hex digits and ".pkt"
  {
    TPktMsgBase pkt;
    pkt.SetPath(node.Path("local/" + packets[0]));
    ASSERT_EQ(pkt.OpenBase(), 0);
    TMemMsg m;
    ASSERT_TRUE(pkt.ReadNextMsg(m));
    std::string text(m.Text());
    EXPECT_EQ(text.rfind("AREA:PELLIX.JAM\r", 0), 0u) << text;
    EXPECT_TRUE(text.ends_with(" * Origin: Pellix test node (2:240/1)\r")) << text;
    EXPECT_FALSE(pkt.ReadNextMsg(m));
  }
  r = node.Run({"TOSS"});
  ASSERT_EQ(r.exit_code & 0x2, 0x2) << node.LastOutput;
  EXPECT_TRUE(node.Files("local").empty());
  auto stored = node.ReadArea(tossnode::kJamArea);
  ASSERT_EQ(stored.size(), 1u);
  TMemMsg& m = *stored[0];
  EXPECT_EQ(m.From, "Area Robot");
  EXPECT_EQ(m.To, "All");
  EXPECT_EQ(m.Subject, "Area rules");
  EXPECT_EQ(Kludge(m, "PID:"), "PLXPost 2.50");
  EXPECT_EQ(Kludge(m, "MSGID:").rfind("2:240/1 ", 0), 0u);
  std::string text(m.Text());
  EXPECT_NE(text.find("Rules of the area\r\rBe nice.\r\r--- PLXPost v2.50\r * Origin: Pellix test "
                      "node (2:240/1)\r"),
            std::string::npos)
      << text;
  // Forwarded to the area's links like mail from a link.
  EXPECT_FALSE(node.Files("out").empty());
}

// Posters started together, within one second, give their messages distinct
// MSGIDs: crashmail as the downlink, which drops duplicates by MSGID, keeps
// every one.
TEST_F(PostNode, PostersOfOneSecondGetDistinctMsgIds) {
  ASSERT_TRUE(testutil::HaveProgram("crashmail"));
  constexpr int kPosters = 3;
  std::vector<std::future<testutil::RunResult>> runs;
  for (int i = 0; i < kPosters; ++i)
    runs.push_back(std::async(std::launch::async, [this] {
      return Post({node.Path("notice.txt"), "pellix.jam", "-subj:Same words", "-run"});
    }));
  for (auto& r : runs) ASSERT_EQ(r.get().exit_code, 0) << node.LastOutput;
  ASSERT_EQ(node.Run({"TOSS"}).exit_code & 0x2, 0x2) << node.LastOutput;
  std::set<std::string> msgids;
  for (auto& m : node.ReadArea(tossnode::kJamArea)) msgids.insert(Kludge(*m, "MSGID:"));
  EXPECT_EQ(msgids.size(), size_t{kPosters});

  tossnode::CrashmailDownlink down("KILL");
  ASSERT_EQ(down.TakePackets(node), 1) << node.LastOutput;
  std::string log = down.Toss();
  EXPECT_EQ(tossnode::Node::ReadBase('N', down.Area()).size(), size_t{kPosters}) << log;
}

// An echo tag that begins with NETMAIL names an echo area.
TEST_F(PostNode, NetmailChatIsAnEchoArea) {
  ASSERT_EQ(Post({node.Path("notice.txt"), "NETMAIL.CHAT", "-run"}).exit_code, 0)
      << node.LastOutput;
  EXPECT_EQ(node.Files("local").size(), 1u);
  EXPECT_TRUE(Netmail().empty());
}

TEST_F(PostNode, NetmailToOneAddress) {
  auto r = Post({node.Path("notice.txt"), "NETMAIL", "-Dest:2:240/5", "-To:Joe_Doe",
                 "-Subj:Hello_there", "-run"});
  ASSERT_EQ(r.exit_code, 0) << node.LastOutput;
  auto mail = Netmail();
  ASSERT_EQ(mail.size(), 1u);
  TMemMsg& m = *mail[0];
  EXPECT_EQ(m.To, "Joe Doe");
  EXPECT_EQ(m.From, "PLXPost");
  EXPECT_EQ(m.Subject, "Hello there");
  EXPECT_EQ(AddrToAddrStr(m.DestAddr), "2:240/5");
  EXPECT_EQ(AddrToAddrStr(m.OrigAddr), "2:240/1");
  EXPECT_TRUE(m.TestFlag(maLocal));
  EXPECT_TRUE(m.TestFlag(maPrivate));
  EXPECT_EQ(Kludge(m, "INTL"), "2:240/5 2:240/1");
  EXPECT_TRUE(std::string(m.Text()).ends_with("Be nice.\r\r--- PLXPost v2.50\r"));
}

// A file to attach keeps the "_" of its name.
TEST_F(PostNode, FileAttachKeepsItsName) {
  ASSERT_EQ(Post({node.Path("notice.txt"), "NETMAIL", "-Dest:2:240/5",
                  "-Subj:" + node.Path("my_file.zip"), "-f", "-run"})
                .exit_code,
            0)
      << node.LastOutput;
  auto mail = Netmail();
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0]->Subject, node.Path("my_file.zip").substr(0, 71));
  EXPECT_TRUE(mail[0]->TestFlag(maFileAttach));
  auto r = Post({node.Path("notice.txt"), "NETMAIL", "-Dest:2:240/5", "-f", "-run"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(Netmail().size(), 1u);
}

// One copy per link of the groups, each to the link's sysop, from our own
// address in the link's zone, with its own INTL and MSGID.
TEST_F(PostNode, NetmailToTheLinksOfGroups) {
  ASSERT_EQ(Post({node.Path("notice.txt"), "NETMAIL,AB", "-run"}).exit_code, 0) << node.LastOutput;
  auto mail = Netmail();
  ASSERT_EQ(mail.size(), 3u);
  std::map<std::string, TMemMsg*> by_dest;
  std::set<std::string> msgids;
  for (auto& m : mail) {
    by_dest[AddrToAddrStr(m->DestAddr)] = m.get();
    msgids.insert(Kludge(*m, "MSGID:"));
  }
  EXPECT_EQ(msgids.size(), 3u);
  ASSERT_EQ(by_dest.count("2:240/2"), 1u);
  ASSERT_EQ(by_dest.count("2:240/3"), 1u);
  ASSERT_EQ(by_dest.count("1:100/2"), 1u);
  EXPECT_EQ(by_dest["2:240/3"]->To, "Sysop 2:240/3");
  EXPECT_EQ(Kludge(*by_dest["2:240/3"], "INTL"), "2:240/3 2:240/1");
  EXPECT_EQ(AddrToAddrStr(by_dest["1:100/2"]->OrigAddr), "1:100/1");
  EXPECT_EQ(Kludge(*by_dest["1:100/2"], "INTL"), "1:100/2 1:100/1");
  EXPECT_EQ(Kludge(*by_dest["1:100/2"], "MSGID:").rfind("1:100/1 ", 0), 0u);
}

TEST_F(PostNode, NetmailToAnAddressList) {
  node.Write("list.txt",
             "2:240/5,Hans ; a comment\n2:240/6\n; only a comment\n240/7,Nobody\n2:240,Cut\n");
  auto r = Post({node.Path("notice.txt"), "NETMAIL,@" + node.Path("list.txt"), "-run"});
  EXPECT_EQ(r.exit_code, 1);  // entries without a whole address were refused
  EXPECT_NE(r.output.find("240/7,Nobody"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("2:240,Cut"), std::string::npos) << r.output;
  auto mail = Netmail();
  ASSERT_EQ(mail.size(), 2u);
  std::map<std::string, std::string> to;
  for (auto& m : mail) to[AddrToAddrStr(m->DestAddr)] = m->To;
  EXPECT_EQ(to["2:240/5"], "Hans");
  EXPECT_EQ(to["2:240/6"], "Sysop");
}

// A switch it does not know is named once on standard error and in the log,
// and the post goes out.
TEST_F(PostNode, AnUnknownSwitchIsNamedAndThePostGoesOut) {
  auto r = Post({node.Path("notice.txt"), "NETMAIL", "-Dest:2:240/5", "-Subject:Hi", "-run"});
  ASSERT_EQ(r.exit_code, 0) << node.LastOutput;
  EXPECT_EQ(Netmail().size(), 1u);
  const std::string notice = "Unknown word -Subject:Hi on the command line: it is ignored";
  EXPECT_EQ(testutil::CountOf(r.output, "plxpost32: " + notice + "\n"), 1u) << r.output;
  EXPECT_EQ(testutil::CountOf(node.Log(), notice), 1u) << node.LastOutput;
}

// An address cut short would be read with its missing parts 0 (-Dest:2:5020
// is 2:0/5020): the post is refused with the reason, nothing is written.
TEST_F(PostNode, AnAddressThatIsNotWholeIsRefused) {
  const struct {
    const char* arg;
    const char* said;
  } cases[] = {
      {"-Dest:2:5020", "The address 2:5020 of -Dest is not whole"},
      {"-Dest:240/5", "The address 240/5 of -Dest is not whole"},
      {"-Orig:2:240", "The address 2:240 of -Orig is not whole"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {node.Path("notice.txt"), "NETMAIL", c.arg, "-run"};
    if (std::string(c.arg).starts_with("-Orig")) args.insert(args.begin() + 2, "-Dest:2:240/5");
    auto r = Post(args);
    EXPECT_EQ(r.exit_code, 1) << c.arg;
    EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
    EXPECT_TRUE(Netmail().empty()) << c.arg;
  }
}

TEST_F(PostNode, NothingIsPostedWithoutWhatItNeeds) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
  } cases[] = {
      {{node.Path("missing.txt"), "PELLIX.JAM", "-run"}, 1},
      {{node.Path("notice.txt"), "NO.SUCH.AREA", "-run"}, 1},
      {{node.Path("notice.txt"), "BADMAIL", "-run"}, 1},  // the bad and dupe areas
      {{node.Path("notice.txt"), "DUPES", "-run"}, 1},
      {{node.Path("notice.txt"), "NETMAIL", "-run"}, 1},  // no group, no destination
      {{node.Path("notice.txt"), "NETMAIL,@" + node.Path("nolist.txt"), "-run"}, 1},
      {{"?", "PELLIX.JAM", "-run"}, 0},
      {{node.Path("notice.txt"), "-run"}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Post(c.args).exit_code, c.exit_code) << c.args[0] << " " << c.args[1];
    EXPECT_TRUE(node.Files("local").empty());
    EXPECT_TRUE(Netmail().empty());
  }
}

// ---- the busy lock (Multiline) ----

class PostBusyLock : public PostNode {
 protected:
  void SetUp() override {
    PostNode::SetUp();
    node.Write("pellix.ini", node.Read("pellix.ini") + "[PLXFLAGS]\nMultiline=1\n");
  }
};

// Posters started together while another run holds the busy lock wait for
// it, and for each other: every one posts.
TEST_F(PostBusyLock, PostersWaitForTheBusyLockAndEveryOnePosts) {
  constexpr int kPosters = 30;
  node.Write("pellix.bsy", "");  // a run that holds it
  std::vector<std::future<testutil::RunResult>> runs;
  for (int i = 0; i < kPosters; ++i)
    runs.push_back(std::async(std::launch::async, [this, i] {
      return Post(
          {node.Path("notice.txt"), "pellix.jam", "-subj:Post " + std::to_string(i), "-run"});
    }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  std::filesystem::remove(node.Path("pellix.bsy"));
  for (auto& run : runs) {
    testutil::RunResult r = run.get();
    EXPECT_EQ(r.exit_code, 0) << r.output;
  }
  EXPECT_EQ(node.Files("local").size(), size_t{kPosters});
  EXPECT_FALSE(node.Exists("pellix.bsy"));
}

// A lock still held when the wait is over: nothing is posted, the report
// names the lock, and the exit code is the busy one.
TEST_F(PostBusyLock, ALockHeldOverTheWaitIsNamedAndEndsBusy) {
  node.Write("pellix.bsy", "");
  const std::string name = ProgName;  // the poster names itself
  for (const char* target : {"PELLIX.JAM", "NETMAIL"}) {
    tossnode::NoWaitArgsEnv env({node.Path("notice.txt"), target, "-Dest:2:240/2", "-run"});
    cfgtest::ReportSink sink;
    EXPECT_EQ(RunPostBatch(), exLockHeld) << target;
    EXPECT_TRUE(sink.HasContaining("Another run held the busy lock " + node.Path("pellix.bsy")))
        << target;
    EXPECT_TRUE(node.Files("local").empty());
    EXPECT_TRUE(Netmail().empty());
  }
  EXPECT_EQ(node.Read("pellix.bsy"), "");
  ProgName = name;
}

TEST_F(PostNode, ALogThatCannotBeOpenedFailsThePost) {
  std::string ini = node.Read("pellix.ini");
  ini.insert(ini.find("[PLXPATH]\n") + 10, "LogPath=" + node.Path("nolog/") + "\n");
  node.Write("pellix.ini", ini);
  auto r = Post({node.Path("notice.txt"), "PELLIX.JAM", "-run"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("Cannot open the log file " + node.Path("nolog/PELLIX.LOG")),
            std::string::npos)
      << r.output;
}

// A MSGID counter that cannot be read, advanced and written (here a folder
// in its place) hands out no MSGID: nothing is posted, and the report names it.
TEST_F(PostNode, AMsgIdCounterThatCannotBeUsedFailsThePost) {
  const std::string counter = node.Path("work/plxmsgid.dat");
  std::filesystem::create_directories(counter);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{node.Path("notice.txt"), "PELLIX.JAM", "-run"},
        std::vector<std::string>{node.Path("notice.txt"), "NETMAIL", "-Dest:2:240/3", "-run"}}) {
    auto r = Post(args);
    EXPECT_EQ(r.exit_code, 1) << args[1];
    EXPECT_NE(r.output.find(counter), std::string::npos) << r.output;
  }
  EXPECT_TRUE(node.Files("local").empty());
  EXPECT_TRUE(Netmail().empty());
}

// The serials of the MSGIDs of Msgs.
std::set<uint32_t> MsgIdSerials(std::vector<std::unique_ptr<TMemMsg>>& Msgs) {
  std::set<uint32_t> serials;
  for (auto& m : Msgs) {
    const std::string id = Kludge(*m, "MSGID:");
    if (id.size() > 8) serials.insert(static_cast<uint32_t>(std::stoul(id.substr(id.size() - 8), nullptr, 16)));
  }
  return serials;
}

// A new node's first post makes its MSGID counter without a word. Once the
// counter and its restart point are both lost, the next MSGID is still above
// those of the netmails the node wrote before, and the loss is reported.
TEST_F(PostNode, ALostMsgIdCounterStartsAboveTheNodesNetmails) {
  const std::vector<std::string> args{node.Path("notice.txt"), "NETMAIL", "-Dest:2:240/3", "-run"};
  for (int i = 0; i < 3; ++i) {
    auto r = Post(args);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output.find("MSGID"), std::string::npos) << r.output;
  }
  auto before = Netmail();
  const std::set<uint32_t> serials = MsgIdSerials(before);
  ASSERT_EQ(serials.size(), 3u);
  std::filesystem::remove(node.Path("work/plxmsgid.dat"));
  std::filesystem::remove(node.Path("work/plxmsgid.rst"));
  auto r = Post(args);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("The MSGID serial file " + node.Path("work/plxmsgid.dat") +
                          " was missing or damaged"),
            std::string::npos)
      << r.output;
  auto after = Netmail();
  std::set<uint32_t> now = MsgIdSerials(after);
  ASSERT_EQ(now.size(), 4u);
  for (uint32_t s : serials) now.erase(s);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_GT(*now.begin(), *serials.rbegin());
}

// The node folder put back from a backup: the counter it holds is older than
// the serials handed out since, and none of them comes again. The posts are
// a tenth of a second apart, slower than the serials' floor rises.
TEST_F(PostNode, ANodePutBackFromABackupRepeatsNoMsgId) {
  const std::vector<std::string> args{node.Path("notice.txt"), "NETMAIL", "-Dest:2:240/3", "-run"};
  std::vector<std::string> ids;
  const auto post = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto r = Post(args);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    auto mail = Netmail();
    ASSERT_FALSE(mail.empty());
    ids.push_back(Kludge(*mail.back(), "MSGID:"));
  };
  testutil::TempDir backup;
  post();
  std::filesystem::copy(node.Path(""), backup.path(), std::filesystem::copy_options::recursive);
  post();
  killpoints::Restore(backup.path(), node.Path(""));
  post();
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 3u)
      << ids[0] << " / " << ids[1] << " / " << ids[2];
}

// A disk that cannot sync what the post wrote into Folder (the local inbound,
// the netmail folder): the post is not called done.
class SyncFailsEnv : public tossnode::ArgsEnv {
 public:
  SyncFailsEnv(std::vector<std::string> Args, std::string Folder)
      : ArgsEnv(std::move(Args)), folder_(std::move(Folder)) {}
  platform::DosError OpenFile(std::string_view name, const platform::OpenOptions& options,
                              std::unique_ptr<platform::File>* result) override {
    platform::DosError rc = target()->OpenFile(name, options, result);
    if (rc == 0 && std::string_view(name).starts_with(folder_))
      *result = std::make_unique<File>(std::move(*result));
    return rc;
  }
  platform::DosError SyncDir(std::string_view name) override {
    return std::string(name) + "/" == folder_ ? kFault : target()->SyncDir(name);
  }

 private:
  static constexpr platform::DosError kFault = platform::kDosWriteFault;
  struct File : platform::FileWrapper {
    using FileWrapper::FileWrapper;
    platform::DosError Sync() override { return kFault; }
  };
  std::string folder_;
};

TEST_F(PostNode, APostTheDiskCannotSyncFails) {
  for (const char* target : {"PELLIX.JAM", "NETMAIL"}) {
    SCOPED_TRACE(target);
    const std::string folder = node.Dir(target[0] == 'N' ? "netmail" : "local");
    SyncFailsEnv env({node.Path("notice.txt"), target, "-Dest:2:240/2", "-run"}, folder);
    cfgtest::ReportSink sink;
    EXPECT_EQ(RunPostBatch(), 1);
    // A netmail's own file is synced before it gets its number: that sync
    // fails first, and the netmail is not stored.
    EXPECT_TRUE(target[0] == 'N'
                    ? sink.HasContaining("Cannot store the netmail to 2:240/2")
                    : sink.HasContaining("What was posted in " + folder + " could not be synced"));
  }
  // The packet that did not reach the disk is not left for the toss either.
  EXPECT_TRUE(node.Files("local").empty());
}

// The targets, models and seeds a post is cut after.
std::vector<std::tuple<const char*, powercut::TMode, uint64_t>> PostCuts() {
  std::vector<std::tuple<const char*, powercut::TMode, uint64_t>> cuts;
  for (const char* target : {"PELLIX.JAM", "NETMAIL"})
    for (powercut::TMode mode : powercut::kModels)
      for (uint64_t seed = 0; seed < (mode == powercut::TMode::kDropUnsynced ? 1u : 3u); ++seed)
        cuts.emplace_back(target, mode, seed);
  return cuts;
}

// The power goes right after the poster said it posted: whatever of the
// unsynced the disk keeps (each model, a few seeds), the post is there, whole.
TEST_F(PostNode, APostOutlivesAPowerCutRightAfterIt) {
  for (const auto& [target, mode, seed] : PostCuts()) {
    SCOPED_TRACE(std::string(target) + ", " + powercut::ModelName(mode) + ", seed " +
                 std::to_string(seed));
    tossnode::ArgsEnv args({node.Path("notice.txt"), target, "-Dest:2:240/2", "-run"});
    const powercut::TResult r =
        powercut::Run({.Root = node.dir.path(), .Mode = mode, .Seed = seed}, [] {
          if (RunPostBatch() != 0) return;
          platform::Env* below = SetDosEnv(nullptr);
          SetDosEnv(below);
          dynamic_cast<powercut::PowerCutEnv&>(*below).CutNow();
        });
    EXPECT_TRUE(r.Cut) << "the post failed";
    const std::vector<std::string> texts = PostedTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("Rules of the area\r\rBe nice.\r"), std::string::npos) << texts[0];
    for (const char* folder : {"local", "netmail"})
      for (const std::string& f : node.Files(folder))
        std::filesystem::remove(node.Path(std::string(folder) + "/" + f));
  }
}

// A text is posted whole or not at all: a NUL byte or a text beyond the
// bound (MaxMsgSize) is refused with a report naming the file, and a failing
// exit code; every text up to the bound arrives whole.
TEST_F(PostNode, TextsThatCannotBePostedWholeAreRefused) {
  std::string ini = node.Read("pellix.ini");
  ini.replace(ini.find("MinDiskSpace=0\n"), 15, "MinDiskSpace=0\nMaxMsgSize=3000000\n");
  node.Write("pellix.ini", ini);
  auto lines = [](size_t bytes) {
    std::string text;
    for (int n = 1; text.size() < bytes; ++n)
      text += "line " + std::to_string(n) + " of the text\n";
    return text;
  };
  std::string nul = lines(5000);
  nul[140] = '\0';
  struct Case {
    std::string name, text, report;
    bool posted;
  } cases[] = {{"nul.txt", nul, "NUL", false},
               {"over.txt", lines(3000000), "does not fit", false},
               {"60k.txt", lines(60000), "", true},
               {"100k.txt", lines(100 * 1024), "", true},
               {"2m.txt", lines(2 << 20), "", true}};
  for (const Case& c : cases) {
    node.Write(c.name, c.text);
    for (const std::vector<std::string>& target :
         {std::vector<std::string>{"pellix.jam"}, {"NETMAIL", "-Dest:2:240/5"}}) {
      SCOPED_TRACE(c.name + " to " + target[0]);
      for (const std::string& f : node.Files("local"))
        std::filesystem::remove(node.Path("local/" + f));
      for (const std::string& f : node.Files("netmail"))
        std::filesystem::remove(node.Path("netmail/" + f));
      std::vector<std::string> args = {node.Path(c.name)};
      args.insert(args.end(), target.begin(), target.end());
      args.push_back("-run");
      auto r = Post(args);
      const std::vector<std::string> texts = PostedTexts();
      if (!c.posted) {
        EXPECT_NE(r.exit_code, 0);
        EXPECT_NE(r.output.find(c.report), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(node.Path(c.name)), std::string::npos) << r.output;
        EXPECT_TRUE(texts.empty());
        continue;
      }
      EXPECT_EQ(r.exit_code, 0) << r.output;
      ASSERT_EQ(texts.size(), 1u);
      std::string want = c.text;
      std::replace(want.begin(), want.end(), '\n', '\r');
      EXPECT_NE(texts[0].find("\r" + want), std::string::npos);
    }
  }
}

// crashmail picks the posted netmail (to an address, to a group, to an
// address list) up from the folder and routes it on.
TEST(PostCrashmail, CrashmailReadsThePostedNetmail) {
  crashnode::Node crash;
  tossnode::Node node;
  node.Save();
  std::string ini = node.Read("pellix.ini");
  const std::string old_path = "Path=" + node.Path("netmail/");
  ini.replace(ini.find(old_path), old_path.size(), "Path=" + crash.Dir() + "/netmail/");
  node.Write("pellix.ini", ini);
  node.Write("notice.txt", "Hello from the poster\n");
  // crashmail keeps 1.msg of a folder as its high-water mark and never scans
  // it: a first netmail takes that place.
  ASSERT_EQ(cleannode::Post(node, {node.Path("notice.txt"), "NETMAIL", "-Dest:2:240/5",
                                   "-Subj:Placeholder", "-run"})
                .exit_code,
            0);
  node.Write("list.txt", "2:240/6,List One\n2:240/7,List Two\n");
  for (const std::vector<std::string>& target :
       {std::vector<std::string>{"NETMAIL", "-Dest:2:240/5", "-To:Link_Sysop"},
        std::vector<std::string>{"NETMAIL,A"},
        std::vector<std::string>{"NETMAIL,@" + node.Path("list.txt")}}) {
    std::vector<std::string> args = {node.Path("notice.txt")};
    args.insert(args.end(), target.begin(), target.end());
    args.insert(args.end(), {"-Subj:Greetings", "-run"});
    ASSERT_EQ(cleannode::Post(node, args).exit_code, 0) << node.LastOutput;
  }
  crash.Run("SCAN");
  std::multiset<std::string> got;
  for (const auto& name : crash.OutboundPackets()) {
    TPktMsgBase pkt;
    pkt.SetPath(name);
    if (pkt.OpenBase() != 0) continue;
    TMemMsg m;
    while (pkt.ReadNextMsg(m)) {
      EXPECT_EQ(m.Subject, "Greetings");
      EXPECT_NE(std::string(m.Text()).find("Hello from the poster\r"), std::string::npos);
      got.insert(AddrToAddrStr(m.DestAddr) + " " + m.To);
    }
  }
  EXPECT_EQ(got, (std::multiset<std::string>{"2:240/5 Link Sysop", "2:240/2 Sysop 2:240/2",
                                             "2:240/3 Sysop 2:240/3", "2:240/4 Sysop 2:240/4",
                                             "2:240/6 List One", "2:240/7 List Two"}))
      << crash.LastOutput();
}

}  // namespace
