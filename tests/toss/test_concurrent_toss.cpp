// Several plx32 TOSS runs started at once on one node: they toss one after
// the other, every message is stored once, and the duplicate database holds
// the keys of all of them, so tossing the same packets again stores nothing.
//
// PELLIX_CONCURRENT_MESSAGES sets the size (5000 for the full run).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>

#include "config/exit_codes.h"
#include "tests/toss/tossnode.h"
#include "toss/main_routine.h"
#include "toss/toss_journal.h"

namespace tossnode {
namespace {

constexpr int kAreas = 4;
constexpr char kTagPrefix[] = "RACE.AREA";

std::string Tag(int i) {
  char s[32];
  std::snprintf(s, sizeof s, "%s%02d", kTagPrefix, i + 1);
  return s;
}

// Each run writes what it says to Log, shown when the run fails.
pid_t StartToss(Node& N, const std::string& Log) {
  std::string prog = Plx32Path();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, Log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, N.dir.path().c_str());
  char* argv[] = {prog.data(), const_cast<char*>("TOSS"), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int ExitCode(pid_t Pid) {
  int status = 0;
  while (waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ConcurrentToss : public testing::TestWithParam<int> {};

TEST_P(ConcurrentToss, RunsTossOneAfterTheOtherAndKeepEveryKey) {
  const int runs = GetParam();
  const int messages = testutil::Setting("PELLIX_CONCURRENT_MESSAGES", 1000, 300);
  testutil::TempDir packets;
  auto gen = testutil::Run({"python3", std::string(PELLIX_SOURCE_DIR) + "/scripts/genpkt.py",
                            packets.path(), "--messages", std::to_string(messages), "--per-packet",
                            std::to_string(messages / 10), "--areas", std::to_string(kAreas),
                            "--tag-prefix", kTagPrefix, "--orig", A(kUplink), "--dest", A(kOwn),
                            "--password", "UPLINK"});
  ASSERT_EQ(gen.exit_code, 0) << gen.output;

  Node node;
  node.IniExtra = "[PLXFLAGS]\nCRCDupeCheck=1\n";
  node.Areas.resize(2);
  for (int i = 0; i < kAreas; ++i) node.Areas.push_back({Tag(i), 'J', 'E', {kUplink, kDown3}, ""});
  node.Save();
  auto copyIn = [&] {
    for (const auto& e : std::filesystem::directory_iterator(packets.path()))
      std::filesystem::copy_file(e.path(), node.Path("in/" + e.path().filename().string()));
  };
  auto stored = [&] {
    size_t n = 0;
    for (int i = 0; i < kAreas; ++i) n += node.ReadArea(Tag(i)).size();
    return n;
  };

  copyIn();
  testutil::TempDir logs;
  std::vector<pid_t> pids;
  for (int i = 0; i < runs; ++i) pids.push_back(StartToss(node, logs / std::to_string(i)));
  for (int i = 0; i < runs; ++i) {
    int code = ExitCode(pids[i]);
    EXPECT_EQ(code & (elTossBusy | elTossFault), 0) << "exit code " << code << "\n"
                                                    << testutil::ReadFile(logs / std::to_string(i));
  }
  EXPECT_TRUE(node.Files("in").empty());
  EXPECT_EQ(stored(), static_cast<size_t>(messages));

  // The same packets again: every message is a dupe now.
  copyIn();
  ASSERT_EQ(node.Run({"TOSS"}).exit_code & exFailed, 0) << node.LastOutput;
  EXPECT_EQ(stored(), static_cast<size_t>(messages));
  EXPECT_EQ(node.ReadArea("DUPES").size(), static_cast<size_t>(messages));
}

INSTANTIATE_TEST_SUITE_P(Runs, ConcurrentToss, testing::Values(2, 4));

}  // namespace
}  // namespace tossnode
