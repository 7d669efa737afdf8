// plxcln32 PACK killed before its K-th system call, for every K or a dense
// sample, and then run to its end: every base holds exactly the messages its
// limits keep, each once and whole, and a reader's last-read number follows
// its message, whatever moment the kill came.
//
// PELLIX_PACK_KILL_POINTS sets the sample (tests/common/kill_points.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cleaner/cleannode.h"
#include "tests/common/kill_points.h"

namespace {

class PackKills : public cleannode::LimitsNode {
 protected:
  void SetUp() override {
    LimitsNode::SetUp();
    // A reader of the *.MSG area last read message 10, which becomes number 3.
    node.Write("areas/pellix.msg/lastread", std::string("\x0a\x00", 2));
    std::filesystem::copy(node.dir.path(), pristine.path(),
                          std::filesystem::copy_options::recursive);
  }

  killpoints::KillPoint Pack(long KillAt) {
    return killpoints::RunKilledBefore({cleannode::ProgramPath("cleaner", "plxcln32"), "PACK"},
                                       node.dir.path(), KillAt, "", log.path() + "/pack.log");
  }

  // What is wrong with the bases: empty when each holds what its limits keep.
  std::string Check() {
    struct Want {
      char Type;
      std::string Path;
      uint16_t Board;
      std::vector<int> Kept;
    } wants[] = {{'J', Base(tossnode::kJamArea), 0, Range(71, 150)},
                 {'S', Base(tossnode::kSquishArea), 0, Range(12, 101)},
                 {'N', Base(tossnode::kMsgArea), 0, Range(8, 12)},
                 {'J', Base("PELLIX.JAM2"), 0, Range(1, 90)},
                 {'H', node.Dir("hmb"), 3, Range(3, 5)}};
    std::string wrong;
    for (const Want& w : wants) {
      std::vector<int> got;
      for (const auto& s : packfix::ReadBase(w.Type, w.Path, w.Board)) {
        const int n = packfix::SubjectNumber(s.Subject);
        if (s.Body != packfix::Body(n)) wrong += " " + s.Subject + " damaged in " + w.Path + ";";
        got.push_back(n);
      }
      std::sort(got.begin(), got.end());
      if (got != w.Kept)
        wrong += " " + w.Path + " holds " + std::to_string(got.size()) + " messages, not " +
                 std::to_string(w.Kept.size()) + " once each;";
    }
    const std::string lastread = node.Read("areas/pellix.msg/lastread");
    if (lastread != std::string("\x03\x00", 2))
      wrong += " the *.MSG lastread holds " + std::to_string(lastread.empty() ? -1 : lastread[0]) +
               ", not 3;";
    return wrong;
  }

  testutil::TempDir pristine, log;
};

TEST_F(PackKills, EveryBaseEndsPackedWhole) {
  const killpoints::KillPoint whole = Pack(0);
  ASSERT_EQ(whole.ExitCode, 0) << testutil::ReadFile(log.path() + "/pack.log");
  ASSERT_EQ(Check(), "");
  const std::vector<long> points =
      killpoints::SampleOfWork(whole.Calls, Pack(0).Calls, "PELLIX_PACK_KILL_POINTS");
  const int bad = killpoints::KillAtEach(
      points, [this] { killpoints::Restore(pristine.path(), node.dir.path()); },
      [this](long k) { return Pack(k); }, [this] { return Check(); });
  std::printf("PACK: %zu kill points (calls %ld to %ld), %d with a base wrong afterwards\n",
              points.size(), points.front(), whole.Calls, bad);
}

}  // namespace
