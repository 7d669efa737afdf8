// The installed programs and a node set up from the sample configuration
// alone: `cmake --install` into a scratch prefix, the samples copied and
// filled in, a packet written by crashmail's crashwrite tossed into a JAM
// area by the installed plx32 with no variable but PELLIX, then runs as
// cron makes them, all as an unprivileged user; binkd with the installed
// binkd.cfg, whose exec line tosses what a crashmail uplink sent; the
// installed systemd unit and timer and the logrotate rule through their
// own checkers. And the installed manual, found by man.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "config/exit_codes.h"
#include "tests/common/binkd.h"
#include "tests/toss/tossnode.h"

namespace {

// Text with every From replaced by To.
std::string ReplaceAll(std::string Text, const std::string& From, const std::string& To) {
  for (size_t at = Text.find(From); at != std::string::npos; at = Text.find(From, at + To.size()))
    Text.replace(at, From.size(), To);
  return Text;
}

// The folder the samples put the node's files under.
constexpr char kSampleRoot[] = "/var/spool/fido";

// The samples a node is made of (the others are for binkd, cron, systemd
// and logrotate).
const char* const kNodeSamples[] = {"pellix.ini",   "plxlink.ini",  "plxarea.ini",
                                    "plxgroup.ini", "plxuplnk.ini", "plxroute.cfg",
                                    "plxzip.ini",   "plxalias.cfg", "AREAFIX.HLP"};

// The node's user: the sysop's fido, here nobody when the tests run as
// root, else the user who runs them.
uid_t NodeUid() {
  return geteuid() == 0 ? 65534 : geteuid();
}
gid_t NodeGid() {
  return geteuid() == 0 ? 65534 : getegid();
}

// Argv run as the node's user.
std::vector<std::string> AsNodeUser(std::vector<std::string> Argv) {
  if (geteuid() == 0)
    Argv.insert(Argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  return Argv;
}

// Runs Program as the node's user with only PELLIX=Config in its
// environment, as cron would.
testutil::RunResult RunWithOnlyPellix(const std::string& Config,
                                      const std::vector<std::string>& Args) {
  std::vector<std::string> argv = {"/usr/bin/env", "-i", "PELLIX=" + Config};
  argv.insert(argv.end(), Args.begin(), Args.end());
  return testutil::RunWith(AsNodeUser(argv), testutil::RunOptions{Config, 300, true});
}

// Installs this build into Prefix, open to every user as an installed
// prefix is; false (reported) when that failed.
bool Install(const testutil::TempDir& Prefix) {
  testutil::RunResult install =
      testutil::Run({"cmake", "--install", PELLIX_BINARY_DIR, "--prefix", Prefix.path()});
  EXPECT_EQ(install.exit_code, 0) << install.output;
  chmod(Prefix.path().c_str(), 0755);
  return install.exit_code == 0;
}

// The installed sample Name with the node's folder Root for the sample's.
std::string Sample(const testutil::TempDir& Prefix, const std::string& Name,
                   const std::string& Root) {
  std::string text = testutil::ReadFile(Prefix / "share/pellix/samples/" + Name);
  EXPECT_FALSE(text.empty()) << Name;
  return ReplaceAll(text, kSampleRoot, Root);
}

// Root and everything in it given to the node's user, as the files a
// mailer writes would be.
void GiveToNodeUser(const std::string& Root) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(Root))
    EXPECT_EQ(chown(e.path().c_str(), NodeUid(), NodeGid()), 0) << e.path();
  EXPECT_EQ(chown(Root.c_str(), NodeUid(), NodeGid()), 0);
}

// A new node in Root from the installed samples alone, with the folders
// plx32(1) says to make, given to the node's user; addresses and passwords
// as they stand. False (reported) when a sample is missing.
bool MakeNodeFromSamples(const testutil::TempDir& Prefix, const std::string& Root) {
  for (const char* name : kNodeSamples) {
    std::string text = Sample(Prefix, name, Root);
    if (text.empty() || !testutil::WriteFile(Root + "/" + name, text)) return false;
  }
  for (const char* dir : {"netmail", "work", "inbound", "tmpinbound/binkd", "unsecure",
                          "localinbound", "outbound", "log", "msgbase", "lists"})
    std::filesystem::create_directories(Root + "/" + dir);
  GiveToNodeUser(Root);
  return true;
}

// The jobs of a crontab as cron runs them: its variable lines as the whole
// environment, each command split at blanks (the sample's need no shell).
std::vector<std::vector<std::string>> CronJobs(const std::string& Crontab) {
  std::vector<std::string> env = {"/usr/bin/env", "-i"};
  std::vector<std::vector<std::string>> jobs;
  std::istringstream in(Crontab);
  for (std::string line; std::getline(in, line);) {
    std::istringstream split(line);
    const std::vector<std::string> words((std::istream_iterator<std::string>(split)),
                                         std::istream_iterator<std::string>());
    if (words.empty() || words[0][0] == '#') continue;
    if (words.size() == 1 && words[0].find('=') != std::string::npos) {
      env.push_back(words[0]);
    } else if (words.size() > 5) {
      jobs.push_back(env);
      jobs.back().insert(jobs.back().end(), words.begin() + 5, words.end());
    } else {
      ADD_FAILURE() << "not a crontab line: " << line;
    }
  }
  return jobs;
}

// The names in the installed prefix's bin/, in order.
std::vector<std::string> BinFiles(const testutil::TempDir& Prefix) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(Prefix / "bin"))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Install, InstalledPlx32TossesIntoANodeMadeFromTheSamples) {
  testutil::TempDir prefix;
  ASSERT_TRUE(Install(prefix));
  const std::vector<std::string> installed = BinFiles(prefix);
  for (const std::string f : {"bin/plx32", "share/pellix/plxlng.cfg", "share/pellix/plxlng.de.cfg",
                              "share/man/man1/plx32.1", "share/man/man5/pellix.ini.5"})
    EXPECT_TRUE(std::filesystem::exists(prefix / f)) << f;

  testutil::TempDir node;
  const std::string root = node.path();
  ASSERT_TRUE(MakeNodeFromSamples(prefix, root));

  ASSERT_FALSE(
      tossnode::Crashwrite(root + "/inbound/", "Hello from the uplink.\n",
                           {"FROMNAME", "Joe Writer", "FROMADDR",   "2:5020/1",   "TONAME",
                            "All",      "TOADDR",     "2:5020/999", "SUBJECT",    "First message",
                            "AREA",     "FIDO.TEST",  "ORIGIN",     "The uplink", "PKTFROMADDR",
                            "2:5020/1", "PKTTOADDR",  "2:5020/999", "PASSWORD",   "SECRET"})
          .empty());
  GiveToNodeUser(root);

  testutil::RunResult toss = RunWithOnlyPellix(root, {prefix / "bin/plx32", "TOSS"});
  // ArcMail (4) is made for the links where their archiver is installed.
  EXPECT_EQ(toss.exit_code & ~elArcMail, elEchomail) << toss.output;
  EXPECT_EQ(toss.output.rfind("1 packets: 1 messages in, ", 0), 0u) << toss.output;
  EXPECT_NE(toss.output.find("  FIDO.TEST: 1 in"), std::string::npos) << toss.output;
  std::vector<std::unique_ptr<TMemMsg>> stored =
      tossnode::Node::ReadBase('J', root + "/msgbase/fido.test");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->Subject, "First message");
  // Forwarded to the point, the other link of the area; the log is where
  // the sample puts it, and the samples hold no key the programs do not know.
  EXPECT_FALSE(std::filesystem::is_empty(node / "outbound")) << toss.output;
  std::string log = testutil::ReadFile(node / "log/PELLIX.LOG");
  EXPECT_NE(log.find("ENDE"), std::string::npos);
  EXPECT_EQ(log.find("Unknown"), std::string::npos) << log;

  // The first AUTO packs what the toss left; then the jobs of the installed
  // crontab find nothing to do, so they print nothing and cron mails nothing.
  testutil::RunResult first = RunWithOnlyPellix(root, {prefix / "bin/plx32", "AUTO"});
  EXPECT_EQ(first.exit_code & 8, 0) << first.output;
  const std::vector<std::vector<std::string>> jobs = CronJobs(Sample(prefix, "crontab", root));
  ASSERT_EQ(jobs.size(), 2u);
  for (const std::vector<std::string>& job : jobs) {
    testutil::RunResult idle = testutil::RunWith(AsNodeUser(job), {root, 300, true});
    EXPECT_EQ(idle.exit_code, 0) << job.back() << ": " << idle.output;
    EXPECT_EQ(idle.output, "") << job.back();
  }
  log = testutil::ReadFile(node / "log/PELLIX.LOG");
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  EXPECT_NE(log.find("PLXClean"), std::string::npos) << "the cleaner's job did not run";

  // Started without PELLIX, plx32 finds no configuration beside itself: it
  // says so and leaves nothing there, no log either.
  testutil::RunResult bare =
      testutil::RunWith({"/usr/bin/env", "-i", prefix / "bin/plx32", "TOSS"}, {root, 300, true});
  EXPECT_EQ(bare.exit_code, exFailed) << bare.output;
  EXPECT_NE(bare.output.find(prefix / "bin/pellix.ini"), std::string::npos) << bare.output;
  EXPECT_EQ(BinFiles(prefix), installed);

  // The installed usage says where the configuration is looked for.
  testutil::RunResult help = RunWithOnlyPellix(root, {prefix / "bin/plx32", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("PELLIX"), std::string::npos);
}

// Every page is found by man through PATH alone, names the real prefix, and
// the installed programs carry no debugging information.
TEST(Install, ManualIsFoundWithoutManpathAndProgramsAreStripped) {
  if (!testutil::HaveProgram("man")) GTEST_SKIP() << "man is not installed";
  testutil::TempDir prefix;
  ASSERT_TRUE(Install(prefix));
  const struct {
    const char* Section;
    const char* Name;
    const char* Page;  // the page man shows: the files lead to pellix-files(5)
  } pages[] = {
      {"1", "plx32", "man1/plx32.1"},
      {"1", "plxpost32", "man1/plxpost32.1"},
      {"1", "plxcln32", "man1/plxcln32.1"},
      {"1", "plxcfg32", "man1/plxcfg32.1"},
      {"5", "pellix.ini", "man5/pellix.ini.5"},
      {"5", "pellix-files", "man5/pellix-files.5"},
      {"5", "plxlink.ini", "man5/pellix-files.5"},
      {"5", "plxarea.ini", "man5/pellix-files.5"},
      {"5", "plxgroup.ini", "man5/pellix-files.5"},
      {"5", "plxuplnk.ini", "man5/pellix-files.5"},
      {"5", "plxroute.cfg", "man5/pellix-files.5"},
      {"5", "plxzip.ini", "man5/pellix-files.5"},
      {"5", "plxalias.cfg", "man5/pellix-files.5"},
      {"5", "PLXAKA.CFG", "man5/pellix-files.5"},
      {"5", "AREAFIX.HLP", "man5/pellix-files.5"},
      {"5", "plxlng.cfg", "man5/pellix-files.5"},
  };
  const std::string man = prefix / "share/man/";
  for (const auto& p : pages) {
    testutil::RunResult found = testutil::Run({"/usr/bin/env", "-i", "HOME=" + prefix.path(),
                                               "PATH=" + prefix / "bin" + ":/usr/bin:/bin", "man",
                                               "-w", p.Section, p.Name});
    EXPECT_EQ(found.exit_code, 0) << p.Name << ": " << found.output;
    EXPECT_EQ(found.output, man + p.Page + "\n") << p.Name;
    const std::string text = testutil::ReadFile(man + p.Page);
    EXPECT_EQ(text.find("@DATADIR@"), std::string::npos) << p.Page;
    EXPECT_EQ(text.find("<prefix>"), std::string::npos) << p.Page;
  }
  EXPECT_NE(testutil::ReadFile(man + "man1/plx32.1").find(prefix / "share/pellix/samples"),
            std::string::npos);
  for (const char* program : {"bin/plx32", "bin/plxpost32", "bin/plxcln32", "bin/plxcfg32",
                              "lib/libpllib32.so", "lib/libplxlib32.so"}) {
    const std::string bytes = testutil::ReadFile(prefix / program);
    ASSERT_FALSE(bytes.empty()) << program;
    EXPECT_EQ(bytes.find(".debug_info"), std::string::npos) << program;
  }
}

// The sample node's uplink 2:5020/1 as crashmail with its own binkd: it
// packs zip ArcMail for us with the sample's packet password.
class CrashUplink {
 public:
  explicit CrashUplink(int OwnPort, int NodePort) {
    const std::string p = dir_.path();
    for (const char* d : {"in", "out", "tmp", "bad", "netmail", "area", "pkt"})
      std::filesystem::create_directories(p + "/" + d);
    testutil::WriteFile(
        p + "/crashmail.prefs",
        "SYSOP \"Uplink Sysop\"\nLOGFILE \"" + p + "/crashmail.log\"\nLOGLEVEL 3\nDUPEFILE \"" + p +
            "/dupes\" 1000\nDUPEMODE IGNORE\nDEFAULTZONE 2\nINBOUND \"" + p + "/in\"\nOUTBOUND \"" +
            p + "/out\"\nTEMPDIR \"" + p + "/tmp\"\nCREATEPKTDIR \"" + p + "/pkt\"\nPACKETDIR \"" +
            p +
            "/pkt\"\nPACKER \"ZIP\" \"/usr/bin/zip -j %a %f\" \"/usr/bin/unzip -j %a\" \"PK\"\n" +
            "AKA 2:5020/1.0\nDOMAIN \"fidonet\"\nNODE 2:5020/999.0 \"ZIP\" \"SECRET\"\n" +
            "NODE 2:5020/1.5 \"\" \"\"\nNETMAIL \"NETMAIL\" 2:5020/1.0 MSG \"" + p +
            "/netmail\"\nAREA \"BAD\" 2:5020/1.0 MSG \"" + p +
            "/bad\"\nAREA \"FIDO.TEST\" 2:5020/1.0 MSG \"" + p +
            "/area\"\nEXPORT 2:5020/999.0 2:5020/1.5\n");
    cfg_ = binkdtest::BinkdConfig(p, "crash", p + "/out", p + "/in", "2:5020/1", OwnPort,
                                  {{"2:5020/999", "127.0.0.1:" + std::to_string(NodePort)}});
  }
  std::string Path(const std::string& Name) const { return dir_.path() + "/" + Name; }
  testutil::RunResult Toss() const {
    return testutil::Run({"crashmail", "SETTINGS", Path("crashmail.prefs"), "TOSS"});
  }
  // One binkd session with the node, called whether or not mail waits for
  // it: what either side has waiting goes over.
  int Poll() const {
    binkdtest::Binkd client({binkdtest::kBinkd, "-p", "-q", "-P", "2:5020/999@fidonet", cfg_});
    return client.Wait(60 * binkdtest::kSecond);
  }
  size_t Messages() const {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(Path("area")))
      n += e.path().extension() == ".msg";
    return n;
  }

 private:
  testutil::TempDir dir_;
  std::string cfg_;
};

// The installed binkd.cfg, adapted where a sysop adapts it: the uplink on
// the loopback with the session password of the test's binkd, a port, and
// binkd's own log and pid file in the node's folder. Its exec line stays.
std::string NodeBinkdConfig(const testutil::TempDir& Prefix, const std::string& Root, int Port,
                            int UplinkPort) {
  std::string text = ReplaceAll(Sample(Prefix, "binkd.cfg", Root), "uplink.example.org SECRET",
                                "127.0.0.1:" + std::to_string(UplinkPort) + " sessionpw");
  text += "iport " + std::to_string(Port) + "\nlog " + Root + "/binkd.log\npid-file " + Root +
          "/binkd.pid\nsysname \"Sample node\"\nsysop \"Sysop\"\nlocation \"Loopback\"\n" +
          "nodeinfo 115200,TCP,BINKP\n";
  const std::string cfg = Root + "/binkd.cfg";
  testutil::WriteFile(cfg, text);
  return cfg;
}

// Waits up to a minute until Text is in the file Name; whether it came.
bool WaitForText(const std::string& Name, const std::string& Text) {
  for (int tries = 0; tries < 600; ++tries) {
    if (testutil::ReadFile(Name).find(Text) != std::string::npos) return true;
    binkdtest::env()->SleepForMicroseconds(100000);
  }
  return false;
}

// A node made from the installed samples alone exchanges echomail both ways
// with crashmail over binkd, everything as the node's user: the toss that
// the installed binkd.cfg's exec line starts stores crashmail's message, with
// the log in the node's log folder; the reply posted here and packed by AUTO
// is stored there, each once.
TEST(Install, NodeFromTheSamplesExchangesEchomailWithCrashmailOverBinkd) {
  for (const char* program : {"crashmail", "crashwrite", "zip", "unzip"})
    if (!testutil::HaveProgram(program)) GTEST_SKIP() << program << " is not installed";
  if (!std::filesystem::exists(binkdtest::kBinkd)) GTEST_SKIP() << "binkd is not installed";
  testutil::TempDir prefix;
  ASSERT_TRUE(Install(prefix));
  const std::vector<std::string> installed = BinFiles(prefix);
  testutil::TempDir node;
  const std::string root = node.path();
  ASSERT_TRUE(MakeNodeFromSamples(prefix, root));
  const int nodePort = binkdtest::FreePort();
  const int uplinkPort = binkdtest::FreePort();
  // binkd with an empty environment: what its exec line needs, it names.
  binkdtest::Binkd nodeBinkd(AsNodeUser({"/usr/bin/env", "-i", binkdtest::kBinkd,
                                         NodeBinkdConfig(prefix, root, nodePort, uplinkPort)}));
  ASSERT_TRUE(binkdtest::WaitListening(nodePort, 20));
  CrashUplink uplink(uplinkPort, nodePort);

  // Written at the uplink's point, tossed and packed there, sent over binkd
  // and tossed here by binkd's exec.
  ASSERT_FALSE(tossnode::Crashwrite(
                   uplink.Path("in/"), "Hello from the uplink.\n",
                   {"FROMNAME", "Joe Writer", "FROMADDR", "2:5020/1.5", "TONAME", "All", "TOADDR",
                    "2:5020/1", "SUBJECT", "From crashmail", "AREA", "FIDO.TEST", "ORIGIN",
                    "The uplink", "PKTFROMADDR", "2:5020/1.5", "PKTTOADDR", "2:5020/1"})
                   .empty());
  testutil::RunResult crash = uplink.Toss();
  ASSERT_EQ(crash.exit_code, 0) << crash.output;
  ASSERT_EQ(uplink.Poll(), 0) << testutil::ReadFile(uplink.Path("crash.log"));
  // The toss binkd started has ended, and logged where the sample says.
  EXPECT_TRUE(WaitForText(root + "/log/PELLIX.LOG", "ENDE"))
      << testutil::ReadFile(root + "/binkd.log");
  std::vector<std::unique_ptr<TMemMsg>> here =
      tossnode::Node::ReadBase('J', root + "/msgbase/fido.test");
  ASSERT_EQ(here.size(), 1u) << testutil::ReadFile(root + "/binkd.log");
  EXPECT_EQ(here[0]->Subject, "From crashmail");
  EXPECT_EQ(BinFiles(prefix), installed);

  // The reply, posted here, tossed and packed by AUTO, fetched by the uplink.
  ASSERT_TRUE(testutil::WriteFile(node / "reply.txt", "Hello from the sample node.\n"));
  testutil::RunResult post =
      RunWithOnlyPellix(root, {prefix / "bin/plxpost32", node / "reply.txt", "FIDO.TEST",
                               "-From:Sysop", "-Subj:From_Pellix", "-run"});
  ASSERT_EQ(post.exit_code, 0) << post.output;
  testutil::RunResult auto2 = RunWithOnlyPellix(root, {prefix / "bin/plx32", "AUTO"});
  EXPECT_EQ(auto2.exit_code & 8, 0) << auto2.output;
  EXPECT_EQ(tossnode::Node::ReadBase('J', root + "/msgbase/fido.test").size(), 2u);
  ASSERT_EQ(uplink.Poll(), 0) << testutil::ReadFile(uplink.Path("crash.log"));
  crash = uplink.Toss();
  ASSERT_EQ(crash.exit_code, 0) << crash.output;
  EXPECT_EQ(uplink.Messages(), 2u) << crash.output << testutil::ReadFile(root + "/binkd.log");
  bool found = false;
  for (const auto& e : std::filesystem::directory_iterator(uplink.Path("area")))
    found |= testutil::ReadFile(e.path()).find("From Pellix") != std::string::npos;
  EXPECT_TRUE(found) << crash.output;
}

// The installed unit and timer pass systemd's own check, which finds the
// program the unit starts; the installed logrotate rule passes logrotate's
// dry run on the node's log as the node's user, the one change a sysop
// makes where the user is not called fido.
TEST(Install, UnitTimerAndLogrotateRulePassTheirCheckers) {
  testutil::TempDir prefix;
  ASSERT_TRUE(Install(prefix));
  const std::string samples = prefix / "share/pellix/samples/";
  if (!testutil::HaveProgram("systemd-analyze")) {
    std::cout << "[  SKIPPED ] systemd-analyze is not installed: the unit is not checked\n";
  } else {
    testutil::RunResult verify =
        testutil::Run({"systemd-analyze", "verify", samples + "pellix-auto.service",
                       samples + "pellix-auto.timer"});
    EXPECT_EQ(verify.exit_code, 0) << verify.output;
    EXPECT_NE(testutil::ReadFile(samples + "pellix-auto.service")
                  .find("ExecStart=" + prefix / "bin/plx32 AUTO"),
              std::string::npos);
    // Persistent= catches up on missed calendar events only.
    const std::string timer = testutil::ReadFile(samples + "pellix-auto.timer");
    EXPECT_TRUE(timer.find("Persistent=") == std::string::npos ||
                timer.find("OnCalendar=") != std::string::npos)
        << timer;
  }

  if (!testutil::HaveProgram("logrotate")) GTEST_SKIP() << "logrotate is not installed";
  testutil::TempDir node;
  const std::string root = node.path();
  ASSERT_TRUE(MakeNodeFromSamples(prefix, root));
  ASSERT_TRUE(testutil::WriteFile(root + "/log/PELLIX.LOG", "a line\n"));
  ASSERT_EQ(chown((root + "/log/PELLIX.LOG").c_str(), NodeUid(), NodeGid()), 0);
  const std::string user = getpwuid(NodeUid())->pw_name;
  const std::string group = getgrgid(NodeGid())->gr_name;
  const std::string rule = prefix / "logrotate.pellix";
  ASSERT_TRUE(testutil::WriteFile(
      rule, ReplaceAll(Sample(prefix, "logrotate.pellix", root), "fido fido", user + " " + group)));
  testutil::RunResult dry = testutil::Run({"logrotate", "-d", "-s", prefix / "state", rule});
  EXPECT_EQ(dry.exit_code, 0) << dry.output;
  EXPECT_EQ(dry.output.find("error"), std::string::npos) << dry.output;
  EXPECT_NE(dry.output.find("considering log " + root + "/log/PELLIX.LOG"), std::string::npos)
      << dry.output;
}

// Count messages of the sample's uplink 2:5020/1 for FIDO.TEST in a packet
// of the node's protected inbound, given to the node's user as a mailer
// leaves it.
void SendToSample(const std::string& Root, int From, int Count) {
  std::vector<std::unique_ptr<TMemMsg>> msgs;
  std::vector<TMemMsg*> raw;
  for (int i = From; i < From + Count; ++i) {
    msgs.push_back(tossnode::Echo("FIDO.TEST", "m" + std::to_string(i), {2, 5020, 1, 0}));
    raw.push_back(msgs.back().get());
  }
  const std::string pkt =
      tossnode::WritePacket(Root + "/inbound/", {2, 5020, 1, 0}, {2, 5020, 999, 0}, "SECRET", raw);
  EXPECT_EQ(chown(pkt.c_str(), NodeUid(), NodeGid()), 0) << pkt;
}

// The line of Text that holds Part; empty when none does.
std::string LineWith(const std::string& Text, const std::string& Part) {
  const size_t at = Text.find(Part);
  if (at == std::string::npos) return {};
  const size_t begin = Text.rfind('\n', at) + 1;
  return Text.substr(begin, Text.find('\n', at) - begin);
}

// One run of the cleaner as root leaves the sample node's base files to
// root, the node reached through a symbolic link. The next toss as the
// node's user names the base, its file, the system's reason, the owner and
// the chown once for all its messages, and fails; the chown as written
// follows the link and gives the files back, and the next run stores it all.
TEST(Install, ABaseLeftToRootIsNamedOnceWithAChownThatWorksThroughALink) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can leave a file of root's";
  if (!testutil::HaveProgram("setpriv")) GTEST_SKIP() << "setpriv is not installed";
  testutil::TempDir prefix;
  ASSERT_TRUE(Install(prefix));
  testutil::TempDir node;
  chmod(node.path().c_str(), 0755);
  const std::string root = node / "fido";
  std::filesystem::create_directories(node / "spool");
  std::filesystem::create_directory_symlink(node / "spool", root);
  ASSERT_TRUE(MakeNodeFromSamples(prefix, root));
  SendToSample(root, 0, 3);
  ASSERT_EQ(RunWithOnlyPellix(root, {prefix / "bin/plx32", "TOSS"}).exit_code & exFailed, 0);

  const testutil::RunResult pack = testutil::RunWith(
      {"/usr/bin/env", "-i", "PELLIX=" + root, prefix / "bin/plxcln32", "PACKALL"},
      {root, 300, true});
  ASSERT_EQ(pack.exit_code, 0) << pack.output;
  const std::string jhr = root + "/msgbase/fido.test.jhr";
  struct stat st {};
  ASSERT_EQ(stat(jhr.c_str(), &st), 0);
  ASSERT_EQ(st.st_uid, 0u) << "the cleaner as root left the base to its user";

  SendToSample(root, 3, 5);
  const testutil::RunResult refused = RunWithOnlyPellix(root, {prefix / "bin/plx32", "TOSS"});
  EXPECT_NE(refused.exit_code & exFailed, 0) << refused.output;
  size_t said = 0;
  for (size_t at = refused.output.find("area FIDO.TEST: "); at != std::string::npos;
       at = refused.output.find("area FIDO.TEST: ", at + 1))
    ++said;
  EXPECT_EQ(said, 1u) << refused.output;
  const std::string self =
      std::string(getpwuid(NodeUid())->pw_name) + ":" + getgrgid(NodeGid())->gr_name;
  const std::string line = LineWith(refused.output, "area FIDO.TEST: ");
  EXPECT_NE(line.find(": " + root + "/msgbase/fido.test."), std::string::npos) << line;
  EXPECT_NE(line.find(": Permission denied; it belongs to " + std::string(getpwuid(0)->pw_name) +
                      ":" + getgrgid(0)->gr_name + " and this run is " + self),
            std::string::npos)
      << line;
  const std::string advice = "with chown -R " + self + " " + root + "/";
  ASSERT_TRUE(line.ends_with(advice)) << line;

  // The advice word for word, as root types it.
  std::istringstream words(line.substr(line.size() - advice.size() + 5));
  const std::vector<std::string> chownArgv((std::istream_iterator<std::string>(words)),
                                           std::istream_iterator<std::string>());
  ASSERT_EQ(testutil::Run(chownArgv).exit_code, 0);
  ASSERT_EQ(stat(jhr.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, NodeUid()) << "the chown did not follow the link";

  const testutil::RunResult after = RunWithOnlyPellix(root, {prefix / "bin/plx32", "AUTO"});
  EXPECT_EQ(after.exit_code & exFailed, 0) << after.output;
  EXPECT_EQ(tossnode::Node::ReadBase('J', root + "/msgbase/fido.test").size(), 8u);
}

// The sample areas do what their comments say: the nightly PACK leaves an
// area of 150 messages whole (at most 2000 are kept), and the export for
// GoldED names the netmail folder NETMAIL once, the netmail area apart.
TEST(Install, TheSampleAreasDoWhatTheirCommentsSay) {
  testutil::TempDir prefix;
  ASSERT_TRUE(Install(prefix));
  testutil::TempDir node;
  const std::string root = node.path();
  ASSERT_TRUE(MakeNodeFromSamples(prefix, root));
  SendToSample(root, 0, 150);
  ASSERT_EQ(RunWithOnlyPellix(root, {prefix / "bin/plx32", "TOSS"}).exit_code & exFailed, 0);
  ASSERT_EQ(tossnode::Node::ReadBase('J', root + "/msgbase/fido.test").size(), 150u);
  const testutil::RunResult pack = RunWithOnlyPellix(root, {prefix / "bin/plxcln32", "PACK"});
  EXPECT_EQ(pack.exit_code, 0) << pack.output;
  EXPECT_EQ(tossnode::Node::ReadBase('J', root + "/msgbase/fido.test").size(), 150u);

  const testutil::RunResult exported =
      RunWithOnlyPellix(root, {prefix / "bin/plxcfg32", "EXPORT", "GOLDED", root + "/golded.cfg"});
  EXPECT_EQ(exported.exit_code, 0) << exported.output;
  const std::string golded = testutil::ReadFile(root + "/golded.cfg");
  size_t netmail = 0;
  for (size_t at = golded.find("AREA NETMAIL "); at != std::string::npos;
       at = golded.find("AREA NETMAIL ", at + 1))
    ++netmail;
  EXPECT_EQ(netmail, 1u) << golded;
  EXPECT_NE(golded.find("AREA NETMAIL.IN "), std::string::npos) << golded;
}

}  // namespace
