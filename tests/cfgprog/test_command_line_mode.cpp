// plxcfg32 EXPORT and IMPORT as a script runs them: the program of this build
// under "env -i", with only PELLIX set, as cron starts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/exit_codes.h"
#include "platform/env.h"
#include "tests/common/testutil.h"

namespace {

// The program built next to the tests, not one found on PATH.
const std::string kProgram = std::string(PELLIX_BINARY_DIR) + "/cfgprog/plxcfg32";

class CommandLineTest : public ::testing::Test {
 public:
  CommandLineTest() {
    for (const char* d : {"work", "netmail", "export"})
      std::filesystem::create_directories(Path(d));
    Write("plxlng.cfg",
          testutil::ReadFile(std::string(PELLIX_SOURCE_DIR) + "/config/lang/plxlng.cfg"));
    // Two links, and one echo area FIDO.GER that is linked to 2:240/5 only.
    Write("plxlink.ini", "[2:240/5]\nSysop=A\n[2:240/6]\nSysop=B\n");
    Write("plxarea.ini",
          "[FIDO.GER]\nPath=/jam/fidoger\nBasetyp=J\nTyp=E\nMainaka=2:240/1\nLinkcount=1\n"
          "Link=2:240/5\n");
    WriteMainIni("");
  }

  // pellix.ini naming the AREAS.BBS and GoldEd files, with Flags added to
  // its [PLXFLAGS] section.
  void WriteMainIni(const std::string& Flags) {
    Write("pellix.ini",
          "[PLXAKA]\nMainAka=2:240/1\n[NETMAILFOLDER]\nBaseTyp=N\nPath=" + Path("netmail/") +
              "\n[PLXPATH]\nWorkPath=" + Path("work/") + "\nAreasBBS=" + Path("export/areas.bbs") +
              "\nGoldEdCfg=" + Path("export/golded.cfg") + "\n[PLXFLAGS]\n" + Flags);
  }

  testutil::RunResult Run(const std::vector<std::string>& Args) {
    // "env -i" empties the environment, so the program finds its files only through PELLIX, which
    // is set to the temporary folder.
    std::vector<std::string> argv = {"env", "-i", "PELLIX=" + dir.path(), kProgram};
    argv.insert(argv.end(), Args.begin(), Args.end());
    return testutil::Run(argv);
  }

  std::string Path(const std::string& Name) const { return dir.path() + "/" + Name; }
  void Write(const std::string& Name, const std::string& Text) {
    ASSERT_TRUE(testutil::WriteFile(Path(Name), Text)) << Name;
  }
  std::string Read(const std::string& Name) const { return testutil::ReadFile(Path(Name)); }

  testutil::TempDir dir;
};

bool Has(const std::string& Text, const std::string& Part) {
  return Text.find(Part) != std::string::npos;
}

TEST_F(CommandLineTest, ExportsToTheConfiguredFileOrTheOneGiven) {
  testutil::RunResult r = Run({"export", "areasbbs"});
  // The lower-case command and format are accepted. Lines of AREAS.BBS end in CR LF.
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(Has(Read("export/areas.bbs"), "!/jam/fidoger FIDO.GER")) << Read("export/areas.bbs");
  EXPECT_TRUE(Has(Read("export/areas.bbs"), "  2:240/5 \r\n"));

  r = Run({"EXPORT", "GoldEd25", Path("export/other.cfg")});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(Has(Read("export/other.cfg"), "AREADEF FIDO.GER"));
  // A file named on the command line replaces the configured GoldEd file, which must not be
  // created.
  EXPECT_FALSE(std::filesystem::exists(Path("export/golded.cfg")));

  r = Run({"EXPORT", "GOLDED"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(Has(Read("export/golded.cfg"), "AREA FIDO.GER \"FIDO.GER\" JE /jam/fidoger"));
}

// EXPORT MAILBOX: the bulletin board of [MAILBOX], in its folder or the one given.
TEST_F(CommandLineTest, ExportsToTheBulletinBoard) {
  std::filesystem::create_directories(Path("pb"));
  std::filesystem::create_directories(Path("other"));
  Write("plxarea.ini", "[FIDO.GER]\nPath=/jam/fidoger\nBasetyp=J\nTyp=E\nNr=7\nMainaka=2:240/1\n");
  testutil::RunResult r = Run({"EXPORT", "MAILBOX"});
  // Without a [MAILBOX] section, EXPORT MAILBOX ends with exIoError and says why.
  EXPECT_EQ(r.exit_code, exIoError) << r.output;
  EXPECT_TRUE(Has(r.output, "No bulletin-board program is configured")) << r.output;

  // BbsRoot /jam under drive C: turns /jam/fidoger into C:\fidoger in the Proboard record.
  WriteMainIni("[MAILBOX]\nMailbox=PB_212\nMailboxPath=" + Path("pb/") +
               "\nBbsDrive=C:\nBbsRoot=/jam\n");
  r = Run({"EXPORT", "MAILBOX"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "Exporting the message areas to Proboard 2.12")) << r.output;
  EXPECT_TRUE(Has(r.output, "    7  J  FIDO.GER")) << r.output;
  EXPECT_TRUE(Has(r.output, "Mailbox export finished")) << r.output;
  std::string pb = Read("pb/messages.pb");
  // Area Nr=7 needs seven 500-byte records. It sits in the seventh, at 6 * 500, with its path at
  // byte 88 ending in a zero byte.
  ASSERT_EQ(pb.size(), 7u * 500);
  EXPECT_EQ(pb.substr(6 * 500 + 88, 11), std::string("C:\\fidoger\0", 11));

  // A folder given on the command line takes the place of MailboxPath and gets the same bytes.
  r = Run({"EXPORT", "MAILBOX", Path("other")});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(Read("other/messages.pb"), pb);
}

TEST_F(CommandLineTest, ImportWritesTheAreaListBackAndAutoExportFollows) {
  // With AutoExportAreasBBS set, an import also rewrites AREAS.BBS from the imported list.
  WriteMainIni("AutoExportAreasBBS=1\n");
  Write("export/squish.cfg",
        "; Squish areas\nNetArea NETMAIL /fd/mail -p2:240/1\n"
        "EchoArea FIDO.GER /sq/fidoger -$ -p2:240/5 2:240/6\n"
        "EchoArea NEW.ECHO /sq/new -$ -p2:240/6\n");
  testutil::RunResult r = Run({"IMPORT", "SQUISH", Path("export/squish.cfg")});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::string ini = Read("plxarea.ini");
  EXPECT_TRUE(Has(ini, "[NEW.ECHO]")) << ini;
  EXPECT_TRUE(Has(ini, "Path=/sq/fidoger")) << ini;
  // The netmail path comes back with a trailing slash added.
  EXPECT_TRUE(Has(ini, "Path=/fd/mail/")) << ini;
  // The changed list went on to AREAS.BBS.
  std::string bbs = Read("export/areas.bbs");
  EXPECT_TRUE(Has(bbs, "$/sq/new NEW.ECHO")) << bbs;
  EXPECT_TRUE(Has(bbs, "$/sq/fidoger FIDO.GER")) << bbs;

  // What the next program reads is the imported list.
  r = Run({"EXPORT", "SQUISH", Path("export/again.cfg")});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // A fresh process reads the saved plxarea.ini, so this line proves that FIDO.GER kept both links
  // it was given in squish.cfg.
  EXPECT_TRUE(Has(Read("export/again.cfg"), "-p2:240/1 2:240/5 2:240/6 \r\n"));
}

TEST_F(CommandLineTest, ALineLeftOutIsReportedAndTheRestIsTaken) {
  Write("export/areas.bbs", "origin\n!/jam/" + std::string(90, 'x') + " TOO.LONG\n!/jam/ok OK\n");
  testutil::RunResult r = Run({"IMPORT", "AREASBBS", Path("export/areas.bbs")});
  EXPECT_EQ(r.exit_code, exDataError) << r.output;
  EXPECT_TRUE(Has(r.output, "Line 2 of " + Path("export/areas.bbs"))) << r.output;
  EXPECT_TRUE(Has(Read("plxarea.ini"), "[OK]"));
  EXPECT_FALSE(Has(Read("plxarea.ini"), "TOO.LONG"));
}

TEST_F(CommandLineTest, HostileLinesAreLeftOutAndNeverReachTheAreaList) {
  // The first tag has a carriage return and "PATH=/etc" inside it. Then come a relative path, a
  // path with "..", and a last line whose tag differs from OK only in case. Only the OK line may
  // reach plxarea.ini.
  Write("export/areas.bbs",
        "!/jam/x [JINJ]\rPATH=/etc\n!jam/rel REL\n!/jam/../etc UP\n"
        "!/jam/ok OK\n!/jam/again ok\n");
  testutil::RunResult r = Run({"IMPORT", "AREASBBS", Path("export/areas.bbs")});
  EXPECT_EQ(r.exit_code, exDataError) << r.output;
  std::string ini = Read("plxarea.ini");
  for (const char* gone : {"JINJ", "PATH=/etc", "REL", "UP", "/jam/again"})
    EXPECT_FALSE(Has(ini, gone)) << gone << "\n" << ini;
  EXPECT_TRUE(Has(ini, "[OK]")) << ini;
  EXPECT_TRUE(Has(ini, "Path=/jam/ok")) << ini;
  EXPECT_TRUE(Has(r.output, "Line 5 of " + Path("export/areas.bbs"))) << r.output;
}

TEST_F(CommandLineTest, ImportWritesNothingWhileAnotherProgramHoldsTheBusyLock) {
  WriteMainIni("Multiline=1\n");
  // With Multiline=1, pellix.bsy is the busy lock. Byte 0 stays locked by this process for the
  // whole run, and the import ends with exLockHeld leaving plxarea.ini as it was.
  Write("pellix.bsy", "1\n");
  std::unique_ptr<platform::File> lock;
  platform::OpenOptions o;
  o.access = platform::Access::kReadWrite;
  ASSERT_EQ(platform::Env::Default()->OpenFile(Path("pellix.bsy"), o, &lock), 0);
  ASSERT_EQ(lock->Lock(0, 1), 0);
  std::string before = Read("plxarea.ini");
  Write("import.bbs", "=\n!/jam/new NEW.ECHO 2:240/5\n");
  testutil::RunResult r = Run({"IMPORT", "AREASBBS", Path("import.bbs")});
  EXPECT_EQ(r.exit_code, exLockHeld) << r.output;
  EXPECT_EQ(Read("plxarea.ini"), before);
}

// The refusals: the exit code and what the sysop is told.
TEST_F(CommandLineTest, WrongCommandLinesAndMissingFiles) {
  struct TCase {
    std::vector<std::string> Args;
    int Exit;
    std::string Said;
  };
  const std::vector<TCase> cases = {
      {{"EXPORT", "FOO"}, exUsage, "unknown format \"FOO\""},
      {{"IMPORT", "TIMED", "x"}, exUsage, "unknown format"},
      {{"IMPORT", "SQUISH"}, exUsage, "Usage: plxcfg32"},
      {{"TOSS"}, exUsage, "Usage: plxcfg32"},
      {{"EXPORT", "AREASBBS", "a", "b"}, exUsage, "Usage: plxcfg32"},
      {{"--help"}, 0, "IMPORT <format> <file>"},
      {{"EXPORT", "SQUISH"}, exConfigError, "SquishCfg in pellix.ini"},
      {{"IMPORT", "AREASBBS", "/nonexistent/areas.bbs"}, exIoError, "/nonexistent/areas.bbs"},
      {{"EXPORT", "TIMED", "/nonexistent/timed.cfg"}, exIoError, "/nonexistent/timed.cfg"},
  };
  for (const TCase& c : cases) {
    // The trace names the first two arguments, so a failing case can be told apart from the
    // others.
    SCOPED_TRACE(c.Args[0] + " " + (c.Args.size() > 1 ? c.Args[1] : ""));
    testutil::RunResult r = Run(c.Args);
    EXPECT_EQ(r.exit_code, c.Exit) << r.output;
    EXPECT_TRUE(Has(r.output, c.Said)) << r.output;
  }
  // A log that cannot be opened: said, and the export that worked still fails.
  std::string ini = Read("pellix.ini");
  // "[PLXPATH]\n" is 10 characters long, so LogPath becomes the first key of that section. It
  // names a folder that does not exist.
  ini.insert(ini.find("[PLXPATH]\n") + 10, "LogPath=" + Path("nolog/") + "\n");
  Write("pellix.ini", ini);
  testutil::RunResult log = Run({"EXPORT", "AREASBBS"});
  // The export itself works, yet the run still ends with exIoError because the log could not be
  // opened.
  EXPECT_EQ(log.exit_code, exIoError) << log.output;
  EXPECT_TRUE(Has(log.output, "Cannot open the log file " + Path("nolog/PELLIX.LOG")))
      << log.output;

  std::filesystem::remove(Path("pellix.ini"));
  // Without pellix.ini the run stops with exConfigError before anything is written, so x.bbs is
  // never created.
  testutil::RunResult r = Run({"EXPORT", "AREASBBS", Path("x.bbs")});
  EXPECT_EQ(r.exit_code, exConfigError) << r.output;
  EXPECT_TRUE(Has(r.output, "pellix.ini")) << r.output;
  EXPECT_FALSE(std::filesystem::exists(Path("x.bbs")));
}

}  // namespace
