// plx32 TOSS killed before its K-th system call, for a dense sample of K (every
// K with PELLIX_TOSS_KILL_POINTS=0), then run again to its end: every message
// is once in its area, once at the mailer for each downlink, the netmail once
// in the netmail folder, no link packet is cut or left unhanded and the
// inbound is empty. The killed runs toss without packing (-NoZip): ZIP has
// kill tests of its own; the run that follows packs.
//
// The mail holds what a kill finds hardest: two messages in a row with the
// same sender, addressee, subject and minute and no MSGID (a robot posting
// twice a minute), told apart only by their texts. A second round begins with
// mail an earlier run put aside in local toss files (its bases were full):
// it is stored once, in order, and sent nowhere again. A third round holds
// large mail whose link packets roll over to new names again and again.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/kill_points.h"
#include "tests/toss/rollover_mail.h"
#include "tests/toss/token_mail.h"

namespace {

using tokenmail::Configure;
using tokenmail::Count;
using tokenmail::CountMail;
using tokenmail::Mail;
using tokenmail::ParkMail;
using tokenmail::WriteMail;
using tossnode::Node;

// Kills TOSS on a fresh node (its [PLXLIMITS] with Limits) made by Make at a
// sample of points and counts what the run after each kill left.
void KillTossAtPoints(const char* Round, const std::function<Mail(Node&)>& Make,
                      const std::string& Limits = "") {
  const std::string plx32 = tossnode::Plx32Path();
  long calls = 0;
  {
    Node whole;
    Configure(whole, Limits);
    Mail mail = Make(whole);
    killpoints::KillPoint o = killpoints::RunKilledBefore({plx32, "TOSS", "-NoZip"}, whole.dir.path(), 0);
    ASSERT_FALSE(o.Killed);
    ASSERT_EQ(o.ExitCode & ~0x3, 0);
    calls = o.Calls;
    ASSERT_EQ(whole.Run({"TOSS"}).exit_code & ~0x3, 0);
    Count c = CountMail(whole, mail);
    ASSERT_EQ(c.Faults(), 0) << c.which;
    ASSERT_TRUE(whole.Files("work").empty());
  }
  ASSERT_GT(calls, 100);
  const long wanted = testutil::Setting("PELLIX_TOSS_KILL_POINTS", 40, 15);
  const char* all = std::getenv("PELLIX_TOSS_KILL_POINTS");
  std::vector<long> points =
      killpoints::Sample(calls, all && std::string(all) == "0" ? calls : wanted);

  Count total;
  int faulty = 0, landed = 0;
  std::string where;
  for (long k : points) {
    Node node;
    Configure(node, Limits);
    Mail mail = Make(node);
    landed += killpoints::RunKilledBefore({plx32, "TOSS", "-NoZip"}, node.dir.path(), k).Killed;
    testutil::RunResult r = node.Run({"TOSS"});
    Count c = tokenmail::CountFinished(node, mail);
    if (c.Faults() > 0 || (r.exit_code & ~0x3) != 0) {
      ++faulty;
      if (where.size() < 2000)
        where += "\nK=" + std::to_string(k) + " exit " + std::to_string(r.exit_code) + c.which +
                 ((r.exit_code & ~0x3) != 0 ? "\n" + node.LastOutput.substr(0, 1500) : "");
    }
    total.Add(c);
  }
  std::printf("TOSS (%s): %ld system calls, %zu kill points (%d landed), %d with a fault; %s\n",
              Round, calls, points.size(), landed, faulty, total.Summary().c_str());
  // The count of a run varies by a few calls, so the last points may miss.
  EXPECT_GT(landed, static_cast<int>(points.size()) / 2);
  EXPECT_EQ(faulty, 0) << where;
}

TEST(TossKillPoints, EveryMessageExactlyOnceWhereverTheTossIsKilled) {
  KillTossAtPoints("inbound", [](Node& N) { return WriteMail(N); });
}

// Room for one base: every base is closed for room while it holds a batch,
// and stores it at the commit.
TEST(TossKillPoints, EveryMessageExactlyOnceWhenBasesAreClosedForRoom) {
  KillTossAtPoints("bases closed for room", [](Node& N) { return WriteMail(N); },
                   "MaxFilesOpen=16\n");
}

TEST(TossKillPoints, MailPutAsideIsStoredOnceWhereverItsTakingUpIsKilled) {
  KillTossAtPoints("put aside, then inbound", [](Node& N) {
    Mail mail;
    ParkMail(N, mail);
    Mail in = WriteMail(N);
    in.parked = mail.parked;
    return in;
  });
}

// Link packets limited to their smallest size roll over to new names many
// times, under names the journal reserved: a kill between the roll-overs
// and the records of the copies in them loses no copy and sends none twice.
TEST(TossKillPoints, EveryCopyExactlyOnceWhereverATossWithRollOversIsKilled) {
  KillTossAtPoints(
      "link packets rolling over",
      [](Node& N) {
        Mail mail = WriteMail(N);
        for (const std::string& token : rollovermail::WriteMail(N, 50))
          mail.area_of[token] = tossnode::kJamArea;
        return mail;
      },
      rollovermail::kLimits);
}

}  // namespace
