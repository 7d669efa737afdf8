// The installed programs and a node set up from the sample configuration
// alone: `cmake --install` into a scratch prefix, the samples copied and
// filled in, a packet written by crashmail's crashwrite tossed into a JAM
// area by the installed plx32 with no variable but PELLIX.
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
  for (const char* name : {"pellix.ini", "plxlink.ini", "plxarea.ini"}) {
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

  // The installed usage says where the configuration is looked for.
  testutil::RunResult help = RunWithOnlyPellix(root + "/", {prefix / "bin/plx32", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("PELLIX"), std::string::npos);
}

}  // namespace
