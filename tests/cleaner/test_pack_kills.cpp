// plxcln32 PACK killed before its K-th system call, for every K or a dense
// sample, and then run to its end: every base holds exactly the messages its
// limits keep, each once and whole, and a reader's last-read number follows
// its message, whatever moment the kill came.
//
// PELLIX_PACK_KILL_POINTS sets the sample (one above the count of calls takes
// every call where the packing can be); with PELLIX_KILL_ALL_CALLS set the
// sample spans the whole run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cleaner/cleannode.h"
#include "tests/common/syscall_kill.h"

namespace {

// Copies a folder's tree over another one, which is emptied first.
void Restore(const std::string& From, const std::string& To) {
  for (const auto& e : std::filesystem::directory_iterator(To)) std::filesystem::remove_all(e);
  std::filesystem::copy(From, To, std::filesystem::copy_options::recursive);
}

class PackKills : public cleannode::LimitsNode {
 protected:
  void SetUp() override {
    LimitsNode::SetUp();
    // A reader of the *.MSG area last read message 10, which becomes number 3.
    node.Write("areas/pellix.msg/lastread", std::string("\x0a\x00", 2));
    std::filesystem::copy(node.dir.path(), pristine.path(),
                          std::filesystem::copy_options::recursive);
  }

  syscallkill::Outcome Pack(long KillAt) {
    return syscallkill::Run({cleannode::ProgramPath("cleaner", "plxcln32"), "PACK"},
                            node.dir.path(), log.path() + "/pack.log", KillAt);
  }

  // What is wrong with the bases: empty when each holds what its limits keep.
  std::string Check() {
    struct Want {
      char Type;
      std::string Path;
      uint16_t Board;
      std::vector<int> Kept;
    } wants[] = {{'J', Base(tossnode::kJamArea), 0, Range(71, 150)},
                 {'S', Base(tossnode::kSquishArea), 0, Range(2, 101)},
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
  const syscallkill::Outcome whole = Pack(0);
  ASSERT_EQ(whole.exit_code, 0) << testutil::ReadFile(log.path() + "/pack.log");
  ASSERT_EQ(Check(), "");
  // A run with nothing to pack makes the calls of start and end alone.
  const long idle = Pack(0).calls;
  const long from = std::max(1L, idle - (whole.calls - idle));
  const long sample = testutil::Setting("PELLIX_PACK_KILL_POINTS", 40, 12);
  const std::vector<long> points =
      syscallkill::Points(std::getenv("PELLIX_KILL_ALL_CALLS") ? 1 : from, whole.calls, sample);
  int bad = 0;
  for (long k : points) {
    Restore(pristine.path(), node.dir.path());
    // A run may make a few calls fewer than the counted one: it then ends
    // before the last kill points, which is checked all the same.
    Pack(k);
    const syscallkill::Outcome rest = Pack(0);
    const std::string wrong = Check();
    if (rest.exit_code != 0 || !wrong.empty()) {
      ++bad;
      ADD_FAILURE() << "kill before call " << k << " of " << whole.calls << ": exit "
                    << rest.exit_code << wrong;
    }
  }
  std::printf("PACK: %zu kill points (calls %ld to %ld), %d with a base wrong afterwards\n",
              points.size(), points.front(), whole.calls, bad);
}

}  // namespace
