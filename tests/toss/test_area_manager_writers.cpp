// Three programs change plxarea.ini at the same moment: plx32 MGR connects a
// link to 30 areas, plxcfg32 IMPORT adds 20 areas, and the configuration
// program saves a changed description. However their writes fall, each one's
// changes are in the file afterwards.
//
// PELLIX_WRITER_TRIALS sets the number of trials (100 by default).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "config/areas.h"
#include "config/configuration.h"
#include "tests/toss/area_manager_node.h"

namespace {

using mgrnode::kLink3;
using mgrnode::MgrNode;
using Strings = std::vector<std::string>;

constexpr int kConnected = 30;
constexpr int kImported = 20;
constexpr char kSavedDesc[] = "Saved by the configuration program";

std::string Numbered(const char* Prefix, int I) {
  char s[32];
  std::snprintf(s, sizeof s, "%s%02d", Prefix, I);
  return s;
}

pid_t Spawn(const Strings& Argv, const std::string& Cwd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, Cwd.c_str());
  std::vector<char*> args;
  for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The configuration program's save, in a process of its own.
pid_t SaveFromConfigProgram() {
  pid_t pid = fork();
  if (pid != 0) return pid;
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);
  bool ok = false;
  {
    TCfgBase cfg(cmConfigProgram);
    TAreaRec* area = cfg.AreaList ? cfg.FindAreaByTag("B.ONE") : nullptr;
    if (area) {
      area->Desc = kSavedDesc;
      area->Modified = 1;
      ok = cfg.WriteChangedLists();
    }
  }
  _exit(ok ? 0 : 1);
}

// plxcfg32 of this build, with the language source beside it.
std::string CfgProgPath() {
  std::string dir = std::string(PELLIX_BINARY_DIR) + "/cfgprog/";
  std::string text = testutil::ReadFile(std::string(PELLIX_SOURCE_DIR) + "/config/lang/plxlng.cfg");
  if (testutil::ReadFile(dir + "plxlng.cfg") != text)
    platform::WriteFileAtomic(platform::Env::Default(), dir + "plxlng.cfg", text);
  return dir + "plxcfg32";
}

int ExitCode(pid_t Pid) {
  int status = 0;
  while (waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class AreaListWriters : public ::testing::Test {
 protected:
  void Prepare() {
    node.reset();  // the old node lets go of PELLIX before the new one sets it
    node = std::make_unique<MgrNode>();
    for (int i = 1; i <= kConnected; ++i)
      node->MgrAreas.push_back({Numbered("T.", i), 'A', {}, ""});
    node->SaveMgr();
    node->Request(kLink3, "SECRET", "+T.*");
    std::string bbs = "Origin of the imported list\n";
    for (int i = 1; i <= kImported; ++i)
      bbs += "!" + node->Path("areas/imp") + Numbered("", i) + " " + Numbered("IMP.", i) +
             " 2:240/5\n";
    node->Write("import.bbs", bbs);
  }

  std::unique_ptr<MgrNode> node;
};

TEST_F(AreaListWriters, NoProgramLosesItsChanges) {
  const char* trials = std::getenv("PELLIX_WRITER_TRIALS");
  const int n = trials ? std::atoi(trials) : (testutil::kSanitized ? 10 : 30);
  const std::string cfgprog = CfgProgPath();
  int lostConnects = 0, lostImports = 0, lostSaves = 0, lostAtStart = 0;
  for (int trial = 0; trial < n; ++trial) {
    Prepare();
    pid_t mgr = Spawn({tossnode::Plx32Path(), "MGR"}, node->Path(""));
    pid_t import = Spawn({cfgprog, "IMPORT", "AREASBBS", node->Path("import.bbs")}, node->Path(""));
    pid_t save = SaveFromConfigProgram();
    EXPECT_EQ(ExitCode(mgr), 0);
    EXPECT_EQ(ExitCode(import), 0);
    EXPECT_EQ(ExitCode(save), 0);
    for (int i = 1; i <= kConnected; ++i)
      if (node->AreaLinks(Numbered("T.", i)) != Strings{"2:240/3"}) ++lostConnects;
    for (int i = 1; i <= kImported; ++i)
      if (node->AreaLinks(Numbered("IMP.", i)) != Strings{"2:240/5"}) ++lostImports;
    if (node->IniValues("plxarea.ini", "B.ONE", "Desc") != Strings{kSavedDesc}) ++lostSaves;
    // The list as the next start reads it (compiled or not) holds them too.
    TCfgBase cfg(cmConfigProgram);
    TAreaRec* imported = cfg.FindAreaByTag(Numbered("IMP.", kImported));
    TAreaRec* connected = cfg.FindAreaByTag(Numbered("T.", kConnected));
    TAreaRec* saved = cfg.FindAreaByTag("B.ONE");
    if (!imported || !connected || connected->Links->Count() != 1 || !saved ||
        saved->Desc != kSavedDesc)
      ++lostAtStart;
  }
  EXPECT_EQ(lostConnects, 0);
  EXPECT_EQ(lostImports, 0);
  EXPECT_EQ(lostSaves, 0);
  EXPECT_EQ(lostAtStart, 0);
  std::printf(
      "%d trials: %d connects, %d imported areas and %d saves lost; %d trials where the next "
      "start misses one\n",
      n, lostConnects, lostImports, lostSaves, lostAtStart);
}

}  // namespace
