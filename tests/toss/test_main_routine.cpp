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
#include "tests/toss/fault_env.h"
#include "tests/toss/recording_toss.h"
#include "tests/toss/tossnode.h"
#include "toss/actions.h"

namespace {

using tossnode::Node;

using tossnode::ArgsEnv;
using tossnode::FaultEnv;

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
  EXPECT_TRUE(sink.Has("1 bad messages processed"));
}

TEST_F(MainRoutine, CompileRebuildsTheCompiledFiles) {
  RunMain({});
  // Current (made from this very plxarea.ini), so only the word rebuilds it.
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
  EXPECT_NE(ende[0].find(" Fehlerstatus -"), std::string::npos) << ende[0];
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

// The run stopped by the busy lock tells the shell (a failure that waits for
// the next run: 8 + 16) and leaves the log to the run that holds the lock.
TEST(Plx32Program, ALockHeldByAnotherLineEndsTheRunWithTheBusyCode) {
  Node node;
  node.IniExtra = "[PLXFLAGS]\nMultiline=1\n";
  node.Save();
  cfgtest::ReportSink sink;
  TTossBase other(0);  // the other line
  ASSERT_EQ(other.Status, 0);
  const std::string log = node.Log();
  ASSERT_NE(log, "");
  testutil::RunResult r = node.Run({"TOSS"});
  EXPECT_EQ(r.exit_code, exFailed | exBusy);
  EXPECT_NE(r.output.find("Pellix is running on another line"), std::string::npos) << r.output;
  // The lock file and what to do, on the terminal only.
  EXPECT_NE(r.output.find("The busy lock " + node.Path("pellix.bsy")), std::string::npos)
      << r.output;
  EXPECT_EQ(node.Log(), log);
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

// One error report (level below 0) holds every piece of Pieces; with Logged
// its text is in the node's log as well.
void ExpectErrorReport(const Node& N, const std::vector<cfgtest::Report>& Reports,
                       const std::string& What, const std::vector<std::string>& Pieces,
                       bool Logged) {
  bool reported = false;
  for (const cfgtest::Report& r : Reports) {
    bool all = r.Level < 0;
    for (const std::string& p : Pieces) all = all && r.Text.find(p) != std::string::npos;
    reported = reported || all;
    if (all && Logged) {
      EXPECT_NE(N.Log().find(r.Text), std::string::npos) << What << ": not in the log";
    }
  }
  std::string want;
  for (const std::string& p : Pieces) want += " [" + p + "]";
  std::string all;
  for (const cfgtest::Report& r : Reports)
    if (r.Level < 0) all += "\n  " + r.Text;
  EXPECT_TRUE(reported) << What << ": no error report with" << want << "; reported:" << all;
}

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
    int reason;
    // Pieces of one error report (the file and the fix), also in the log
    // where there is one: a start that found no configuration writes none,
    // and a run stopped by the busy lock leaves the log to the run holding it.
    std::function<std::vector<std::string>(Node&)> report;
    bool logged = true;
  };
  const Case cases[] = {
      {"no pellix.ini", [](Node& n) { std::filesystem::remove(n.Path("pellix.ini")); }, false,
       exConfigError,
       [](Node& n) -> std::vector<std::string> {
         return {n.Path("pellix.ini"), "copy pellix.ini, plxlink.ini and plxarea.ini"};
       },
       false},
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
         return {n.Path("pellix.bsy"), "normal when the mailer's toss meets cron's",
                 "taken over by the next run itself"};
       },
       false},
      {"a typo in pellix.ini",
       [](Node& n) {
         n.IniExtra = "[PLXLIMITS]\nMaxPktSise=500000\n";
         n.Save();
       },
       // The run works, but not with the configuration that was written.
       false, exConfigError,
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
         return {n.Dir("in"), Trim(DosErrorText(platform::kDosAccessDenied))};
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
    EXPECT_EQ(LastRunFailure, c.reason) << c.what;
    // Nothing was stored; a held busy lock leaves the work to the next run.
    EXPECT_EQ(code, c.reason == exLockHeld ? 24 : 8) << c.what;
    ExpectErrorReport(n, sink.reports, c.what, c.report(n), c.logged);
    EXPECT_EQ(std::filesystem::exists(n.Path("PELLIX.LOG")), c.logged) << c.what;
  }
}

// A run that did not do its work ends with the failure bit 8 on top of what
// it stored (1 netmail, 2 echomail), says why on standard error, naming the
// file with its folder, and in the log where there is one. Each failure is
// met once by a run that stored nothing before it and once by one that
// first tossed a packet of the local inbound.
TEST_F(MainRoutine, FailuresOfARunEndWithAFailureCode) {
  struct Case {
    const char* what;
    std::vector<std::string> words;
    // MailFirst: a packet of the local inbound is tossed before the fault.
    std::function<void(Node&, FaultEnv&, bool MailFirst)> setup;
    int reason;
    std::function<std::vector<std::string>(Node&)> report;
    bool logged = true;  // false: the fault is the log itself
    // What the local packet stores: a netmail for the sysop, or an echomail
    // where the netmail folder is the fault.
    uint16_t first = elNetmail;
  };
  auto echoIn = [](Node& n) {
    auto m = tossnode::Echo(tossnode::kJamArea, "echo");
    tossnode::WritePacket(n.Dir("in"), tossnode::kUplink, tossnode::kOwn, "UPLINK", {m.get()});
  };
  auto editIni = [](Node& n, const std::string& From, const std::string& To) {
    std::string ini = n.Read("pellix.ini");
    ini.replace(ini.find(From), From.size(), To);
    n.Write("pellix.ini", ini);
  };
  const Case cases[] = {
      {"the netmail folder takes no new message",
       {"TOSS"},
       [](Node& n, FaultEnv& f, bool) {
         auto m = tossnode::Netmail("net", tossnode::kUplink);
         tossnode::WritePacket(n.Dir("in"), tossnode::kUplink, tossnode::kOwn, "UPLINK", {m.get()});
         f.create_path = n.Path("netmail/");
         f.create_error = platform::kDosAccessDenied;
       },
       exIoError,
       [](Node& n) -> std::vector<std::string> {
         return {"cannot write the netmail into the netmail folder", n.Path("netmail/")};
       },
       true,
       elEchomail},
      {"a read-only outbound",
       {"TOSS"},
       [&](Node& n, FaultEnv& f, bool) {
         echoIn(n);
         f.create_path = n.Path("out/");
         f.create_error = platform::kDosAccessDenied;
       },
       exIoError,
       [](Node& n) -> std::vector<std::string> {
         return {"cannot create an outbound packet", n.Path("out/"),
                 "Access denied (Permission denied)"};
       }},
      {"PACK with a full outbound",
       {"PACK"},
       [](Node& n, FaultEnv& f, bool) {
         n.IniExtra = "[MAILER]\nMailer=BINKLEY\n";
         n.Links[0].Extra += "PackNetmail=1\n";
         n.Save();
         n.Write("plxroute.cfg", "2:240/2 2:250/*\n");
         auto m = tossnode::Netmail("routed", tossnode::kOwn, TNetAddr{2, 250, 7, 0});
         m->SetFlag(maLocal, true);
         TAbsMsgBase* folder = OpenMsgBase('N', n.Dir("netmail"), 0);
         ASSERT_NE(folder, nullptr);
         EXPECT_EQ(folder->WriteMsg(m.get()), 0);
         CloseMsgBase(folder);
         // The node's busy file and the packet's header are written, its
         // message is not.
         f.write_paths = {n.Path("out/")};
         f.writes_before = 2;
         f.write_error = platform::DosErrorFromErrno(ENOSPC);
       },
       exIoError,
       [](Node& n) -> std::vector<std::string> {
         return {"cannot write into the packet " + n.Path("out/"), "2:240/2"};
       }},
      {"a misspelt key",
       {"TOSS"},
       [&](Node& n, FaultEnv&, bool) {
         echoIn(n);
         editIni(n, "\nInbound=", "\nInbund=");
       },
       exConfigError,
       [](Node& n) -> std::vector<std::string> {
         return {"Unknown key Inbund in [PLXPATH] of " + n.Path("pellix.ini"),
                 "did you mean INBOUND?"};
       }},
      {"a misspelt section",
       {"TOSS"},
       [](Node& n, FaultEnv&, bool) {
         n.Write("pellix.ini", n.Read("pellix.ini") + "[PLXFLAG]\nKillDupes=1\n");
       },
       exConfigError,
       [](Node& n) -> std::vector<std::string> {
         return {"Unknown section [PLXFLAG] of " + n.Path("pellix.ini"),
                 "did you mean [PLXFLAGS]?"};
       }},
      {"a log folder that does not exist",
       {"TOSS"},
       [&](Node& n, FaultEnv&, bool) {
         editIni(n, "[PLXPATH]\n", "[PLXPATH]\nLogPath=" + n.Path("nolog/") + "\n");
       },
       exIoError,
       [](Node& n) -> std::vector<std::string> {
         return {"Cannot open the log file " + n.Path("nolog/PELLIX.LOG") +
                 ": the folder does not exist"};
       },
       false},
      {"a log the run may not write",
       {"TOSS"},
       [](Node&, FaultEnv& f, bool) {
         f.open_path = "PELLIX.LOG";
         f.open_error = platform::kDosAccessDenied;
       },
       exIoError,
       [](Node& n) -> std::vector<std::string> {
         return {"Cannot open the log file " + n.Path("PELLIX.LOG"),
                 Trim(DosErrorText(platform::kDosAccessDenied))};
       },
       false},
      {"a log on a full disk",
       {"TOSS"},
       [](Node&, FaultEnv& f, bool) {
         f.write_paths = {"PELLIX.LOG"};
         f.write_error = platform::DosErrorFromErrno(ENOSPC);
       },
       exIoError,
       [](Node& n) -> std::vector<std::string> {
         return {"Cannot write the log file " + n.Path("PELLIX.LOG"),
                 Trim(DosErrorText(platform::DosErrorFromErrno(ENOSPC))),
                 "(No space left on device)"};
       },
       false},
      {"no room for the mail to forward",
       {"TOSS"},
       [&](Node& n, FaultEnv& f, bool MailFirst) {
         echoIn(n);
         editIni(n, "MinDiskSpace=0", "MinDiskSpace=1000");
         f.free_bytes = 10;
         // The disk fills after the unpacking and the local packet.
         if (MailFirst) f.real_free_queries = 2;
       },
       exUnfinished,
       [](Node& n) -> std::vector<std::string> {
         return {LangText(9), n.Path("out/")};
       }},
      {"an archive the unpacker refuses",
       {"TOSS"},
       [](Node& n, FaultEnv&, bool) {
         n.Write("in/0000fff0.mo0", std::string("PK\x03\x04", 4) + std::string(64, '\x7f'));
       },
       exArchiver,
       [](Node& n) -> std::vector<std::string> {
         return {"Archive could not be unpacked", n.Path("in/0000fff0.err")};
       }},
  };
  for (const Case& c : cases) {
    for (bool mailFirst : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (mailFirst ? ", mail stored first" : ""));
      Node n;
      n.Save();
      sink.reports.clear();
      ErrorLevel = 0;
      std::vector<std::string> words = c.words;
      if (mailFirst) {
        words.push_back("TOSS");
        auto m = c.first == elNetmail ? tossnode::Netmail("first", tossnode::kOwn)
                                      : tossnode::Echo(tossnode::kJamArea, "first", tossnode::kOwn);
        tossnode::WritePacket(n.Dir("local"), tossnode::kOwn, tossnode::kOwn, "", {m.get()});
      }
      int code;
      {
        FaultEnv fault;
        fault.args = words;
        c.setup(n, fault, mailFirst);
        code = RunExitCode(TosserMain(0));
      }
      EXPECT_EQ(code, (mailFirst ? c.first : 0) | exFailed);
      EXPECT_EQ(LastRunFailure, c.reason);
      ExpectErrorReport(n, sink.reports, c.what, c.report(n), c.logged);
      if (!c.logged) {
        EXPECT_EQ(n.Log(), "");
      }
      // Nothing the run did not store is counted as in.
      EXPECT_EQ(LastRunSummary.find(mailFirst ? " 2 messages in" : " 1 messages in"),
                std::string::npos)
          << LastRunSummary;
    }
  }
}

// PACK alone: the netmail it sent is in the run's summary, and the log names
// the way each netmail went; a run that sent nothing prints nothing.
TEST_F(MainRoutine, PackAloneSaysWhatItSentAndWhere) {
  node.IniExtra = "[MAILER]\nMailer=BINKLEY\n";
  node.Links[0].Extra += "PackNetmail=1\n";
  node.Save();
  auto m = tossnode::Netmail("to the uplink", tossnode::kOwn, tossnode::kUplink);
  m->SetFlag(maLocal, true);
  TAbsMsgBase* folder = OpenMsgBase('N', node.Dir("netmail"), 0);
  ASSERT_NE(folder, nullptr);
  ASSERT_EQ(folder->WriteMsg(m.get()), 0);
  CloseMsgBase(folder);

  RunMain({"PACK"});
  EXPECT_NE(LastRunSummary.find(LangFormat(3600, {"1"})), std::string::npos) << LastRunSummary;
  EXPECT_NE(node.Log().find("pack Netmail from 2:240/1  to 2:240/2  via 2:240/2  ("),
            std::string::npos)
      << node.Log();
  RunMain({"PACK"});
  EXPECT_EQ(LastRunSummary, "");
}

// A packet set aside is named with its folder, and so is the name it has now.
TEST_F(MainRoutine, APacketSetAsideIsNamedWithItsFolder) {
  auto m = tossnode::Echo(tossnode::kJamArea, "echo");
  const std::string pkt =
      tossnode::WritePacket(node.Dir("in"), tossnode::kUplink, tossnode::kOwn, "WRONG", {m.get()});
  EXPECT_EQ(RunExitCode(RunMain({"TOSS"})), 0);
  ASSERT_EQ(node.Files("in").size(), 1u);
  EXPECT_EQ(node.Dir("in") + node.Files("in")[0], ForceExtension(pkt, "pwd"));
  ExpectErrorReport(node, sink.reports, "wrong password",
                    {"Wrong packet password: " + pkt, ForceExtension(pkt, "pwd")}, true);

  // Once the password is mended, the packet renamed back is tossed.
  node.Links[0].PktPwd = "WRONG";
  node.Save();
  std::filesystem::rename(ForceExtension(pkt, "pwd"), pkt);
  EXPECT_EQ(RunExitCode(RunMain({"TOSS"})), elEchomail);
  EXPECT_TRUE(node.Files("in").empty());
  EXPECT_EQ(node.ReadArea(tossnode::kJamArea).size(), 1u);
}

TEST(Plx32Program, CommandLineOptions) {
  Node node;
  node.Save();
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> shows;
  } cases[] = {
      {{"--help"}, 0, {"Usage: plx32", "PELLIX", "8 when the run did not do all its work"}},
      {{"-h"}, 0, {"Usage: plx32"}},
      {{"-?"}, 0, {"Usage: plx32"}},
      {{"--version"}, 0, {"plx32 (Pellix/32) 2.50"}},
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

// What cron sees: no terminal, no variable but PELLIX. With SplitStderr the
// standard error comes apart, in RunResult::errors.
testutil::RunResult RunLikeCron(const Node& N, const std::vector<std::string>& Args,
                                bool SplitStderr = false) {
  std::vector<std::string> argv = {"/usr/bin/env", "-i", "PELLIX=" + N.dir.path(),
                                   tossnode::Plx32Path()};
  argv.insert(argv.end(), Args.begin(), Args.end());
  testutil::RunOptions options{N.Path(""), 120, true};
  options.split_stderr = SplitStderr;
  return testutil::RunWith(argv, options);
}

// A word plx32 does not know costs only itself: the known words run, the
// unknown one is named once on standard error and once in the log (with the
// word it is likely a typo of), and the exit code has no failure bit.
TEST(Plx32Program, AnUnknownWordIsNamedAndTheKnownWordsRun) {
  const std::string ignored = " on the command line: it is ignored";
  const struct {
    Words args;
    std::string said;
  } cases[] = {
      {{"TOSS", "FOO"}, "Unknown word FOO" + ignored},
      {{"TOSSS", "toss"}, "Unknown word TOSSS" + ignored + "; did you mean TOSS?"},
      {{"toss", "-NoZp"}, "Unknown word -NoZp" + ignored + "; did you mean -NOZIP?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    Node node;
    node.Save();
    auto m = tossnode::Echo(tossnode::kJamArea, "one");
    tossnode::WritePacket(node.Dir("in"), tossnode::kUplink, tossnode::kOwn, "UPLINK", {m.get()});
    testutil::RunResult r = RunLikeCron(node, c.args, true);
    EXPECT_EQ(r.exit_code, elEchomail) << r.output << r.errors;
    EXPECT_EQ(r.errors, c.said + "\n");
    EXPECT_EQ(node.ReadArea(tossnode::kJamArea).size(), 1u);
    const std::string log = node.Log();
    size_t named = 0;
    for (size_t at = log.find(c.said); at != std::string::npos; at = log.find(c.said, at + 1))
      ++named;
    EXPECT_EQ(named, 1u) << log;
  }
}

// plx32 from a shell or cron filters the log as its window does: LogLevel 3
// keeps reports of detail 2 out, LogLevel 2 lets them in.
TEST(Plx32Program, TheLogLevelFiltersAsInTheWindow) {
  for (int level : {2, 3}) {
    SCOPED_TRACE(level);
    Node node;
    node.IniExtra = "[PLXFLAGS]\nLoglevel=" + std::to_string(level) + "\n";
    node.Save();
    ASSERT_EQ(RunLikeCron(node, {"BAD"}).exit_code, 0) << node.LastOutput;
    // Text 3318 of the node's English language file, reported with detail 2.
    EXPECT_EQ(node.Log().find("0 bad messages processed") != std::string::npos, level == 2)
        << node.Log();
  }
}

TEST(Plx32Program, IdleRunPrintsNothingAndATossOneSummary) {
  Node node;
  node.Save();
  ASSERT_EQ(node.Run({"TOSS"}).exit_code, 0) << node.LastOutput;  // compiles the lists
  // Every action with nothing to do is quiet (NOTIFY always has its target).
  for (std::string_view word : ActionWordList) {
    if (word == "NOTIFY") continue;
    testutil::RunResult idle = RunLikeCron(node, {std::string(word)});
    EXPECT_EQ(idle.exit_code, 0) << word;
    EXPECT_EQ(idle.output, "") << word;
  }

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

// What plx32 itself does with a fault cron must hear of: the line goes to
// standard error (not to standard output), and the exit code has the bit 8.
TEST(Plx32Program, FaultsAreSaidOnStandardErrorWithAFailureCode) {
  struct Case {
    const char* what;
    std::string from, to;  // a change of pellix.ini
    int exitCode;
    std::string said;
  };
  const Case cases[] = {
      {"key", "\nInbound=", "\nInbund=", exFailed, "Unknown key Inbund in [PLXPATH]"},
      {"section", "[PLXPATH]", "[PLXPATHS]", exFailed, "Unknown section [PLXPATHS]"},
      {"log folder", "[PLXPATH]\n", "[PLXPATH]\nLogPath=/nonexistent/pellix/\n", exFailed,
       "Cannot open the log file /nonexistent/pellix/PELLIX.LOG"},
  };
  for (const Case& c : cases) {
    Node node;
    node.Save();
    std::string ini = node.Read("pellix.ini");
    ini.replace(ini.find(c.from), c.from.size(), c.to);
    node.Write("pellix.ini", ini);
    testutil::RunResult both = RunLikeCron(node, {"TOSS"});
    EXPECT_EQ(both.exit_code, c.exitCode) << c.what << ": " << both.output;
    EXPECT_NE(both.output.find(c.said), std::string::npos) << c.what << ": " << both.output;
    std::vector<std::string> argv = {"/usr/bin/env", "-i", "PELLIX=" + node.dir.path(),
                                     tossnode::Plx32Path(), "TOSS"};
    testutil::RunResult out = testutil::RunWith(argv, {node.Path(""), 120, false});
    EXPECT_EQ(out.output.find(c.said), std::string::npos) << c.what << ": " << out.output;
  }
}

// A misspelt key of a list file is said by every run until it is mended, as
// one of pellix.ini is; not only by the run that compiled the list. The link's
// packet password, whose check the typo switches off, goes unchecked each time.
TEST(Plx32Program, AMisspeltListKeyIsSaidByEveryRun) {
  struct Case {
    const char* file;
    std::function<void(Node&)> misspell;
    std::string said;
  };
  const Case cases[] = {
      {"plxlink.ini",
       [](Node& n) {
         n.Links[0].PktPwd = "SECRET";
         n.Links[0].Extra = "ChekPktPWD=1\n";
       },
       "Unknown key ChekPktPWD in [2:240/2] of "},
      {"plxarea.ini", [](Node& n) { n.Areas[2].Extra = "Pasive=0\n"; },
       "Unknown key Pasive in [PELLIX.JAM] of "},
  };
  for (const Case& c : cases) {
    Node node;
    c.misspell(node);
    node.Save();
    for (int run = 1; run <= 2; ++run) {
      auto m = tossnode::Echo(tossnode::kJamArea, "run " + std::to_string(run));
      tossnode::WritePacket(node.Dir("in"), tossnode::kUplink, tossnode::kOwn, "WRONG", {m.get()});
      testutil::RunResult r = RunLikeCron(node, {"TOSS"});
      // A failure, whatever the run stored besides.
      EXPECT_EQ(r.exit_code & ~7, exFailed) << c.file << " run " << run << ": " << r.output;
      EXPECT_NE(r.output.find(c.said + node.Path(c.file) + " line "), std::string::npos)
          << c.file << " run " << run << ": " << r.output;
    }
    EXPECT_TRUE(FileExists(node.Path("plxlink.plx")) && FileExists(node.Path("plxarea.plx")));
  }
}

// The summary counts the whole run, whatever actions came after the toss.
TEST(Plx32Program, TheSummaryCountsTheWholeRun) {
  for (const char* word : {"TOSS", "AUTO"}) {
    Node node;
    node.Save();
    auto m = tossnode::Echo(tossnode::kJamArea, "one");
    tossnode::WritePacket(node.Dir("in"), tossnode::kUplink, tossnode::kOwn, "UPLINK", {m.get()});
    testutil::RunResult r = RunLikeCron(node, {word});
    EXPECT_EQ(r.exit_code & 8, 0) << word << ": " << r.output;
    EXPECT_EQ(r.output.rfind("1 packets: 1 messages in, 2 out, 0 netmail, 0 dupes, 0 bad, ", 0), 0u)
        << word << ": " << r.output;
  }
}

// Words a German text has and an English one never should.
const char* const kGermanWords[] = {
    " nicht ",  " von ",          "aufgetreten", "unbekannt", "vorhanden", "Fehler",
    "gesendet", "Sysopinfo",      " auf ",       "geoeffnet", "erstellt",  "gespeichert",
    "behalten", "Absender",       " keine",      " ist ",     "eigene",    "beschaedigt",
    "uralt",    "passiv ",        "verarbeitet", "Anzahl",    "erfuellt",  "benutze",
    "Aufruf",   "Tagesstatistik", "Gruppe",      "korrupt",   "Msg an ",   "lese ",
    "Datei"};

// The English language file holds no German text.
TEST(EnglishLanguageFile, HoldsNoGerman) {
  const std::string file =
      testutil::ReadFile(std::string(PELLIX_SOURCE_DIR) + "/config/lang/plxlng.cfg");
  ASSERT_FALSE(file.empty());
  for (size_t at = 0; at < file.size();) {
    size_t end = file.find('\n', at);
    if (end == std::string::npos) end = file.size();
    const std::string line = file.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == ';') continue;
    for (const char* word : kGermanWords)
      EXPECT_EQ(line.find(word), std::string::npos) << "\"" << word << "\" in: " << line;
    // Umlauts are stored as code page 437 bytes.
    for (char umlaut : {'\x84', '\x94', '\x81', '\x8e', '\x99', '\x9a', '\xe1'})
      EXPECT_EQ(line.find(umlaut), std::string::npos) << line;
  }
}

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
  testutil::RunResult second = node.Run({"TOSS", "SAYERR", "BAD", "-Debug"});
  testutil::RunResult notify = node.Run({"NOTIFY", "2:240/3", "-Debug"});
  std::string all = first.output + second.output + notify.output + node.Log();
  for (const auto& m : node.ReadNetmail()) all += m->Subject + "\n" + std::string(m->Text());
  // The texts were there.
  for (const char* shown : {"Bad message", "bad messages processed", "NOTIFY without a command"})
    EXPECT_NE(all.find(shown), std::string::npos) << shown;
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
      {LangFormat(3312, {"01.02.26"}), "Area Tagesstatistik   vom 01.02.26"},
      {LangText(3314), "Anzahl"},
      {LangText(3315), "  heute keine Areas mit Traffic"},
      {LangText(3316), "%Status erg\x84nzt, korrekter Aufruf: notify <aka> %befehl"},
      {LangFormat(3318, {"1"}), "1 Badmails verarbeitet"},
      {LangText(3320), "Abbruchbedingung erfuellt"},
      {LangFormat(3321, {"A", "1:2/3"}), "A benutze Aka 1:2/3"},
      {LangText(3322), "lese Ezycom-Export File"},
      {DosErrorText(99), "DosFehler 99"},
  };
  for (const auto& [got, wording] : cases) EXPECT_EQ(got, wording);

  // And the program reports in it.
  node.IniExtra = "[PLXFLAGS]\nMultiline=1\n";
  node.Save();
  node.Write("pellix.bsy", "");
  testutil::RunResult r = node.Run({"TOSS"});
  EXPECT_EQ(r.exit_code, exFailed | exBusy);
  EXPECT_NE(r.output.find("Pellix auf einer anderen Line aufgerufen"), std::string::npos)
      << r.output;
}
