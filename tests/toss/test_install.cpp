// The installed programs and a node set up from the sample configuration
// alone: `cmake --install` into a scratch prefix, the samples copied and
// filled in, a packet written by crashmail's crashwrite tossed into a JAM
// area by the installed plx32 with no variable but PELLIX, then runs as
// cron makes them. And the installed manual, found by man.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/exit_codes.h"
#include "tests/toss/tossnode.h"

namespace {

// Text with every From replaced by To.
std::string ReplaceAll(std::string Text, const std::string& From, const std::string& To) {
  for (size_t at = Text.find(From); at != std::string::npos; at = Text.find(From, at + To.size()))
    Text.replace(at, From.size(), To);
  return Text;
}

// The samples a node is made of (the others are for binkd, cron, systemd
// and logrotate).
const char* const kNodeSamples[] = {"pellix.ini",   "plxlink.ini",  "plxarea.ini",
                                    "plxgroup.ini", "plxuplnk.ini", "plxroute.cfg",
                                    "plxzip.ini",   "plxalias.cfg", "AREAFIX.HLP"};

// Runs Program with only PELLIX=Config in its environment, as cron would.
testutil::RunResult RunWithOnlyPellix(const std::string& Config,
                                      const std::vector<std::string>& Args) {
  std::vector<std::string> argv = {"/usr/bin/env", "-i", "PELLIX=" + Config};
  argv.insert(argv.end(), Args.begin(), Args.end());
  return testutil::RunWith(argv, testutil::RunOptions{Config, 300, true});
}

TEST(Install, InstalledPlx32TossesIntoANodeMadeFromTheSamples) {
  testutil::TempDir prefix;
  testutil::RunResult install =
      testutil::Run({"cmake", "--install", PELLIX_BINARY_DIR, "--prefix", prefix.path()});
  ASSERT_EQ(install.exit_code, 0) << install.output;
  const std::string share = prefix / "share/pellix/";
  for (const std::string f : {"bin/plx32", "share/pellix/plxlng.cfg", "share/pellix/plxlng.de.cfg",
                              "share/man/man1/plx32.1", "share/man/man5/pellix.ini.5"})
    EXPECT_TRUE(std::filesystem::exists(prefix / f)) << f;

  // A new node: the samples with its own folders; addresses as they stand.
  testutil::TempDir node;
  const std::string root = node.path();
  for (const char* name : kNodeSamples) {
    std::string text = testutil::ReadFile(share + "samples/" + name);
    ASSERT_FALSE(text.empty()) << name;
    ASSERT_TRUE(testutil::WriteFile(node / name, ReplaceAll(text, "/var/spool/fido", root)));
  }
  for (const char* dir : {"netmail", "work", "inbound", "tmpinbound", "unsecure", "localinbound",
                          "outbound", "log", "msgbase"})
    std::filesystem::create_directories(node / dir);

  ASSERT_FALSE(
      tossnode::Crashwrite(root + "/inbound/", "Hello from the uplink.\n",
                           {"FROMNAME", "Joe Writer", "FROMADDR",   "2:5020/1",   "TONAME",
                            "All",      "TOADDR",     "2:5020/999", "SUBJECT",    "First message",
                            "AREA",     "FIDO.TEST",  "ORIGIN",     "The uplink", "PKTFROMADDR",
                            "2:5020/1", "PKTTOADDR",  "2:5020/999", "PASSWORD",   "SECRET"})
          .empty());

  testutil::RunResult toss = RunWithOnlyPellix(root + "/", {prefix / "bin/plx32", "TOSS"});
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

  // From cron: the first AUTO packs what the toss left; the second finds
  // nothing to do, so it prints nothing and cron mails nothing.
  testutil::RunResult first = RunWithOnlyPellix(root + "/", {prefix / "bin/plx32", "AUTO"});
  EXPECT_EQ(first.exit_code & 8, 0) << first.output;
  testutil::RunResult idle = RunWithOnlyPellix(root + "/", {prefix / "bin/plx32", "AUTO"});
  EXPECT_EQ(idle.exit_code, 0) << idle.output;
  EXPECT_EQ(idle.output, "");
  log = testutil::ReadFile(node / "log/PELLIX.LOG");
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;

  // The installed usage says where the configuration is looked for.
  testutil::RunResult help = RunWithOnlyPellix(root + "/", {prefix / "bin/plx32", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("PELLIX"), std::string::npos);
}

// Every page is found by man through PATH alone, names the real prefix, and
// the installed programs carry no debugging information.
TEST(Install, ManualIsFoundWithoutManpathAndProgramsAreStripped) {
  if (!testutil::HaveProgram("man")) GTEST_SKIP() << "man is not installed";
  testutil::TempDir prefix;
  testutil::RunResult install =
      testutil::Run({"cmake", "--install", PELLIX_BINARY_DIR, "--prefix", prefix.path()});
  ASSERT_EQ(install.exit_code, 0) << install.output;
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

}  // namespace
