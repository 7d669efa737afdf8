// Two areas whose Path is one Squish base. The base holds its lock from
// opening to closing, so both areas write through one open base: every
// message of both is stored in the run that tosses it, also when another
// program adds to the base between the runs, and a toss killed at any moment
// is taken up by the next run, which stores each message once and ends
// without a failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/kill_points.h"
#include "tests/toss/tossnode.h"

namespace {

using tossnode::Echo;
using tossnode::kOwn;
using tossnode::kUplink;
using tossnode::Node;
using tossnode::WritePacket;

constexpr char kOne[] = "SHARED.ONE";
constexpr char kTwo[] = "SHARED.TWO";

// A node whose areas kOne and kTwo both have the Squish base of kOne.
void MakeSharedNode(Node& N) {
  N.Areas.resize(2);  // the bad and dupe areas only
  for (const char* tag : {kOne, kTwo}) N.Areas.push_back({tag, 'S', 'E', {kUplink}, ""});
  N.Save();
  std::string areas = testutil::ReadFile(N.Path("plxarea.ini"));
  const std::string second = "Path=" + N.AreaBase(kTwo);
  areas.replace(areas.find(second), second.size(), "Path=" + N.AreaBase(kOne));
  ASSERT_TRUE(testutil::WriteFile(N.Path("plxarea.ini"), areas));
}

// A packet from the uplink with Count messages, alternating between the two
// areas, subjects Prefix + number; the subjects are added to Subjects.
void WriteMail(Node& N, const std::string& Prefix, int Count, std::vector<std::string>& Subjects) {
  std::vector<std::unique_ptr<TMemMsg>> msgs;
  std::vector<TMemMsg*> ptrs;
  for (int i = 0; i < Count; ++i) {
    Subjects.push_back(Prefix + std::to_string(i));
    msgs.push_back(Echo(i % 2 ? kTwo : kOne, Subjects.back()));
    ptrs.push_back(msgs.back().get());
  }
  WritePacket(N.Dir("in"), kUplink, kOwn, "UPLINK", ptrs);
}

// Another writer of the base: Count messages appended while no toss runs.
void OtherWriter(Node& N, const std::string& Prefix, int Count,
                 std::vector<std::string>& Subjects) {
  TAbsMsgBase* base = OpenOrCreateMsgBase('S', N.AreaBase(kOne), 0);
  ASSERT_NE(base, nullptr);
  for (int i = 0; i < Count; ++i) {
    Subjects.push_back(Prefix + std::to_string(i));
    std::unique_ptr<TMemMsg> m = Echo(kOne, Subjects.back());
    m->Cursor = m->TextStart;
    m->DeleteLine();  // the AREA line: a base holds no AREA line
    ASSERT_EQ(base->WriteMsg(m.get()), 0);
  }
  ASSERT_TRUE(CloseMsgBase(base));
}

// What is wrong with the shared base: empty when it holds each of Subjects
// exactly once and nothing else.
std::string Wrong(const Node& N, const std::vector<std::string>& Subjects) {
  std::map<std::string, int> held;
  for (const auto& m : Node::ReadBase('S', N.AreaBase(kOne))) ++held[m->Subject];
  std::string wrong;
  int missing = 0;
  for (const std::string& s : Subjects) {
    auto it = held.find(s);
    if (it == held.end()) {
      ++missing;
      continue;
    }
    if (it->second != 1) wrong += " " + s + " stored " + std::to_string(it->second) + " times;";
    held.erase(it);
  }
  if (missing)
    wrong += " " + std::to_string(missing) + " of " + std::to_string(Subjects.size()) +
             " messages missing;";
  for (const auto& [s, n] : held) wrong += " " + s + " not expected;";
  if (!N.Files("in").empty()) wrong += " the inbound is not empty;";
  return wrong;
}

TEST(SharedSquishBase, EveryMessageOfBothAreasIsStoredInItsRun) {
  Node node;
  MakeSharedNode(node);
  std::vector<std::string> subjects;
  WriteMail(node, "First ", 600, subjects);
  testutil::RunResult r = node.Run({"TOSS", "-NoZip"});
  EXPECT_EQ(r.exit_code, 2) << node.LastOutput;
  EXPECT_EQ(Wrong(node, subjects), "") << node.LastOutput;
  EXPECT_EQ(node.Log().find("Error"), std::string::npos) << node.LastOutput;

  // Another program adds to the base between two runs.
  OtherWriter(node, "Other ", 40, subjects);
  WriteMail(node, "Second ", 200, subjects);
  r = node.Run({"TOSS", "-NoZip"});
  EXPECT_EQ(r.exit_code, 2) << node.LastOutput;
  EXPECT_EQ(Wrong(node, subjects), "") << node.LastOutput;
  EXPECT_EQ(node.Log().find("Error"), std::string::npos) << node.LastOutput;
}

// The toss killed before its K-th system call, another writer adding to the
// base before the next run, which must store what the killed one did not and
// nothing twice.
TEST(SharedSquishBase, AKilledTossIsTakenUpWithAnotherWriterBetweenTheRuns) {
  const std::string plx32 = tossnode::Plx32Path();
  auto prepare = [](Node& N, std::vector<std::string>& Subjects) {
    MakeSharedNode(N);
    OtherWriter(N, "Before ", 10, Subjects);
    WriteMail(N, "One ", 60, Subjects);
    WriteMail(N, "Two ", 60, Subjects);
  };
  long calls = 0;
  {
    Node whole;
    std::vector<std::string> subjects;
    prepare(whole, subjects);
    const killpoints::KillPoint o =
        killpoints::RunKilledBefore({plx32, "TOSS", "-NoZip"}, whole.dir.path(), 0);
    ASSERT_FALSE(o.Killed);
    ASSERT_EQ(o.ExitCode, 2);
    ASSERT_EQ(Wrong(whole, subjects), "");
    calls = o.Calls;
  }
  ASSERT_GT(calls, 100);
  const char* full = std::getenv("PELLIX_FULL_SWEEPS");
  const long wanted = full && std::string(full) == "1"
                          ? calls
                          : testutil::Setting("PELLIX_SHARED_BASE_KILL_POINTS", 24, 8);
  int landed = 0, faulty = 0;
  std::string where;
  for (long k : killpoints::Sample(calls, wanted)) {
    Node node;
    std::vector<std::string> subjects;
    prepare(node, subjects);
    landed += killpoints::RunKilledBefore({plx32, "TOSS", "-NoZip"}, node.dir.path(), k).Killed;
    OtherWriter(node, "Between ", 5, subjects);
    const testutil::RunResult r = node.Run({"TOSS", "-NoZip"});
    std::string wrong = Wrong(node, subjects);
    if ((r.exit_code & ~0x3) != 0) wrong += " the next run exits " + std::to_string(r.exit_code);
    if (wrong.empty()) continue;
    ++faulty;
    if (where.size() < 3000) where += "\nK=" + std::to_string(k) + ":" + wrong;
  }
  std::printf("shared Squish base: %ld system calls, %d kills landed, %d with a fault\n", calls,
              landed, faulty);
  EXPECT_GT(landed, 0);
  EXPECT_EQ(faulty, 0) << where;
}

}  // namespace
