// The tosser's main routine and the program plx32: action words, switches,
// the order in which actions run, the closing log entry and the exit code.
#include "toss/main_routine.h"
#include "toss/tosser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/exit_codes.h"
#include "config/language.h"
#include "tests/toss/recording_toss.h"
#include "tests/toss/tossnode.h"
#include "toss/actions.h"

namespace {

using tossnode::Node;

using tossnode::ArgsEnv;

class MainRoutine : public ::testing::Test {
 protected:
  void SetUp() override {
    node.Save();
    ErrorLevel = 0;
  }
  // Runs the main routine with Args on the node; its result.
  int32_t RunMain(std::vector<std::string> Args, int32_t Flags = 0) {
    ArgsEnv env(std::move(Args));
    return TosserMain(Flags);
  }
  // The commands of the log in order, "BEFEHL    > " cut off.
  std::vector<std::string> Commands() const {
    std::vector<std::string> out;
    for (const std::string& l : node.LogLines("BEFEHL")) out.push_back(l.substr(12));
    return out;
  }
  // The index of the first report equal to Text, or -1.
  int IndexOf(const std::string& Text) const {
    for (size_t i = 0; i < sink.reports.size(); ++i)
      if (sink.reports[i].Text == Text) return static_cast<int>(i);
    return -1;
  }

  Node node;
  cfgtest::ReportSink sink;
};

using Words = std::vector<std::string>;

TEST_F(MainRoutine, NoWordsBuildsAndEndsARunWithoutActions) {
  EXPECT_EQ(RunMain({}), 0);
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(node.LogLines("ENDE").size(), 1u);
  EXPECT_TRUE(sink.Has("Start Pellix/32-Main"));
  EXPECT_TRUE(sink.Has("End Pellix"));
  EXPECT_EQ(ActiveCfg, nullptr);
}

TEST_F(MainRoutine, WordsInAnyCaseSetTheirActionsInBitOrder) {
  struct {
    Words Args;
    Words Commands;
  } cases[] = {
      {{"toss"}, {"UNZIP", "TOSS", "ZIP"}},
      {{"TOSS", "toss"}, {"UNZIP", "TOSS", "ZIP"}},
      {{"Pack", "unknown", "tossii"}, {"PACK", "ZIP"}},
      {{"IMPORT", "BAD"}, {"BAD", "IMPORT"}},
      {{"AUTO"}, {"UNZIP", "TOSS", "SCAN", "PACK", "ZIP", "IMPORT"}},
      {{"TOSSERS", "-TOSS"}, {}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(DiskFileName(node.Path("PELLIX.LOG")));
    RunMain(c.Args);
    EXPECT_EQ(Commands(), c.Commands) << c.Args[0];
  }
}

TEST_F(MainRoutine, NoZipSkipsPackingAfterTheToss) {
  RunMain({"TOSS", "-NoZip", "-debug"});
  EXPECT_EQ(Commands(), (Words{"UNZIP", "TOSS", "ZIP"}));
  EXPECT_TRUE(sink.Has("  Nothing to unpack"));
  EXPECT_FALSE(sink.Has("  Nothing to pack"));
}

TEST_F(MainRoutine, ZipWithNoZipPacksAtOnceBeforeEveryOtherAction) {
  RunMain({"TOSS", "ZIP", "/nozip", "-debug"});
  int zip = IndexOf("  Nothing to pack");
  int unzip = IndexOf("  Nothing to unpack");
  ASSERT_GE(zip, 0);
  ASSERT_GE(unzip, 0);
  EXPECT_LT(zip, unzip);
}

TEST_F(MainRoutine, BadSetsTossAgainWhichRunsBeforeZip) {
  // One bad message meant for an area that was missing, waiting in the bad area.
  auto m = tossnode::Echo(tossnode::kJamArea, "again");
  m->SetKludge(BadReasonKludge, "AREA 2:240/2");
  {
    TAbsMsgBase* bad = OpenMsgBase('N', node.AreaBase("BADMAIL"), 0);
    ASSERT_NE(bad, nullptr);
    ASSERT_EQ(bad->WriteMsg(m.get()), 0);
    CloseMsgBase(bad);
  }
  RunMain({}, actToss | actSayErr | actBad | actZip);
  EXPECT_EQ(Commands(), (Words{"TOSS", "BAD", "TOSS", "ZIP"}));
  EXPECT_TRUE(sink.Has("1 Badmails verarbeitet"));
}

TEST_F(MainRoutine, CompileRebuildsTheCompiledFiles) {
  RunMain({});
  // Current by date, so only the word rebuilds it.
  node.SetTime("plxarea.ini", 1000000000);
  node.SetTime("plxarea.plx", 1000000100);
  RunMain({});
  EXPECT_EQ(node.Time("plxarea.plx"), 1000000100);
  RunMain({"compile"});
  EXPECT_GT(node.Time("plxarea.plx"), 1000000100);
  EXPECT_TRUE(Commands().empty());
}

TEST_F(MainRoutine, DebugLogsTheParametersAsGivenAndShowsTheLevelOnlyOnScreen) {
  RunMain({"toss", "-Debug"});
  std::vector<std::string> lines = node.LogLines("COMMENT");
  bool found = false;
  for (const std::string& l : lines)
    found |= l.find("Command Line Parameter: toss -Debug ") != std::string::npos;
  EXPECT_TRUE(found) << node.Log();
  EXPECT_TRUE(sink.Has("Exit with errorlevel 0"));
  EXPECT_EQ(node.Log().find("Exit with errorlevel"), std::string::npos);
}

TEST_F(MainRoutine, ASecondCallDuringARunDoesNothing) {
  TTossActions running(0);
  ASSERT_EQ(running.Status, 0);
  size_t before = sink.reports.size();
  EXPECT_EQ(RunMain({"TOSS"}), 0);
  EXPECT_EQ(sink.reports.size(), before);
}

TEST_F(MainRoutine, FailedSetUpRunsNothing) {
  node.Write("pellix.ini",
             "[PLXAKA]\nMainAka=2:240/1\n[PLXPATH]\nWorkPath=" + node.Path("missing/") + "\n");
  EXPECT_EQ(RunMain({"TOSS"}), 0);
  EXPECT_TRUE(sink.Has("Set-up failed: nothing was done"));
  EXPECT_EQ(LastRunFailure, exConfigError);
  // No action ran; the log ends the run with its status.
  EXPECT_TRUE(node.LogLines("BEFEHL").empty());
  std::vector<std::string> ende = node.LogLines("ENDE");
  ASSERT_EQ(ende.size(), 1u);
  EXPECT_NE(ende[0].find(" failure status -"), std::string::npos) << ende[0];
}

// ---- the program ----

TEST(Plx32Program, WithoutParametersItListsItsWords) {
  testutil::RunResult r = testutil::Run({tossnode::Plx32Path()});
  EXPECT_EQ(r.exit_code, 0);
  for (const char* word : {"TOSS", "TOSSII", "SCAN", "PACK", "BAD", "COMPILE", "AUTO"})
    EXPECT_NE(r.output.find(word), std::string::npos) << word;
}

TEST(Plx32Program, ExitCodeSaysWhatWasStored) {
  Node node;
  node.Save();
  EXPECT_EQ(node.Run({"TOSS"}).exit_code, 0) << node.LastOutput;
  auto m = tossnode::Echo(tossnode::kJamArea, "stored");
  tossnode::WritePacket(node.Dir("in"), tossnode::kUplink, tossnode::kOwn, "UPLINK", {m.get()});
  EXPECT_EQ(node.Run({"toss"}).exit_code, elEchomail) << node.LastOutput;
  EXPECT_EQ(node.ReadArea(tossnode::kJamArea).size(), 1u);
  EXPECT_TRUE(node.Files("in").empty());
  auto e = tossnode::Echo(tossnode::kMsgArea, "echo");
  auto n = tossnode::Netmail("net", tossnode::kUplink);
  tossnode::WritePacket(node.Dir("in"), tossnode::kUplink, tossnode::kOwn, "UPLINK",
                        {e.get(), n.get()});
  EXPECT_EQ(node.Run({"TOSS"}).exit_code, elEchomail | elNetmail) << node.LastOutput;
  EXPECT_EQ(node.ReadNetmail().size(), 1u);
}

TEST(Plx32Program, ALockHeldByAnotherLineEndsTheRunWithItsOwnCode) {
  Node node;
  node.IniExtra = "[PLXFLAGS]\nMultiline=1\n";
  node.Save();
  cfgtest::ReportSink sink;
  TTossBase other(0);  // the other line
  ASSERT_EQ(other.Status, 0);
  testutil::RunResult r = node.Run({"TOSS"});
  EXPECT_EQ(r.exit_code, exLockHeld);
  EXPECT_NE(r.output.find("Pellix is running on another line"), std::string::npos) << r.output;
  // The lock file and what to do, on the terminal and in the log.
  const std::string fix = "The busy lock " + node.Path("pellix.bsy");
  EXPECT_NE(r.output.find(fix), std::string::npos) << r.output;
  EXPECT_NE(node.Log().find(fix), std::string::npos) << node.Log();
  EXPECT_TRUE(node.LogLines("BEFEHL").empty());
}

}  // namespace

// ---- start-up failures, the command line and the output of a run ----

namespace {

// A run of TOSS in which every open of a packet is refused as a permission
// error would refuse it.
class UnreadablePacketsEnv : public platform::EnvWrapper {
 public:
  UnreadablePacketsEnv() : EnvWrapper(platform::Env::Default()) { previous_ = SetDosEnv(this); }
  ~UnreadablePacketsEnv() override { SetDosEnv(previous_); }
  std::vector<std::string> CommandLineArgs() override { return {"TOSS"}; }
  platform::DosError OpenFile(std::string_view name, const platform::OpenOptions& options,
                              std::unique_ptr<platform::File>* result) override {
    if (name.size() > 4 && StUpcase(name.substr(name.size() - 4)) == ".PKT")
      return platform::kDosAccessDenied;
    return target()->OpenFile(name, options, result);
  }

 private:
  platform::Env* previous_;
};

// The line of Text in the file Name, counted from 1; 0 when it is not there.
int LineOf(const std::string& Name, const std::string& Text) {
  std::string data = testutil::ReadFile(Name);
  size_t at = data.find(Text);
  return at == std::string::npos
             ? 0
             : 1 + static_cast<int>(std::count(data.begin(), data.begin() + at, '\n'));
}

}  // namespace

TEST_F(MainRoutine, StartUpFailuresSayWhatAndWhereAndEndWithTheirCode) {
  struct Case {
    const char* what;
    std::function<void(Node&)> setup;
    bool unreadablePackets;
    int exitCode;
    // Pieces of one error report (the file and the fix), also in the log.
    std::function<std::vector<std::string>(Node&)> report;
  };
  const Case cases[] = {
      {"no pellix.ini", [](Node& n) { std::filesystem::remove(n.Path("pellix.ini")); }, false,
       exConfigError,
       [](Node& n) -> std::vector<std::string> {
         return {n.Path("pellix.ini"), "copy pellix.ini, plxlink.ini and plxarea.ini"};
       }},
      {"no netmail folder", [](Node& n) { std::filesystem::remove_all(n.Path("netmail")); }, false,
       exConfigError,
       [](Node& n) -> std::vector<std::string> {
         return {"The netmail folder does not exist: create it", n.Path("netmail/")};
       }},
      {"a damaged plxarea.plx and no plxarea.ini",
       [](Node& n) {
         std::filesystem::remove(n.Path("plxarea.ini"));
         n.Write("plxarea.plx", "PLXAREACFG\x0e");
       },
       false, exConfigError,
       [](Node&) -> std::vector<std::string> {
         return {"Restore plxarea.ini", "delete the damaged plxarea.plx"};
       }},
      {"the busy lock held",
       [](Node& n) {
         n.IniExtra = "[PLXFLAGS]\nMultiline=1\n";
         n.Save();
         n.Write("pellix.bsy", "");
       },
       false, exLockHeld,
       [](Node& n) -> std::vector<std::string> {
         return {n.Path("pellix.bsy"), "If no other run is active, delete the file"};
       }},
      {"a typo in pellix.ini",
       [](Node& n) {
         n.IniExtra = "[PLXLIMITS]\nMaxPktSise=500000\n";
         n.Save();
       },
       false, 0,
       [](Node& n) -> std::vector<std::string> {
         return {"Unknown key MaxPktSise in [PLXLIMITS] of " + n.Path("pellix.ini") + " line " +
                     std::to_string(LineOf(n.Path("pellix.ini"), "MaxPktSise")),
                 "did you mean MAXPKTSIZE?"};
       }},
      {"an unreadable packet",
       [](Node& n) {
         auto m = tossnode::Echo(tossnode::kJamArea, "kept");
         tossnode::WritePacket(n.Dir("in"), tossnode::kUplink, tossnode::kOwn, "UPLINK", {m.get()});
       },
       true, exIoError,
       [](Node& n) -> std::vector<std::string> {
         return {n.Dir("in"), DosErrorText(platform::kDosAccessDenied)};
       }},
  };
  for (const Case& c : cases) {
    Node n;
    n.Save();
    c.setup(n);
    sink.reports.clear();
    int code;
    if (c.unreadablePackets) {
      UnreadablePacketsEnv fault;
      code = RunExitCode(TosserMain(0));
    } else {
      code = RunExitCode(RunMain({"TOSS"}));
    }
    EXPECT_EQ(code, c.exitCode) << c.what;
    std::vector<std::string> pieces = c.report(n);
    bool reported = false;
    for (const cfgtest::Report& r : sink.reports) {
      bool all = r.Level < 0;
      for (const std::string& p : pieces) all = all && r.Text.find(p) != std::string::npos;
      reported = reported || all;
      if (all) {
        EXPECT_NE(n.Log().find(r.Text), std::string::npos) << c.what << ": not in the log";
      }
    }
    EXPECT_TRUE(reported) << c.what << ": no error report with " << pieces[0] << " and "
                          << pieces[1];
  }
}

TEST(Plx32Program, CommandLineOptions) {
  Node node;
  node.Save();
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> shows;
  } cases[] = {
      {{"--help"}, 0, {"Usage: plx32", "PELLIX", "75 another run holds the busy"}},
      {{"-h"}, 0, {"Usage: plx32"}},
      {{"-?"}, 0, {"Usage: plx32"}},
      {{"--version"}, 0, {"plx32 (Pellix/32) 2.50"}},
      {{"TOSS", "TOSSS"}, exUsage, {"unknown word \"TOSSS\"", "Usage: plx32"}},
      {{"toss", "-Debgu"}, exUsage, {"unknown switch \"-Debgu\""}},
  };
  for (const auto& c : cases) {
    testutil::RunResult r = node.Run(c.args);
    EXPECT_EQ(r.exit_code, c.exitCode) << c.args[0];
    for (const std::string& s : c.shows)
      EXPECT_NE(r.output.find(s), std::string::npos) << c.args[0] << ": " << r.output;
    // Nothing ran: no log was written.
    EXPECT_FALSE(std::filesystem::exists(node.Path("PELLIX.LOG"))) << c.args[0];
  }
  // Words and switches in any case, and the arguments of NOTIFY, are taken.
  EXPECT_EQ(node.Run({"toss", "-debug", "/NOZIP"}).exit_code, 0) << node.LastOutput;
}

// What cron sees: no terminal, no variable but PELLIX.
testutil::RunResult RunLikeCron(const Node& N, const std::vector<std::string>& Args) {
  std::vector<std::string> argv = {"/usr/bin/env", "-i", "PELLIX=" + N.Path(""),
                                   tossnode::Plx32Path()};
  argv.insert(argv.end(), Args.begin(), Args.end());
  return testutil::RunWith(argv, testutil::RunOptions{N.Path(""), 120, true});
}

TEST(Plx32Program, IdleRunPrintsNothingAndATossOneSummary) {
  Node node;
  node.Save();
  ASSERT_EQ(node.Run({"TOSS"}).exit_code, 0) << node.LastOutput;  // compiles the lists
  testutil::RunResult idle = RunLikeCron(node, {"TOSS"});
  EXPECT_EQ(idle.exit_code, 0);
  EXPECT_EQ(idle.output, "");

  auto a = tossnode::Echo(tossnode::kJamArea, "one");
  auto b = tossnode::Echo(tossnode::kMsgArea, "two");
  tossnode::WritePacket(node.Dir("in"), tossnode::kUplink, tossnode::kOwn, "UPLINK",
                        {a.get(), b.get()});
  testutil::RunResult toss = RunLikeCron(node, {"TOSS"});
  EXPECT_EQ(toss.exit_code, elEchomail);
  // The summary and nothing else: counts, then one line per area.
  EXPECT_EQ(toss.output.rfind("1 packets: 2 messages in, 4 out, 0 netmail, 0 dupes, 0 bad, ", 0),
            0u)
      << toss.output;
  EXPECT_NE(toss.output.find("\n  PELLIX.JAM: 1 in\n"), std::string::npos) << toss.output;
  EXPECT_NE(toss.output.find("\n  PELLIX.MSG: 1 in\n"), std::string::npos) << toss.output;
  EXPECT_EQ(std::count(toss.output.begin(), toss.output.end(), '\n'), 3) << toss.output;

  // -Debug shows the log lines as before.
  testutil::RunResult debug = RunLikeCron(node, {"TOSS", "-Debug"});
  EXPECT_NE(debug.output.find("Check Path Setup"), std::string::npos) << debug.output;
}

// Words a German text has and an English one never should.
const char* const kGermanWords[] = {
    " nicht ",   " von ", "aufgetreten", "unbekannt",   "vorhanden",   "Fehler",   "gesendet",
    "Sysopinfo", " auf ", "geoeffnet",   "erstellt",    "gespeichert", "behalten", "Absender",
    " keine",    " ist ", "eigene",      "beschaedigt", "uralt",       "passiv "};

TEST(Plx32Program, AnEnglishNodeSpeaksEnglish) {
  Node node;
  node.IniExtra = "[PLXFLAGS]\nCRCDupeCheck=1\n";
  node.Save();
  auto good = tossnode::Echo(tossnode::kJamArea, "good");
  auto unknown = tossnode::Echo("NO.SUCH.AREA", "lost");
  auto net = tossnode::Netmail("net", tossnode::kUplink);
  tossnode::WritePacket(node.Dir("in"), tossnode::kUplink, tossnode::kOwn, "UPLINK",
                        {good.get(), unknown.get(), net.get()});
  tossnode::WritePacket(node.Dir("in"), tossnode::kUplink, tossnode::kOwn, "WRONG", {good.get()});
  tossnode::WritePacket(node.Dir("in"), tossnode::kUplink, TNetAddr{2, 240, 77, 0}, "UPLINK",
                        {good.get()});
  tossnode::WritePacket(node.Dir("in"), tossnode::kStranger, tossnode::kOwn, "", {good.get()});
  testutil::RunResult first = node.Run({"TOSS", "-Debug"});
  tossnode::WritePacket(node.Dir("in"), tossnode::kUplink, tossnode::kOwn, "UPLINK",
                        {good.get()});  // a dupe
  testutil::RunResult second = node.Run({"TOSS", "SAYERR", "-Debug"});
  std::string all = first.output + second.output + node.Log();
  for (const auto& m : node.ReadNetmail()) all += m->Subject + "\n" + std::string(m->Text());
  EXPECT_NE(all.find("Bad message"), std::string::npos);  // the texts were there
  for (const char* word : kGermanWords)
    EXPECT_EQ(all.find(word), std::string::npos) << "\"" << word << "\" in:\n" << all;
}

// The German texts are the wording a German node has always read.
TEST(GermanNode, ReportsKeepTheirWording) {
  Node node;
  node.Save();
  node.Write("plxlng.cfg",
             testutil::ReadFile(std::string(PELLIX_SOURCE_DIR) + "/config/lang/plxlng.de.cfg"));
  cfgtest::ReportSink sink;
  TTossBase toss(0);
  ASSERT_EQ(toss.Status, 0);
  const std::pair<std::string, std::string> cases[] = {
      {LangText(1500), "Pellix auf einer anderen Line aufgerufen"},
      {LangText(1501), "Fehler bei Initialisierung aufgetreten"},
      {LangText(1502), "Programm abgebrochen"},
      {LangText(1504), "LocalInbound identisch mit Inbound"},
      {LangFormat(1506, {"X.Y"}), "Alias-Area nicht vorhanden :X.Y"},
      {LangFormat(1507, {"240/3"}), "Fehler in pellix.ini Line: 240/3"},
      {LangFormat(1525, {"1:1/1"}), "1:1/1 nicht mehr in Config"},
      {LangFormat(1526, {"A"}), "Uplink f\x81r Area A nicht vorhanden"},
      {LangFormat(1529, {"79", "X", "/p"}),
       "Pfad l\x84nger als 79 Zeichen, Area nicht \x81"
       "bernommen: X -> /p"},
      {LangFormat(1556, {"2:240/100", "x"}), "Packet-Passwort-Fehler von 2:240/100 gesendet x"},
      {LangFormat(1560, {"2:240/100"}), "letzter Poll > HoldDays 2:240/100 auf HOLD"},
      {LangFormat(1578, {"A.B"}), "Badmsg: Area unbekannt A.B"},
      {LangFormat(1598, {"4"}), "4 Dupes aufgetreten"},
      {LangText(1592), "Sysopinfo von Pellix "},
      {LangFormat(1610, {"1:2/3", "1:2/4"}), "von: 1:2/3-> an: 1:2/4"},
      {LangText(1512), "wenn aktuelle PLXAREA.INI existiert plxarea.plx l\x94schen"},
  };
  for (const auto& [got, wording] : cases) EXPECT_EQ(got, wording);

  // And the program reports in it.
  node.IniExtra = "[PLXFLAGS]\nMultiline=1\n";
  node.Save();
  node.Write("pellix.bsy", "");
  testutil::RunResult r = node.Run({"TOSS"});
  EXPECT_EQ(r.exit_code, exLockHeld);
  EXPECT_NE(r.output.find("Pellix auf einer anderen Line aufgerufen"), std::string::npos)
      << r.output;
}
