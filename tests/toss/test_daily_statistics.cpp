// The daily area statistics: the first run of a day posts one message per
// group into its statistics area, with the counts of the day before, and
// starts the counts afresh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/toss/tossnode.h"
#include "toss/actions.h"
#include "utils/dates.h"

namespace {

using tossnode::Echo;
using tossnode::kDown3;
using tossnode::kJamArea;
using tossnode::kOwn;
using tossnode::kSquishArea;
using tossnode::kUplink;
using tossnode::Node;
using tossnode::WritePacket;

// The statistics messages waiting in the local inbound, by subject.
std::map<std::string, std::string> WaitingStatistics(const Node& node) {
  std::map<std::string, std::string> by;
  for (const std::string& f : node.Files("local")) {
    TPktMsgBase pkt;
    pkt.SetPath(node.Path("local/" + f));
    if (pkt.OpenBase() != 0) continue;
    TMemMsg m(0);
    while (pkt.GetNextMsg(&m) == 0) by[m.Subject] = std::string(m.Text());
  }
  return by;
}

class DailyStatistics : public ::testing::Test {
 protected:
  void SetUp() override {
    node.Areas.push_back({"STATS.A", 'N', 'E', {}, "Origin=Statistics node\n"});
    node.Areas.push_back({"B.ECHO", 'J', 'E', {kUplink, kDown3}, "", 'B'});
    node.Areas.push_back({"STATS.B", 'N', 'E', {}, "", 'B'});
    node.Save();
    node.Write("plxgroup.ini",
               "[Group1]\nTag=A\nDesc=Group A\nStatArea=STATS.A\n"
               "[Group2]\nTag=B\nDesc=Group B\nStatArea=stats.b\n"
               "[Group3]\nTag=C\nDesc=Group C\nStatArea=NO.SUCH\n"
               "[Group4]\nTag=D\nDesc=Group D\n");
    platform::LocalTime now = platform::Env::Default()->LocalNow();
    today = clock.Local(now.year, now.month, now.day, 12, 0);
  }
  // One run with TOSS at Day days after today (0: the real clock).
  void RunToss(int Day) {
    clock.Set(today + Day * 86400);
    TTossActions toss(0);
    ASSERT_EQ(toss.Status, csOk);
    toss.SetActions(actToss);
    toss.RunActions();
  }
  void Receive(const std::string& Tag, const std::string& Subject) {
    auto m = Echo(Tag, Subject);
    WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", {m.get()});
  }
  static std::string Line(const std::string& Tag, int Count) {
    return "\r" + PadCh(Tag, '.', 40) + " " + std::to_string(Count) + "\r";
  }
  static std::string DateOf(int64_t UnixSeconds) {
    TDateTime16 dt;
    UnixToDt(static_cast<uint32_t>(UnixSeconds), dt);
    return DateToString(DMYtoDate(dt.Day, dt.Month, dt.Year));
  }

  Node node;
  cfgtest::FixedClockEnv clock;
  cfgtest::ReportSink sink;
  int64_t today = 0;
};

TEST_F(DailyStatistics, EachNewDayPostsOneMessagePerGroupWithTheDaysCounts) {
  Receive(kJamArea, "one");
  Receive(kJamArea, "two");
  Receive(kSquishArea, "three");
  RunToss(0);
  EXPECT_TRUE(WaitingStatistics(node).empty());

  // The next day's first run counts the day before.
  RunToss(1);
  auto posted = WaitingStatistics(node);
  ASSERT_EQ(posted.size(), 2u) << testutil::ReadFile(node.Path("PELLIX.LOG"));
  std::string a = posted["Area statistics A"];
  EXPECT_TRUE(a.starts_with("AREA:STATS.A\r")) << a;
  EXPECT_NE(a.find("\x01PID: Pellix/32 v2.50\r"), std::string::npos) << a;
  EXPECT_NE(a.find("Daily area statistics of " + DateOf(today) + "\rGroup: Group A\r"),
            std::string::npos)
      << a;
  EXPECT_NE(a.find("\rArea" + std::string(32, ' ') + "Messages\r" + std::string(44, '-') + "\r"),
            std::string::npos)
      << a;
  EXPECT_NE(a.find(Line(kJamArea, 2)), std::string::npos) << a;
  EXPECT_NE(a.find(Line(kSquishArea, 1)), std::string::npos) << a;
  EXPECT_NE(a.find("\r---\r * Origin: Statistics node (2:240/1)\r"), std::string::npos) << a;
  const std::string b = posted["Area statistics B"];
  EXPECT_NE(b.find("\r  no area had traffic\r"), std::string::npos) << b;
  EXPECT_TRUE(sink.HasContaining("NO.SUCH"));

  // The day after, the posted messages are tossed and counted, and only the
  // mail of that day is listed.
  Receive("B.ECHO", "four");
  RunToss(2);
  EXPECT_EQ(node.ReadArea("STATS.A").size(), 1u);
  posted = WaitingStatistics(node);
  ASSERT_EQ(posted.size(), 2u);
  a = posted["Area statistics A"];
  EXPECT_NE(a.find("statistics of " + DateOf(today + 86400) + "\r"), std::string::npos) << a;
  EXPECT_NE(a.find(Line("STATS.A", 1)), std::string::npos) << a;
  EXPECT_EQ(a.find(kJamArea), std::string::npos) << a;
  EXPECT_NE(posted["Area statistics B"].find(Line("B.ECHO", 1)), std::string::npos);

  // Another run of the day the log last names tosses them and posts nothing.
  RunToss(2);
  EXPECT_EQ(node.ReadArea("STATS.A").size(), 2u);
  EXPECT_EQ(node.Files("local").size(), 0u);
}

// Days tried with faketime(1) as pellix-files(5) says (NO_FAKE_STAT=1): the
// first run of each faked day posts one statistics message per group, the
// later runs of the day post none, and the run that tosses them alone
// prints nothing.
TEST_F(DailyStatistics, DaysTriedWithFaketimePostOneMessageADay) {
  if (!testutil::HaveProgram("faketime")) GTEST_SKIP() << "faketime is not installed";
  auto run = [&](int Day, const char* Time) {
    const std::string at = "2027-01-" + std::to_string(10 + Day) + " " + Time;
    // faketime preloads its library ahead of a sanitizer's runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options = "ASAN_OPTIONS=" + std::string(asan ? asan : "") +
                                     (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
    return testutil::Run({"env", "NO_FAKE_STAT=1", asan_options, "faketime", at,
                          tossnode::Plx32Path(), "TOSS"},
                         node.dir.path());
  };
  ASSERT_EQ(run(0, "08:00:00").exit_code & ~0x3, 0);
  for (int day = 1; day <= 3; ++day) {
    SCOPED_TRACE("day " + std::to_string(day));
    run(day, "08:00:00");
    EXPECT_EQ(WaitingStatistics(node).size(), 2u) << node.Log();
    // Tossing the node's own statistics alone is no news: cron mails nothing.
    EXPECT_EQ(run(day, "09:00:00").output, "");
    EXPECT_TRUE(WaitingStatistics(node).empty()) << node.Log();
    run(day, "10:00:00");
    EXPECT_TRUE(WaitingStatistics(node).empty()) << node.Log();
  }
  EXPECT_EQ(node.ReadArea("STATS.A").size(), 3u);
  EXPECT_EQ(node.ReadArea("STATS.B").size(), 3u);
}

}  // namespace
