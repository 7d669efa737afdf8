// The command line all four programs share: --help and --version answer on
// standard output with exit 0; plxcfg32 refuses an unknown word or switch on
// standard error with exit 72 before anything is read or written (the others
// run the words they know: test_main_routine.cpp, test_plxcln32.cpp,
// test_plxpost32.cpp); a run
// without a language file names every folder searched and exits 78 (plx32
// fails with its failure bit 8).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "config/exit_codes.h"
#include "tests/common/testutil.h"

namespace {

struct TProgram {
  const char* Name;
  const char* Folder;                    // its folder in the build tree
  std::vector<std::string> UnknownWord;  // a line with one word too many; none: refuses none
  std::vector<std::string> WorkingLine;  // a line that would start a run
};

const TProgram kPrograms[] = {
    {"plx32", "toss", {}, {"TOSS"}},  // refuses no word
    {"plxpost32", "poster", {}, {"text.txt", "NETMAIL", "-run"}},
    {"plxcln32", "cleaner", {}, {"PACK"}},
    {"plxcfg32", "cfgprog", {"XYZZY", "EXPORT"}, {"EXPORT", "AREASBBS", "areas.bbs"}},
};

// Runs Program of the build (or the copy at Path) with Args, PELLIX naming Node
// and nothing else in its environment.
testutil::RunResult RunIn(const std::string& Path, const std::string& Node,
                          std::vector<std::string> Args) {
  Args.insert(Args.begin(), {"/usr/bin/env", "-i", "PELLIX=" + Node, Path});
  testutil::RunOptions options{Node, 60};
  options.split_stderr = true;
  return testutil::RunWith(Args, options);
}

std::string BuiltProgram(const TProgram& P) {
  return std::string(PELLIX_BINARY_DIR) + "/" + P.Folder + "/" + P.Name;
}

// The exit code Program gives for the failure Code: plx32 tells a failure by
// its bit 8 alone, the others by the code itself.
int FailureCode(const TProgram& Program, int Code) {
  return std::string_view(Program.Name) == "plx32" ? exFailed : Code;
}

bool IsEmptyFolder(const std::string& Dir) {
  return std::filesystem::is_empty(Dir);
}

struct TAnswerCase {
  std::string What;
  std::vector<std::string> Args;  // empty: the program's own unknown-word line
  bool OnStdout;
  std::string Begins;  // what the answer's first line begins with; %s is the program
  int ExitCode;
};

std::string WithProgram(std::string Text, const std::string& Program) {
  size_t at = Text.find("%s");
  if (at != std::string::npos) Text.replace(at, 2, Program);
  return Text;
}

TEST(CommandLines, EveryProgramAnswersAndRefusesAlike) {
  const std::vector<TAnswerCase> cases = {
      {"--help", {"--help"}, true, "Usage: %s ", 0},
      {"-?", {"-?"}, true, "Usage: %s ", 0},
      {"--version", {"--version"}, true, "%s (" + ProgName + ") " + ProgVersion + "\n", 0},
      {"unknown word", {}, false, "%s: unknown word \"", exUsage},
      {"unknown switch", {"-FOO"}, false, "%s: unknown switch \"-FOO\"\n", exUsage},
      {"misspelt switch", {"-Frm:x"}, false, "%s: unknown switch \"-Frm:x\"\n", exUsage},
  };
  for (const TProgram& p : kPrograms) {
    for (const TAnswerCase& c : cases) {
      if (p.UnknownWord.empty() && c.ExitCode == exUsage) continue;
      SCOPED_TRACE(std::string(p.Name) + " " + c.What);
      testutil::TempDir node;  // stays empty: nothing may be read into or written
      testutil::RunResult r =
          RunIn(BuiltProgram(p), node.path(), c.Args.empty() ? p.UnknownWord : c.Args);
      const std::string& answer = c.OnStdout ? r.output : r.errors;
      const std::string& other = c.OnStdout ? r.errors : r.output;
      EXPECT_EQ(r.exit_code, c.ExitCode == 0 ? 0 : FailureCode(p, c.ExitCode));
      EXPECT_EQ(answer.rfind(WithProgram(c.Begins, p.Name), 0), 0u) << answer;
      EXPECT_EQ(other, "");
      EXPECT_TRUE(IsEmptyFolder(node.path()));
      if (!c.OnStdout) {
        EXPECT_NE(answer.find("Usage: "), std::string::npos) << answer;
      }
    }
  }
}

// A copy of each program in a folder of its own, with no language file
// anywhere it looks.
TEST(CommandLines, AMissingLanguageFileNamesEveryFolderSearched) {
  testutil::TempDir bin;
  for (const TProgram& p : kPrograms) {
    SCOPED_TRACE(p.Name);
    const std::string copy = bin / p.Name;
    std::filesystem::copy_file(BuiltProgram(p), copy);
    testutil::TempDir node;
    testutil::RunResult r = RunIn(copy, node.path(), p.WorkingLine);
    EXPECT_EQ(r.exit_code, FailureCode(p, exConfigError));
    EXPECT_EQ(r.output, "");
    const std::string share = std::filesystem::path(bin.path()).parent_path() / "share/pellix/";
    for (const std::string& dir : {node.path() + "/", bin.path() + "/", share})
      EXPECT_NE(r.errors.find(" " + dir), std::string::npos) << dir << "\n" << r.errors;
    EXPECT_EQ(r.errors.rfind(std::string(p.Name) + ": ", 0), 0u) << r.errors;
    EXPECT_TRUE(IsEmptyFolder(node.path()));
  }
}

// The configuration program takes the language file that stands beside it,
// as the others do, and compiles it where it can.
TEST(CommandLines, ConfigurationProgramUsesTheLanguageFileBesideIt) {
  testutil::TempDir bin;
  testutil::TempDir node;
  std::filesystem::copy_file(BuiltProgram(kPrograms[3]), bin / "plxcfg32");
  std::filesystem::copy_file(std::string(PELLIX_SOURCE_DIR) + "/config/lang/plxlng.cfg",
                             bin / "plxlng.cfg");
  for (const char* name : {"pellix.ini", "plxlink.ini", "plxarea.ini"})
    std::filesystem::copy_file(std::string(PELLIX_SOURCE_DIR) + "/doc/samples/" + name,
                               node / name);
  // The log goes into the node, not into the sample's system folder.
  std::string ini = testutil::ReadFile(node / "pellix.ini");
  const std::string log = "LogPath=/var/spool/fido/log/";
  ASSERT_NE(ini.find(log), std::string::npos);
  ini.replace(ini.find(log), log.size(), "LogPath=" + node.path() + "/");
  testutil::WriteFile(node / "pellix.ini", ini);
  testutil::RunResult r = RunIn(bin / "plxcfg32", node.path(), kPrograms[3].WorkingLine);
  EXPECT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_TRUE(std::filesystem::exists(bin / "plxlng.plx"));
  EXPECT_TRUE(std::filesystem::exists(node / "areas.bbs")) << r.output << r.errors;
}

// A start without pellix.ini, in a folder that exists and in one that does
// not: each program names the missing file, says nothing else wrong (no
// "No compiled language file"), and writes nothing there.
TEST(CommandLines, AMissingPellixIniIsNamedAndNothingElse) {
  testutil::TempDir bin;
  std::filesystem::copy_file(std::string(PELLIX_SOURCE_DIR) + "/config/lang/plxlng.cfg",
                             bin / "plxlng.cfg");
  for (const TProgram& p : kPrograms) std::filesystem::copy_file(BuiltProgram(p), bin / p.Name);
  const int codes[] = {exFailed, 1, 1, exConfigError};  // in the order of kPrograms
  for (bool folder : {true, false}) {
    for (size_t i = 0; i < std::size(kPrograms); ++i) {
      const TProgram& p = kPrograms[i];
      // In a folder that exists, the configuration program makes a new
      // configuration.
      if (folder && i == 3) continue;
      SCOPED_TRACE(std::string(p.Name) + (folder ? ", its folder there" : ", no folder"));
      testutil::TempDir node;
      const std::string config = folder ? node.path() : node / "missing";
      std::vector<std::string> args{"/usr/bin/env", "-i", "PELLIX=" + config, bin / p.Name};
      if (i == 1)  // the poster's line whole, its text outside the node
        args.insert(args.end(), {bin / "plxlng.cfg", "NETMAIL", "-Dest:2:240/2", "-run"});
      else
        args.insert(args.end(), p.WorkingLine.begin(), p.WorkingLine.end());
      testutil::RunOptions options{node.path(), 60};
      options.split_stderr = true;
      testutil::RunResult r = testutil::RunWith(args, options);
      const std::string said = r.output + r.errors;
      EXPECT_EQ(r.exit_code, codes[i]) << said;
      EXPECT_NE(said.find("The configuration file " + config + "/pellix.ini does not exist"),
                std::string::npos)
          << said;
      EXPECT_EQ(said.find("language file"), std::string::npos) << said;
      EXPECT_EQ(said.find("plxuplnk"), std::string::npos) << said;
      EXPECT_TRUE(IsEmptyFolder(node.path()));
    }
  }
}

}  // namespace
