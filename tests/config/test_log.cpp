// PELLIX.LOG entries, the CfgMsgOut filter and the multi-line lock pellix.bsy.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/areas.h"
#include "config/configuration.h"
#include "config/links.h"
#include "support/durable_writes.h"
#include "tests/common/sync_counting_env.h"
#include "tests/config/cfgtest.h"

namespace {

using cfgtest::ConfigDir;
using cfgtest::FixedClockEnv;
using cfgtest::ReportSink;

const std::string Separator = "> " + std::string(68, '-') + "\n";

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.CopyFixture("basic");
    dir.WriteMainIni();
    clock.Set(clock.Local(2024, 3, 31, 22, 5, 9));
  }

  std::unique_ptr<TCfgBase> Build(uint16_t Mode = cmConfigProgram) {
    return std::make_unique<TCfgBase>(Mode);
  }

  // What the log got since the last call.
  std::string NewLines() {
    std::string all = dir.Read("PELLIX.LOG");
    std::string fresh = all.substr(seen_);
    seen_ = all.size();
    return fresh;
  }

  ConfigDir dir;
  FixedClockEnv clock;
  ReportSink sink;

 private:
  size_t seen_ = 0;
};

TEST_F(LogTest, NewRunWritesSeparatorAndBeginLine) {
  auto cfg = Build();
  ASSERT_EQ(cfg->Status, csOk);
  EXPECT_EQ(NewLines(), Separator + "BEGIN     > 22:05:09 31.03.24, Pellix/32 2.50 Win32\n");
  EXPECT_EQ(OpenFileCount, 1);
  cfg.reset();
  EXPECT_EQ(OpenFileCount, 0);
}

struct EntryCase {
  uint16_t code;
  bool withLink;
  std::string text;
  bool withArea;
  std::string expected;
};

// The log is no mail: a run that only logs has nothing to make durable, and
// its sync points wait for no disk.
TEST_F(LogTest, ARunThatOnlyLogsHasNothingToSync) {
  auto cfg = Build();
  ASSERT_EQ(cfg->Status, csOk);
  ASSERT_EQ(durable::SyncWritten(), platform::kDosOk);  // what the start compiled
  testutil::SyncCountingEnv counting;
  cfg->WriteLog(lcBefehl, nullptr, "TOSS", nullptr);
  cfg->WriteLog(lcComment, nullptr, "No pkt to toss", nullptr);
  ASSERT_EQ(durable::SyncWritten(), platform::kDosOk);
  EXPECT_EQ(counting.Total(), 0u);
  EXPECT_NE(dir.Read("PELLIX.LOG").find("No pkt to toss"), std::string::npos);
}

TEST_F(LogTest, EntriesAreWrittenByteForByte) {
  auto cfg = Build();
  ASSERT_EQ(cfg->Status, csOk);
  TLinkRec* link = cfg->FindLink(TNetAddr{2, 240, 100, 0});
  TAreaRec* area = cfg->FindAreaByTag("test.echo");
  ASSERT_TRUE(link && area);
  link->DupeCount = 3;
  cfg->LogLevel = 4;
  OpenFileCount = 6;
  const EntryCase cases[] = {
      {lcBegin, false, "UNZIP", false, "BEGIN     > Subprogram: UNZIP\n"},
      {lcEnde, false, "", false, "ENDE      > 22:05:09 31.03.24, Pellix/32 2.50\n"},
      {lcEnde, false, "PLXClean", false, "ENDE      > 22:05:09 31.03.24, PLXClean 2.50\n"},
      {lcBefehl, false, "TOSS SCAN", false, "BEFEHL    > TOSS SCAN\n"},
      {lcPktPwdError, true, "\"XYZ\"", false,
       "PKTPWDERROR>Packet password error from 2:240/100, sent \"XYZ\"\n"},
      {lcPktPwdError, false, "x", false, "PKTPWDERROR>Packet password error from , sent x\n"},
      {lcEntpacke, false, "a.mo0", false, "ENTPACKE  >  a.mo0\n"},
      {lcPktDestErr, false, "2:240/9", false,
       "PKTDESTERR> Packet not addressed to an own address, 2:240/9\n"},
      {lcPktOrigErr, true, "", false, "PKTORIGERR> Packet from an unknown node 2:240/100\n"},
      {lcDosError, false, "", false, "DOSERROR  > Too many open files (opened=6)\n"},
      {lcDuper, true, "", false, "DUPER     > 2:240/100      3 Msgs\n"},
      {lcDuper, false, "", false, ""},
      {lcOldArcM, true, "", false,
       "OLDARCM   > Last poll longer ago than HOLDDAYS: 2:240/100 put on hold\n"},
      {lcOldArcM, false, "", false, ""},
      {lcSendRule, true, "rules.txt", true, "SENDRULE  > Msg rules.txt TEST.ECHO to 2:240/100\n"},
      {lcSendRule, false, "rules.txt", false, "SENDRULE  > Msg rules.txt\n"},
      {lcAreaMgr, true, "connected", true, "AREAMGR   > 2:240/100 connected TEST.ECHO\n"},
      {lcAreaMgr, false, "?", false, "AREAMGR   >  ? \n"},
      {lcTime, false, "Zeit", false, "22:05:09  > Zeit\n"},
      {lcError, false, "kaputt", false, "ERROR     > kaputt\n"},
      {3, false, "drei", false, "COMMENT   > drei\n"},
      {lcComment, false, "M\x81ller \x84\x94", false, "COMMENT   > M\x81ller \x84\x94\n"},
  };
  NewLines();
  for (const EntryCase& c : cases) {
    cfg->WriteLog(c.code, c.withLink ? link : nullptr, c.text, c.withArea ? area : nullptr);
    EXPECT_EQ(NewLines(), c.expected) << "code " << c.code << " " << c.text;
  }
  cfg->LogLevel = 5;
  cfg->WriteLog(lcEntpacke, nullptr, "b.mo0", nullptr);
  EXPECT_EQ(NewLines(), "");
}

TEST_F(LogTest, EndEntryReportsAStatusWithItsText) {
  auto cfg = Build();
  NewLines();
  const std::pair<int32_t, std::string> cases[] = {
      {csArcError, " Fehlerstatus -19 UnZip Error"},
      {csPathError, " Fehlerstatus -17 Path Error"},
      {csNoNetmail, " Fehlerstatus -5 No Netmail Folder"},
      {csNoLangFile, " Fehlerstatus -1 No Langueage File"},
      {csFatal, " Fehlerstatus -999 "},
  };
  for (const auto& [status, tail] : cases) {
    cfg->Status = status;
    cfg->WriteLog(lcEnde, nullptr, "", nullptr);
    EXPECT_EQ(NewLines(), "ENDE      > 22:05:09 31.03.24" + tail + "\n");
  }
  cfg->Status = csOk;
}

TEST_F(LogTest, StatisticsListLinksThatWereSentMail) {
  auto cfg = Build();
  cfg->Imported = 5;
  cfg->Exported = 7;
  cfg->NetmailCount = 1;
  cfg->DupeCount = 2;
  cfg->FindLink(TNetAddr{2, 240, 200, 1})->MsgsSent = 12;
  NewLines();
  cfg->WriteLog(lcStatistik, nullptr, "Summe", nullptr);
  EXPECT_EQ(NewLines(),
            "STATISTIK > imported 5  exported 7  Netmail 1  Dupes 2  Bad 0\n"
            "STATISTIK >  \xC0> Summe\n"
            "STATISTIK >          12 Msgs to Node 2:240/200.1\n");
  cfg->LogLevel = 5;
  cfg->WriteLog(lcStatistik, nullptr, "", nullptr);
  EXPECT_EQ(NewLines(), "STATISTIK > imported 5  exported 7  Netmail 1  Dupes 2  Bad 0\n");
}

TEST_F(LogTest, NothingIsWrittenWhileTheLogIsClosed) {
  auto cfg = Build();
  cfg->CloseLog();
  NewLines();
  cfg->WriteLog(lcError, nullptr, "lost", nullptr);
  MsgOut(-1, "lost too", 0);
  EXPECT_EQ(NewLines(), "");
}

TEST_F(LogTest, ReportsAreFilteredByLogLevel) {
  auto cfg = Build();
  MsgOut = CfgMsgOut;
  // Detail 1, 2, 3, 4 and 255 at each level: which of them are written.
  const std::pair<uint16_t, std::string> levels[] = {
      {1, "12345"}, {2, "2345"}, {3, "2345"}, {0, "345"},
      {4, "345"},   {5, "45"},   {9, "45"},   {0xFFFF, "45"},
  };
  const std::pair<uint16_t, char> details[] = {{1, '1'}, {2, '2'}, {3, '3'}, {4, '4'}, {255, '5'}};
  for (const auto& [level, written] : levels) {
    cfg->LogLevel = level;
    NewLines();
    std::string expected;
    for (const auto& [detail, mark] : details) {
      MsgOut(0, std::string(1, mark), detail);
      if (written.find(mark) != std::string::npos)
        expected += "COMMENT   > " + std::string(1, mark) + "\n";
    }
    EXPECT_EQ(NewLines(), expected) << "LogLevel " << level;
  }
  cfg->LogLevel = 5;
  MsgOut(-1, "Fehler", 0);
  EXPECT_EQ(NewLines(), "ERROR     > Fehler\n");
  DebugMode = true;
  MsgOut(0, "fein", 1);
  EXPECT_EQ(NewLines(), "22:05:09  > fein\n");
  DebugMode = false;
}

// The day of the last run is the date its start or end line gives, by the
// programs' clock; the file's time does not count (under faketime it follows
// the real clock or the fake one depending on NO_FAKE_STAT).
TEST_F(LogTest, FirstRunOfANewDay) {
  auto dated = [](const char* Stamp) {
    return std::string("BEGIN     > ") + Stamp + ", Pellix/32 2.50 Win32\nCOMMENT   >   a line\n";
  };
  struct Case {
    std::string log;
    int64_t now;
    bool newDay;
  } cases[] = {
      {dated("10:00:00 31.03.24"), clock.Local(2024, 4, 1, 9, 0), true},
      // The same day of the month a month or a year later is a new day too.
      {dated("10:00:00 01.03.24"), clock.Local(2024, 4, 1, 9, 0), true},
      {dated("10:00:00 01.04.23"), clock.Local(2024, 4, 1, 9, 0), true},
      {dated("00:01:00 01.04.24"), clock.Local(2024, 4, 1, 23, 0), false},
      // The last dated line counts.
      {dated("10:00:00 31.03.24") + dated("08:00:00 01.04.24"), clock.Local(2024, 4, 1, 9, 0),
       false},
      // A log without a run's date (new, or rotated) starts no new day.
      {"old\n", clock.Local(2024, 4, 1, 9, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    dir.Write("PELLIX.LOG", c.log);
    dir.SetTime("PELLIX.LOG", c.now);
    clock.Set(c.now);
    auto cfg = Build();
    EXPECT_EQ((cfg->Actions & actNewDay) != 0, c.newDay);
    EXPECT_EQ(dir.Read("PELLIX.LOG").substr(0, c.log.size() + Separator.size()), c.log + Separator);
  }
}

// ---- busy lock ----

class LockTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    dir.WriteMainIni("[PLXFLAGS]\nMultiline=1\n");
  }
  std::string Pid(pid_t p) { return std::to_string(p) + "\n"; }
};

TEST_F(LockTest, WithoutMultilineNoLockIsTaken) {
  dir.WriteMainIni();
  auto cfg = Build(0);
  EXPECT_EQ(cfg->Status, csOk);
  EXPECT_FALSE(dir.Exists("pellix.bsy"));
  EXPECT_TRUE(cfg->BusyLock(true));
}

TEST_F(LockTest, LockHoldsTheProcessIdAndIsReleased) {
  auto cfg = Build(0);
  ASSERT_EQ(cfg->Status, csOk);
  EXPECT_EQ(dir.Read("pellix.bsy"), Pid(getpid()));
  EXPECT_NE(cfg->LockTime, 0);
  auto second = Build(0);
  EXPECT_EQ(second->Status, csLockHeld);
  // The log belongs to the run that holds the lock.
  EXPECT_FALSE(second->LogOpen);
  second.reset();
  EXPECT_EQ(ActiveCfg, nullptr);
  EXPECT_TRUE(dir.Exists("pellix.bsy"));
  cfg.reset();
  EXPECT_FALSE(dir.Exists("pellix.bsy"));
}

TEST_F(LockTest, ConfigurationProgramTakesNoLock) {
  auto cfg = Build(cmConfigProgram);
  EXPECT_EQ(cfg->Status, csOk);
  EXPECT_FALSE(dir.Exists("pellix.bsy"));
}

TEST_F(LockTest, AnOrphanedLockIsStaleByItsAge) {
  // A lock file that no run holds open, written by a process that still runs.
  struct Case {
    int64_t written, now;
    bool stale;
  } cases[] = {
      {clock.Local(2024, 5, 10, 22, 0), clock.Local(2024, 5, 11, 1, 0), true},
      {clock.Local(2024, 5, 10, 22, 0), clock.Local(2024, 5, 10, 23, 30), false},
      {clock.Local(2024, 5, 10, 9, 0), clock.Local(2024, 5, 10, 12, 0), true},
  };
  for (const Case& c : cases) {
    dir.Write("pellix.bsy", Pid(getppid()));
    dir.SetTime("pellix.bsy", c.written);
    clock.Set(c.now);
    auto cfg = Build(0);
    EXPECT_EQ(cfg->Status, c.stale ? csOk : csLockHeld);
    EXPECT_EQ(dir.Read("pellix.bsy"), Pid(c.stale ? getpid() : getppid()));
  }
}

TEST_F(LockTest, LockOfAnEndedProcessIsStale) {
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  dir.Write("pellix.bsy", Pid(child));
  dir.SetTime("pellix.bsy", clock.Local(2024, 3, 31, 22, 0));
  dir.WriteMainIni("[PLXFLAGS]\nMultiline=1\nDebug=1\n");
  auto cfg = Build(0);
  EXPECT_EQ(cfg->Status, csOk);
  EXPECT_EQ(dir.Read("pellix.bsy"), Pid(getpid()));
  EXPECT_TRUE(sink.Has("Lock: old pellix.bsy detected -> deleted"));
}

// A lock whose byte no run holds, left by a process that had this one's id
// (in a container every run may be process 1), is left over: the run goes
// ahead and its log says so without debug mode.
TEST_F(LockTest, ALockWithThisProcesssIdThatNoRunHoldsIsLeftOver) {
  dir.Write("pellix.bsy", Pid(getpid()));
  dir.SetTime("pellix.bsy", clock.Local(2024, 3, 31, 22, 0));
  auto cfg = Build(0);
  EXPECT_EQ(cfg->Status, csOk);
  EXPECT_NE(NewLines().find("Busy file left behind removed (a run of this node that has ended "
                            "left it): " +
                            dir.Path("pellix.bsy")),
            std::string::npos);
  // Held by this very object, it is not: a second one in this process waits for it.
  auto second = Build(0);
  EXPECT_EQ(second->Status, csLockHeld);
}

TEST_F(LockTest, ReleaseLeavesALockThatAnotherRunMade) {
  auto cfg = Build(0);
  ASSERT_EQ(cfg->Status, csOk);
  dir.Write("pellix.bsy", Pid(getppid()));
  EXPECT_FALSE(cfg->BusyLock(false));
  EXPECT_EQ(dir.Read("pellix.bsy"), Pid(getppid()));
}

TEST_F(LockTest, ALockThatCannotBeCreatedIsNotTaken) {
  auto cfg = Build(cmConfigProgram);
  cfg->BasePath = dir.Path("missing/");
  EXPECT_FALSE(cfg->BusyLock(true));
  EXPECT_TRUE(sink.HasContaining("missing/pellix.bsy"));
}

// Pipes between the test and the runs it starts.
struct RunPipes {
  int go[2], result[2], hold[2];
  RunPipes() {
    EXPECT_EQ(pipe(go), 0);
    EXPECT_EQ(pipe(result), 0);
    EXPECT_EQ(pipe(hold), 0);
  }
  ~RunPipes() {
    for (int fd : {go[0], go[1], result[0], result[1], hold[0], hold[1]})
      if (fd >= 0) close(fd);
  }
  void CloseHold() {
    close(hold[1]);
    hold[1] = -1;
  }
  int32_t Status() {
    int32_t status = 1;
    EXPECT_EQ(read(result[0], &status, sizeof status), static_cast<ssize_t>(sizeof status));
    return status;
  }
};

// A run in a child process: waits for a byte on go, builds the object, writes
// its status to result and keeps the object until hold is closed.
pid_t StartRun(RunPipes& P) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  close(P.go[1]);
  close(P.result[0]);
  close(P.hold[1]);
  char c;
  if (read(P.go[0], &c, 1) != 1) _exit(2);
  auto* cfg = new TCfgBase(0);
  int32_t status = cfg->Status;
  if (write(P.result[1], &status, sizeof status) != sizeof status) _exit(3);
  while (read(P.hold[0], &c, 1) > 0) {
  }
  delete cfg;
  _exit(0);
}

TEST_F(LockTest, OfTwoRunsStartedTogetherExactlyOneGoesAhead) {
  SetDosEnv(nullptr);  // the runs read the real clock
  RunPipes p;
  pid_t a = StartRun(p);
  pid_t b = StartRun(p);
  ASSERT_EQ(write(p.go[1], "ab", 2), 2);
  int32_t first = p.Status();
  int32_t second = p.Status();
  p.CloseHold();
  int sa = 0, sb = 0;
  waitpid(a, &sa, 0);
  waitpid(b, &sb, 0);
  EXPECT_EQ(std::min(first, second), csLockHeld);
  EXPECT_EQ(std::max(first, second), csOk);
  EXPECT_EQ(WEXITSTATUS(sa) + WEXITSTATUS(sb), 0);
  // Only the one that went ahead logged its start, and it removed its lock
  // at the end.
  std::string log = dir.Read("PELLIX.LOG");
  EXPECT_EQ(log.find(Separator), 0u);
  EXPECT_EQ(log.find(Separator, 1), std::string::npos);
  EXPECT_FALSE(dir.Exists("pellix.bsy"));
}

TEST_F(LockTest, NextRunProceedsAfterTheHolderWasKilled) {
  SetDosEnv(nullptr);
  RunPipes p;
  pid_t holder = StartRun(p);
  ASSERT_EQ(write(p.go[1], "x", 1), 1);
  ASSERT_EQ(p.Status(), csOk);
  EXPECT_EQ(dir.Read("pellix.bsy"), Pid(holder));
  ASSERT_EQ(kill(holder, SIGKILL), 0);
  int ws = 0;
  ASSERT_EQ(waitpid(holder, &ws, 0), holder);
  EXPECT_TRUE(WIFSIGNALED(ws));
  EXPECT_TRUE(dir.Exists("pellix.bsy"));

  auto next = Build(0);
  EXPECT_EQ(next->Status, csOk);
  EXPECT_EQ(dir.Read("pellix.bsy"), Pid(getpid()));
}

}  // namespace
