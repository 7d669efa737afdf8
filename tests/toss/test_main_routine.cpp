// The tosser's main routine and the program plx32: action words, switches,
// the order in which actions run, the closing log entry and the exit code.
#include "toss/main_routine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST_F(MainRoutine, ActionsOfLaterVersionsSayOneLineAndChangeNothing) {
  RunMain({"NOTIFY"});
  for (const char* word : {"NOTIFY"})
    EXPECT_TRUE(sink.Has(std::string(word) + ": not available yet")) << word;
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
  // One bad message meant for an area, waiting in the bad area.
  auto m = tossnode::Echo(tossnode::kJamArea, "again");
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
  EXPECT_TRUE(sink.Has("Fehler bei Initialisierung aufgetreten"));
  EXPECT_TRUE(node.LogLines("ENDE").empty());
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

TEST(Plx32Program, ALockHeldByAnotherLineEndsTheRunWithoutLog) {
  Node node;
  node.IniExtra = "[PLXFLAGS]\nMultiline=1\n";
  node.Save();
  cfgtest::ReportSink sink;
  TTossBase other(0);  // the other line
  ASSERT_EQ(other.Status, 0);
  std::string before = node.Log();
  testutil::RunResult r = node.Run({"TOSS"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("Pellix auf einer anderen Line aufgerufen"), std::string::npos)
      << r.output;
  EXPECT_EQ(node.Log(), before);
}

}  // namespace
