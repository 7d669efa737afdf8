// plxcln32 from the command line on a node: the words and switches choose the
// passes and the kinds of base, each area is purged to its limits, and a run
// while another holds the node's lock does nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <sstream>

#include "cleaner/cleaner.h"
#include "config/exit_codes.h"
#include "tests/cleaner/cleannode.h"
#include "tests/cleaner/pack_fixture.h"

namespace {

using CleanNode = cleannode::LimitsNode;

TEST_F(CleanNode, PackPurgesEveryKindToItsLimits) {
  auto r = cleannode::Clean(node, {"PACK"});
  ASSERT_EQ(r.exit_code, 0) << node.LastOutput;
  EXPECT_EQ(Numbers('J', Base(tossnode::kJamArea)), Range(71, 150));
  EXPECT_EQ(Numbers('S', Base(tossnode::kSquishArea)), Range(12, 101));
  EXPECT_EQ(Numbers('N', Base(tossnode::kMsgArea)), Range(8, 12));
  EXPECT_EQ(Numbers('J', Base("PELLIX.JAM2")), Range(1, 90));
  EXPECT_EQ(Numbers('H', node.Dir("hmb"), 3), Range(3, 5)) << node.LastOutput;
  EXPECT_EQ(packfix::ReadBase('J', Base(tossnode::kJamArea)).front().Num, 1);
  EXPECT_NE(r.output.find("PELLIX.JAM: 150 -> 80"), std::string::npos) << r.output;
  EXPECT_NE(node.Log().find("PLXClean"), std::string::npos) << node.LastOutput;
}

// The first kept number is count + lowest - limit (the limit MinMsgs when
// set, else MaxMsgs); PACK works on an area only with MaxMsgs and a first
// kept number above 2 or an age limit; PACKALL rewrites every area to it.
TEST(CleanLimits, EachWordPacksToTheFirstKeptNumber) {
  struct Case {
    const char* word;
    int count;
    const char* limits;
    int first, last;  // what stays
  } cases[] = {
      {"PACK", 150, "Maxmsgs=100\nMinmsgs=80\n", 71, 150},
      {"PACK", 101, "Maxmsgs=100\nMinmsgs=80\n", 22, 101},
      {"PACK", 83, "Maxmsgs=100\nMinmsgs=80\n", 4, 83},  // below MaxMsgs, cut to MinMsgs
      {"PACK", 101, "Maxmsgs=100\n", 1, 101},            // first kept 2: left alone
      {"PACKALL", 101, "Maxmsgs=100\n", 2, 101},
      {"PACK", 40, "Daysold=30\n", 1, 40},             // no MaxMsgs: never by PACK
      {"PACK", 40, "Maxmsgs=50\nDaysold=30\n", 1, 0},  // all written in 2020
      {"PACKALL", 40, "Daysold=30\n", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + std::to_string(c.count) + " " + c.limits);
    tossnode::Node node;
    node.Areas.push_back({"LIMITS.JAM", 'J', 'E', {}, c.limits});
    node.Save();
    const std::string base = node.AreaBase("LIMITS.JAM");
    packfix::WriteBase('J', base, c.count);
    ASSERT_EQ(cleannode::Clean(node, {c.word}).exit_code, 0) << node.LastOutput;
    std::vector<int> now, want;
    for (const auto& m : packfix::ReadBase('J', base))
      now.push_back(packfix::SubjectNumber(m.Subject));
    for (int i = c.first; i <= c.last; ++i) want.push_back(i);
    EXPECT_EQ(now, want) << node.LastOutput;
  }
}

// From cron: a run that purged shows its report; the next finds every base
// within its limits and prints nothing, though the log has its lines; in
// debug mode every line shows.
TEST_F(CleanNode, ARunThatPurgedNothingPrintsNothing) {
  ASSERT_EQ(cleannode::Clean(node, {"PACK"}).exit_code, 0) << node.LastOutput;
  const size_t logged = node.Log().size();
  auto idle = cleannode::Clean(node, {"PACK"});
  EXPECT_EQ(idle.exit_code, 0) << node.LastOutput;
  EXPECT_EQ(idle.output, "");
  EXPECT_NE(node.Log().find("Start pack message base", logged), std::string::npos)
      << node.LastOutput;

  node.Write("pellix.ini", node.Read("pellix.ini") + "\n[PLXFLAGS]\nDebug=1\n");
  auto debug = cleannode::Clean(node, {"PACK"});
  EXPECT_EQ(debug.exit_code, 0) << node.LastOutput;
  EXPECT_NE(debug.output.find("Start pack message base"), std::string::npos) << debug.output;
}

// A kind switch limits the packing passes to that kind.
TEST_F(CleanNode, KindSwitchesChooseTheBases) {
  ASSERT_EQ(cleannode::Clean(node, {"pack", "/squish"}).exit_code, 0) << node.LastOutput;
  EXPECT_EQ(Numbers('J', Base(tossnode::kJamArea)).size(), 150u);
  EXPECT_EQ(Numbers('S', Base(tossnode::kSquishArea)), Range(12, 101));
  EXPECT_EQ(Numbers('N', Base(tossnode::kMsgArea)).size(), 12u);
  EXPECT_EQ(Numbers('H', node.Dir("hmb"), 3).size(), 5u);
}

TEST_F(CleanNode, PackOneTakesTheTagUpToAColon) {
  ASSERT_EQ(cleannode::Clean(node, {"packone:pellix.jam:x"}).exit_code, 0) << node.LastOutput;
  EXPECT_EQ(Numbers('J', Base(tossnode::kJamArea)), Range(71, 150));
  EXPECT_EQ(Numbers('S', Base(tossnode::kSquishArea)).size(), 101u);
  auto r = cleannode::Clean(node, {"PACKONE:"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("-9"), std::string::npos) << r.output;
}

// PACK and PACKALL together: only PACKALL works, and it rewrites every base.
// The bases are packed, but a log that cannot be opened is said and fails the run.
TEST_F(CleanNode, ALogThatCannotBeOpenedFailsTheRun) {
  std::string ini = node.Read("pellix.ini");
  ini.insert(ini.find("[PLXPATH]\n") + 10, "LogPath=" + node.Path("nolog/") + "\n");
  node.Write("pellix.ini", ini);
  auto r = cleannode::Clean(node, {"PACK"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("Cannot open the log file " + node.Path("nolog/PELLIX.LOG")),
            std::string::npos)
      << r.output;
}

TEST_F(CleanNode, PackAllRewritesEvenBasesBelowTheirLimits) {
  packfix::WriteBase('J', Base("PELLIX.JAM2") + "x", 1);  // unrelated base beside it
  {
    TAbsMsgBase* base = OpenMsgBase('J', Base("PELLIX.JAM2"), 0);
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(base->DeleteMsg(1));
    CloseMsgBase(base);
  }
  ASSERT_EQ(cleannode::Clean(node, {"PACK", "PACKALL"}).exit_code, 0) << node.LastOutput;
  auto jam2 = packfix::ReadBase('J', Base("PELLIX.JAM2"));
  ASSERT_EQ(jam2.size(), 89u);
  EXPECT_EQ(jam2.front().Num, 1);
  EXPECT_EQ(jam2.front().Subject, "Message 2");
  EXPECT_EQ(Numbers('J', Base(tossnode::kJamArea)), Range(71, 150));
}

// LINK with -NEW links only the areas the import log names, of any kind, and
// a kind switch does not hold it back.
TEST_F(CleanNode, LinkNewLinksTheAreasOfTheImportLog) {
  auto parent = [](int i) { return i > 1 ? i - 1 : 0; };
  node.Write("import.log", "pellix.squish\n\nNO.SUCH.AREA\n");
  // Fresh threads of 4 in the JAM and the Squish area.
  for (auto [type, tag] : {std::pair{'J', tossnode::kJamArea}, {'S', tossnode::kSquishArea}}) {
    TAbsMsgBase* base = OpenMsgBase(type, Base(tag), 0);
    if (base) base->DeleteBase();
    delete base;
    packfix::WriteBase(type, Base(tag), 0, 4, parent);
  }
  ASSERT_EQ(cleannode::Clean(node, {"LINK", "-NEW", "-JAM"}).exit_code, 0) << node.LastOutput;
  auto squish = packfix::ReadBase('S', Base(tossnode::kSquishArea));
  ASSERT_EQ(squish.size(), 4u);
  EXPECT_EQ(squish[0].NextReply, 2);
  EXPECT_EQ(squish[3].ReplyTo, 3);
  for (const auto& m : packfix::ReadBase('J', Base(tossnode::kJamArea)))
    EXPECT_EQ(m.ReplyTo, 0) << "an area the import log does not name was linked";
}

// A cleaner started while a toss runs waits for the toss lock, as a second
// toss would, and packs once the toss has ended.
TEST_F(CleanNode, RunWaitsForATossToEnd) {
  auto toss = std::make_unique<TTossLock>();
  ASSERT_TRUE(toss->Take(node.Path(TossLockName), 0));
  auto run = std::async(std::launch::async, [this] { return cleannode::Clean(node, {"PACK"}); });
  ASSERT_EQ(run.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout)
      << "the cleaner did not wait for the toss";
  EXPECT_EQ(Numbers('J', Base(tossnode::kJamArea)).size(), 150u);
  toss.reset();
  auto r = run.get();
  ASSERT_EQ(r.exit_code, 0) << node.LastOutput;
  EXPECT_EQ(Numbers('J', Base(tossnode::kJamArea)), Range(71, 150));
}

// With Multiline, a cleaner started while another line holds the busy lock
// waits for it, as the poster does, and packs once it is free.
TEST_F(CleanNode, RunWaitsForTheBusyLockOfAnotherLine) {
  node.Write("pellix.ini", node.Read("pellix.ini") + "\n[PLXFLAGS]\nMultiline=1\n");
  auto other = std::make_unique<TTossBase>(0);
  ASSERT_EQ(other->Status, csOk);
  auto run = std::async(std::launch::async, [this] { return cleannode::Clean(node, {"PACK"}); });
  ASSERT_EQ(run.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout)
      << "the cleaner did not wait for the busy lock";
  other.reset();
  auto r = run.get();
  ASSERT_EQ(r.exit_code, 0) << node.LastOutput;
  EXPECT_EQ(Numbers('J', Base(tossnode::kJamArea)), Range(71, 150));
}

// The sample crontab: the nightly cleaner starts in a minute the toss does
// not use, and where the two still meet (a toss that runs long, cron late)
// the cleaner waits for the toss instead of giving up.
std::set<int> CronMinutes(const std::string& Field) {
  std::set<int> minutes;
  const size_t slash = Field.find('/');
  const int step = slash == std::string::npos ? 1 : std::stoi(Field.substr(slash + 1));
  const std::string range = Field.substr(0, slash);
  if (range == "*") {
    for (int m = 0; m < 60; m += step) minutes.insert(m);
  } else {
    std::stringstream list(range);
    for (std::string m; std::getline(list, m, ',');) minutes.insert(std::stoi(m));
  }
  return minutes;
}

TEST(SampleCrontab, TheCleanerStartsInAMinuteOfItsOwn) {
  std::stringstream sample(
      testutil::ReadFile(std::string(PELLIX_SOURCE_DIR) + "/doc/samples/crontab"));
  std::set<int> toss, cleaner;
  for (std::string line; std::getline(sample, line);) {
    if (line.find("plx32 AUTO") != std::string::npos)
      toss = CronMinutes(line.substr(0, line.find(' ')));
    if (line.find("plxcln32 PACK") != std::string::npos)
      cleaner = CronMinutes(line.substr(0, line.find(' ')));
  }
  ASSERT_FALSE(toss.empty());
  ASSERT_FALSE(cleaner.empty());
  for (int m : cleaner) EXPECT_EQ(toss.count(m), 0u) << "minute " << m;
}

TEST_F(CleanNode, TossAndCleanerStartedTogetherBothRun) {
  node.Write("pellix.ini", node.Read("pellix.ini") + "\n[PLXFLAGS]\nMultiline=1\n");
  constexpr int kRounds = 20;
  int gaveUp = 0, tossGaveUp = 0;
  for (int k = 0; k < kRounds; ++k) {
    std::vector<std::unique_ptr<TMemMsg>> msgs;
    std::vector<TMemMsg*> raw;
    for (int i = 0; i < 30; ++i) {
      msgs.push_back(tossnode::Echo(tossnode::kJamArea,
                                    "round " + std::to_string(k) + " " + std::to_string(i)));
      raw.push_back(msgs.back().get());
    }
    tossnode::WritePacket(node.Dir("in"), tossnode::kUplink, tossnode::kOwn, "", raw);
    // As cron starts them: both at once, each with its own output.
    auto r = testutil::Run({"/bin/sh", "-c",
                            "\"$0\" AUTO >toss.out 2>&1 & t=$!; \"$1\" PACK >clean.out 2>&1; "
                            "c=$?; wait $t; echo $? $c",
                            tossnode::Plx32Path(), cleannode::ProgramPath("cleaner", "plxcln32")},
                           node.Path(""));
    int tossCode = -1, cleanCode = -1;
    std::stringstream(r.output) >> tossCode >> cleanCode;
    EXPECT_EQ(cleanCode, 0) << node.Read("clean.out");
    if (cleanCode == exLockHeld) ++gaveUp;
    if (tossCode == exLockHeld || tossCode == (exFailed | exBusy)) ++tossGaveUp;
  }
  std::printf(
      "%d rounds of toss and cleaner started together: %d cleaner runs gave up, %d toss "
      "runs gave up\n",
      kRounds, gaveUp, tossGaveUp);
  EXPECT_EQ(gaveUp, 0);
}

// Held for as long as a toss waits (a toss, or another cleaner): the run
// gives up with the toss-lock exit code and names the lock, and packs nothing.
TEST_F(CleanNode, ALockHeldPastTheWaitGivesTheLockExitCode) {
  class Clock : public tossnode::ArgsEnv {
   public:
    Clock() : ArgsEnv({"PACK"}) {}
    void SleepForMicroseconds(int64_t Micros) override { slept += Micros; }
    int64_t slept = 0;
  };
  for (bool byCleaner : {false, true}) {
    std::unique_ptr<TCleaner> other;
    TTossLock toss;
    if (byCleaner) {
      other = std::make_unique<TCleaner>(cfPack, "");
      ASSERT_EQ(other->Status, csOk);
    } else {
      ASSERT_TRUE(toss.Take(node.Path(TossLockName), 0));
    }
    cfgtest::ReportSink sink;
    Clock clock;
    EXPECT_EQ(CleanMain(0, ""), exLockHeld);
    EXPECT_GE(clock.slept, int64_t{TossLockWaitMs} * 1000);
    EXPECT_TRUE(sink.HasContaining(node.Path(TossLockName))) << byCleaner;
    EXPECT_FALSE(sink.HasContaining("-77")) << byCleaner;
    EXPECT_EQ(Numbers('J', Base(tossnode::kJamArea)).size(), 150u);
  }
}

// An area configured before its first message has no base yet: every pass
// passes it over without a word, and the run succeeds.
TEST_F(CleanNode, AreasWithoutABaseYetArePassedOver) {
  node.Areas.push_back({"NEW.JAM", 'J', 'E', {}, "Maxmsgs=10\n"});
  node.Areas.push_back({"NEW.SQUISH", 'S', 'E', {}, "Maxmsgs=10\n"});
  node.Save();
  std::string ini = node.Read("pellix.ini");
  ini.replace(ini.find("[PLXPATH]\n"), 10, "[PLXPATH]\nHMBPath=" + node.Dir("hmb") + "\n");
  node.Write("pellix.ini", ini);
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"PACKALL"}, {"PACK"}, {"PACKONE:NEW.JAM"}}) {
    auto r = cleannode::Clean(node, words);
    EXPECT_EQ(r.exit_code, 0) << words[0] << "\n" << node.LastOutput;
    EXPECT_EQ(r.output.find("Cannot open"), std::string::npos) << words[0] << "\n" << r.output;
    EXPECT_FALSE(node.Exists("areas/new.jam.jhr")) << words[0];
  }
  EXPECT_EQ(Numbers('J', Base(tossnode::kJamArea)), Range(71, 150));
}

// A word or switch it does not know costs only itself: it is named once on
// standard error and in the log, and the known words run.
TEST_F(CleanNode, AnUnknownWordIsNamedAndTheKnownOnesRun) {
  auto r = cleannode::Clean(node, {"PACK", "FOO", "-BAR"});
  EXPECT_EQ(r.exit_code, 0) << node.LastOutput;
  EXPECT_EQ(Numbers('J', Base(tossnode::kJamArea)), Range(71, 150));
  const std::string log = node.Log();
  for (const std::string word : {"FOO", "-BAR"}) {
    const std::string notice = "Unknown word " + word + " on the command line: it is ignored";
    EXPECT_EQ(testutil::CountOf(r.output, "plxcln32: " + notice + "\n"), 1u) << r.output;
    EXPECT_EQ(testutil::CountOf(log, notice), 1u) << log;
  }
}

TEST_F(CleanNode, NoWordsDoNothing) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"?", "PACK"}}) {
    auto r = cleannode::Clean(node, args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(Numbers('J', Base(tossnode::kJamArea)).size(), 150u);
    EXPECT_FALSE(node.Exists("PELLIX.LOG"));
  }
}

}  // namespace
