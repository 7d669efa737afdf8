// The power-cut platform of the tests: after a cut, the files under its root
// hold what a disk would hold, no more and no less.
#include "tests/common/power_cut_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/durable_writes.h"
#include "support/file_helpers.h"
#include "tests/common/testutil.h"

namespace {

using platform::Disposition;
using platform::OpenOptions;

// What a file holds after the cut; nullopt: it is gone.
using TExpect = std::map<std::string, std::optional<std::string>>;

// Every step below reaches the disk through this one env, and a cut applies to what the env wrote;
// files written beside it, by testutil::WriteFile or another program, are treated differently, as
// the tests further down show.
platform::Env* Env() {
  return DosEnv();
}

// Writes Data at the end of Name through the env, creating it when missing.
void Append(const std::string& Name, const std::string& Data, bool Sync) {
  // kOpenAlways opens an existing file or creates an empty one, and either way writing starts at
  // offset 0, so the Size and Seek below are what make this an append.
  OpenOptions o;
  o.access = platform::Access::kReadWrite;
  o.disposition = Disposition::kOpenAlways;
  std::unique_ptr<platform::File> f;
  ASSERT_EQ(Env()->OpenFile(Name, o, &f), platform::kDosOk) << Name;
  uint64_t size = 0;
  ASSERT_EQ(f->Size(&size), platform::kDosOk);
  ASSERT_EQ(f->Seek(size), platform::kDosOk);
  ASSERT_EQ(f->Write(Data.data(), Data.size()), platform::kDosOk);
  // Only a synced write survives a cut under kDropUnsynced; the file closes when f leaves scope,
  // with or without the sync.
  if (Sync) {
    ASSERT_EQ(f->Sync(), platform::kDosOk);
  }
}

// Overwrites the start of an existing file.
void Overwrite(const std::string& Name, const std::string& Data, bool Sync) {
  // No disposition is set, so the file must already exist; writing at offset 0 replaces only the
  // first Data.size() bytes, so "new" over "old" swaps the whole content.
  OpenOptions o;
  o.access = platform::Access::kReadWrite;
  std::unique_ptr<platform::File> f;
  ASSERT_EQ(Env()->OpenFile(Name, o, &f), platform::kDosOk) << Name;
  ASSERT_EQ(f->Write(Data.data(), Data.size()), platform::kDosOk);
  if (Sync) {
    ASSERT_EQ(f->Sync(), platform::kDosOk);
  }
}

// Runs Steps in the root under the env, cut right after them (before the
// last call the action makes); the files of the root afterwards.
struct TScenario {
  const char* Name;
  // Each file is written with testutil::WriteFile before any Run, so this is what the disk holds
  // when the cut run starts.
  std::map<std::string, std::string> Before;  // files at start ("sub/x" in a folder)
  std::function<void(const testutil::TempDir&)> Steps;
  // Expected content of each named file, nullopt for gone; files left out are not checked.
  TExpect After;
};

void Prepare(const testutil::TempDir& Root, const std::map<std::string, std::string>& Files) {
  for (const auto& [name, data] : Files) {
    // Creates the parent folders so a name such as "sub/x" can be written.
    std::filesystem::create_directories(std::filesystem::path(Root / name).parent_path());
    ASSERT_TRUE(testutil::WriteFile(Root / name, data));
  }
}

// Runs Steps under a cut before the first call after them.
powercut::TResult CutAfter(const testutil::TempDir& Root, const std::function<void()>& Steps,
                           powercut::TMode Mode = powercut::TMode::kDropUnsynced,
                           uint64_t Seed = 0) {
  // The trailing NowMicros call gives the action one last env call, so a cut at K = counted.Calls
  // falls after every call of Steps; with seven calls in Steps, NowMicros is call 8 and the cut
  // comes right before it.
  const auto action = [&] {
    Steps();
    Env()->NowMicros();  // the call the power goes before
  };
  // The counting run really executes Steps and changes the files, so the starting state is saved
  // here and put back before the run that cuts.
  testutil::TempDir copy;
  std::filesystem::copy(Root.path(), copy.path(), std::filesystem::copy_options::recursive);
  // A run with no K cuts nothing and only counts the env calls of the action.
  const powercut::TResult counted = powercut::Run({.Root = Root.path()}, action);
  // Back to the start, then the same with the cut.
  for (const auto& e : std::filesystem::directory_iterator(Root.path()))
    std::filesystem::remove_all(e);
  std::filesystem::copy(copy.path(), Root.path(), std::filesystem::copy_options::recursive);
  // The same action again, now cut at the counted call, with the chosen model and seed.
  return powercut::Run({.Root = Root.path(), .K = counted.Calls, .Mode = Mode, .Seed = Seed},
                       action);
}

// Returns an empty string when every named file matches; otherwise one note per mismatch, telling
// a file that is gone apart from an empty one through the exists check.
std::string Check(const testutil::TempDir& Root, const TExpect& After) {
  std::string wrong;
  for (const auto& [name, want] : After) {
    const bool there = std::filesystem::exists(Root / name);
    const std::string has = there ? testutil::ReadFile(Root / name) : "";
    if (want && (!there || has != *want))
      wrong += " " + name + (there ? " holds \"" + has + "\"" : " is gone") + ";";
    if (!want && there) wrong += " " + name + " is there;";
  }
  return wrong;
}

TEST(PowerCutEnv, LeavesWhatTheDiskWouldHold) {
  // Captured by reference in the lambdas that run the external copy program.
  const std::string kCp = "cp";
  const std::vector<TScenario> scenarios = {
      {"an unsynced write is dropped",
       {{"a", "old"}},
       [](auto& R) { Overwrite(R / "a", "new", false); },
       {{"a", "old"}}},
      {"a synced write is kept",
       {{"a", "old"}},
       [](auto& R) { Overwrite(R / "a", "new", true); },
       {{"a", "new"}}},
      {"a write after the sync is dropped",
       {{"a", "old"}},
       [](auto& R) {
         Overwrite(R / "a", "new", true);
         // This append is never synced, so only the synced "new" survives.
         Append(R / "a", "er", false);
       },
       {{"a", "new"}}},
      {"a new file synced, its folder not: gone",
       {},
       [](auto& R) { Append(R / "b", "data", true); },
       {{"b", std::nullopt}}},
      {"a new file whose folder alone was synced: empty",
       {},
       [](auto& R) {
         Append(R / "b", "data", false);
         // The folder sync records the name but not the file's unsynced data, so the file survives
         // empty.
         ASSERT_EQ(Env()->SyncDir(R.path()), platform::kDosOk);
       },
       {{"b", ""}}},
      {"a new file and its folder synced: whole",
       {},
       [](auto& R) {
         Append(R / "b", "data", true);
         ASSERT_EQ(Env()->SyncDir(R.path()), platform::kDosOk);
       },
       {{"b", "data"}}},
      {"a rename without a folder sync is undone",
       {{"a", "old"}},
       [](auto& R) { ASSERT_EQ(Env()->RenameFile(R / "a", R / "c", false), platform::kDosOk); },
       {{"a", "old"}, {"c", std::nullopt}}},
      {"a rename with its folder synced holds",
       {{"a", "old"}},
       [](auto& R) {
         // Unsynced rename: after the cut "a" is back and "c" is gone.
         ASSERT_EQ(Env()->RenameFile(R / "a", R / "c", false), platform::kDosOk);
         ASSERT_EQ(Env()->SyncDir(R.path()), platform::kDosOk);
       },
       {{"a", std::nullopt}, {"c", "old"}}},
      {"a rename over a file, unsynced: the old file stays",
       {{"a", "new"}, {"c", "old"}},
       [](auto& R) { ASSERT_EQ(Env()->RenameFile(R / "a", R / "c", true), platform::kDosOk); },
       {{"a", "new"}, {"c", "old"}}},
      {"a rename to another folder holds once that folder is synced",
       {{"a", "old"}, {"sub/x", "x"}},
       [](auto& R) {
         // Only the destination folder is synced, and that alone makes the move hold, "a"
         // included.
         ASSERT_EQ(Env()->RenameFile(R / "a", R / "sub/a", false), platform::kDosOk);
         ASSERT_EQ(Env()->SyncDir(R / "sub"), platform::kDosOk);
       },
       {{"a", std::nullopt}, {"sub/a", "old"}}},
      {"a rename to another folder, the source alone synced: undone",
       {{"a", "old"}, {"sub/x", "x"}},
       [](auto& R) {
         // Syncing the source folder alone is not enough: the move is undone on both sides.
         ASSERT_EQ(Env()->RenameFile(R / "a", R / "sub/a", false), platform::kDosOk);
         ASSERT_EQ(Env()->SyncDir(R.path()), platform::kDosOk);
       },
       {{"a", "old"}, {"sub/a", std::nullopt}}},
      {"a folder renamed, its parent synced: its files go with it",
       {{"sub/x", "x"}},
       [](auto& R) {
         // The files of the moved folder follow it without being synced themselves.
         ASSERT_EQ(Env()->RenameFile(R / "sub", R / "moved", false), platform::kDosOk);
         ASSERT_EQ(Env()->SyncDir(R.path()), platform::kDosOk);
       },
       {{"sub", std::nullopt}, {"moved/x", "x"}}},
      {"a remove without a folder sync is undone",
       {{"a", "old"}},
       [](auto& R) { ASSERT_EQ(Env()->RemoveFile(R / "a"), platform::kDosOk); },
       {{"a", "old"}}},
      {"a remove with its folder synced holds",
       {{"a", "old"}},
       [](auto& R) {
         ASSERT_EQ(Env()->RemoveFile(R / "a"), platform::kDosOk);
         ASSERT_EQ(Env()->SyncDir(R.path()), platform::kDosOk);
       },
       {{"a", std::nullopt}}},
      {"a new folder not in its synced parent is gone with its files",
       {},
       [](auto& R) {
         // The new folder and its file are both synced, but the root that would name "new" never
         // is, so both are gone.
         ASSERT_EQ(Env()->CreateDir(R / "new"), platform::kDosOk);
         Append(R / "new/f", "data", true);
         ASSERT_EQ(Env()->SyncDir(R / "new"), platform::kDosOk);
       },
       {{"new/f", std::nullopt}, {"new", std::nullopt}}},
      {"a file another program wrote, its folder synced: empty",
       {{"src", "copied"}},
       [&](auto& R) {
         // The copy is written beside the env; the folder sync keeps its name, not its data.
         ASSERT_EQ(testutil::Run({kCp, R / "src", R / "dst"}).exit_code, 0);
         ASSERT_EQ(Env()->SyncDir(R.path()), platform::kDosOk);
       },
       {{"dst", ""}}},
      {"a file another program wrote, synced through the env: whole",
       {{"src", "copied"}},
       [&](auto& R) {
         ASSERT_EQ(testutil::Run({kCp, R / "src", R / "dst"}).exit_code, 0);
         // SyncFile through the env makes the data of a file the env never wrote survive.
         ASSERT_EQ(platform::SyncFile(Env(), R / "dst"), platform::kDosOk);
         ASSERT_EQ(Env()->SyncDir(R.path()), platform::kDosOk);
       },
       {{"dst", "copied"}}},
      {"a file another program erased, and one it wrote after: empty",
       {{"a", "old"}},
       [](auto& R) {
         // The new file may well take the inode number of the erased one.
         ASSERT_EQ(testutil::Run({"sh", "-c", "rm a && printf new > b"}, R.path()).exit_code, 0);
         // "b" survives with its name only, not the data the shell wrote, even if it took the
         // erased file's inode.
         ASSERT_EQ(Env()->SyncDir(R.path()), platform::kDosOk);
       },
       {{"a", std::nullopt}, {"b", ""}}},
      {"a file another program renamed keeps its data",
       {{"a", "old"}},
       [](auto& R) {
         // A rename by another program keeps the file's old data once the folder is synced.
         ASSERT_EQ(testutil::Run({"mv", R / "a", R / "b"}).exit_code, 0);
         ASSERT_EQ(Env()->SyncDir(R.path()), platform::kDosOk);
       },
       {{"a", std::nullopt}, {"b", "old"}}},
      {"what SyncWritten syncs survives",
       {{"a", "old"}},
       [](auto& R) {
         // None of these steps syncs anything itself; SyncWritten at the end must make all of them
         // survive: the overwrite, the new folder "d" and its file, the journal noted by
         // NoteJournal, and the atomic write.
         Overwrite(R / "a", "new", false);
         ASSERT_EQ(Env()->CreateDir(R / "d"), platform::kDosOk);
         Append(R / "d/f", "in d", false);
         Append(R / "j", "journal", false);
         durable::NoteJournal(R / "j");
         ASSERT_EQ(platform::WriteFileAtomic(Env(), R / "w", "whole"), platform::kDosOk);
         ASSERT_EQ(durable::SyncWritten(), platform::kDosOk);
       },
       {{"a", "new"}, {"d/f", "in d"}, {"j", "journal"}, {"w", "whole"}}},
  };
  // Each scenario gets a fresh root, so no state carries from one to the next.
  for (const TScenario& s : scenarios) {
    testutil::TempDir root;
    Prepare(root, s.Before);
    const powercut::TResult r = CutAfter(root, [&] { s.Steps(root); });
    // Cut is true only when the run reached the counted call and stopped before it.
    EXPECT_TRUE(r.Cut) << s.Name;
    EXPECT_EQ(Check(root, s.After), "") << s.Name;
  }
}

TEST(PowerCutEnv, CountsTheCallsOfAnActionWithoutCutting) {
  testutil::TempDir root;
  // No K is given, so the action runs to the end and only its env calls are counted.
  const powercut::TResult r =
      powercut::Run({.Root = root.path()}, [&] { Append(root / "f", "x", false); });
  EXPECT_FALSE(r.Cut);
  EXPECT_EQ(r.ExitCode, 0);
  // Open, Size, Seek, Write, Close (with the destructor of the file).
  EXPECT_GE(r.Calls, 4);
  // No cut happened, so even the unsynced byte is on disk.
  EXPECT_EQ(testutil::ReadFile(root / "f"), "x");
}

TEST(PowerCutEnv, LeavesFilesOutsideTheRootAndTrustedFilesAlone) {
  testutil::TempDir root, outside;
  // "o" lies outside the root and is never synced; "dupes" is written inside the root but beside
  // the env.
  const auto action = [&] {
    Append(outside / "o", "kept", false);
    ASSERT_TRUE(testutil::WriteFile(root / "dupes", "new"));
    Env()->NowMicros();
  };
  for (bool trust : {false, true}) {
    ASSERT_TRUE(testutil::WriteFile(root / "dupes", "old"));
    ASSERT_TRUE(testutil::WriteFile(outside / "o", ""));
    // K is a placeholder here; the counting run just below sets the real count.
    powercut::TCut cut{.Root = root.path(), .K = 0};
    if (trust) cut.Trusted = {root / "dupes"};
    cut.K = powercut::Run(cut, action).Calls;
    // The counting run wrote both files, so they are reset before the run that cuts.
    ASSERT_TRUE(testutil::WriteFile(root / "dupes", "old"));
    ASSERT_TRUE(testutil::WriteFile(outside / "o", ""));
    EXPECT_TRUE(powercut::Run(cut, action).Cut);
    // A cut affects only the root, so the unsynced write outside it stays.
    EXPECT_EQ(testutil::ReadFile(outside / "o"), "kept");
    // Written beside the env and never synced: the old data, unless trusted.
    EXPECT_EQ(testutil::ReadFile(root / "dupes"), trust ? "new" : "old");
  }
}

// A program the action started is ended with it: nothing it would write
// later lands on the disk after the cut.
TEST(PowerCutEnv, EndsTheProgramsTheActionStarted) {
  testutil::TempDir root;
  const auto action = [&] {
    int64_t pid = 0;
    const std::string late = root / "late";
    // The child writes "late" about a second after it starts, well after the cut that follows.
    ASSERT_EQ(Env()->SpawnProcess({"sh", "-c", "sleep 1; echo late > " + late}, "", &pid),
              platform::kDosOk);
    Env()->NowMicros();
  };
  // K of 2 stops the action early, right after it spawned the child.
  const powercut::TResult r = powercut::Run({.Root = root.path(), .K = 2}, action);
  ASSERT_TRUE(r.Cut);
  // 1.5 s is longer than the child's 1 s sleep, so a child still running would have written "late"
  // by now.
  Env()->SleepForMicroseconds(1500000);
  EXPECT_FALSE(std::filesystem::exists(root / "late"));
}

// A whole-file rewrite is the old or the new file at every cut inside it,
// and the new one at a cut after it returned.
TEST(PowerCutEnv, WholeFileRewriteIsOldOrNewAtEveryCall) {
  testutil::TempDir root;
  const auto action = [&] {
    ASSERT_EQ(platform::WriteFileAtomic(Env(), root / "list", "new contents"), platform::kDosOk);
    Env()->NowMicros();
  };
  ASSERT_TRUE(testutil::WriteFile(root / "list", "old"));
  const powercut::TResult counted = powercut::Run({.Root = root.path()}, action);
  // More than three calls leaves several cut points inside WriteFileAtomic, not only before and
  // after it.
  ASSERT_GT(counted.Calls, 3);
  for (powercut::TMode mode : {powercut::TMode::kDropUnsynced, powercut::TMode::kKeepPrefix}) {
    // The cut falls before each call k in turn; at k == counted.Calls it falls before the final
    // NowMicros, so WriteFileAtomic has already returned.
    for (long k = 1; k <= counted.Calls; ++k) {
      // A cut may leave the temporary file beside it: a clean start each time.
      for (const auto& e : std::filesystem::directory_iterator(root.path()))
        std::filesystem::remove_all(e);
      ASSERT_TRUE(testutil::WriteFile(root / "list", "old"));
      const powercut::TResult r = powercut::Run(
          {.Root = root.path(), .K = k, .Mode = mode, .Seed = static_cast<uint64_t>(k)}, action);
      ASSERT_TRUE(r.Cut) << k;
      const std::string has = testutil::ReadFile(root / "list");
      if (k == counted.Calls)
        EXPECT_EQ(has, "new contents") << "cut after it returned";
      else
        EXPECT_TRUE(has == "old" || has == "new contents")
            << "cut before call " << k << ": " << has;
    }
  }
}

// The second mode keeps the unsynced changes of a prefix, never a later one
// without those before it, and the prefix varies with the seed.
TEST(PowerCutEnv, KeepsAPrefixOfTheUnsyncedChanges) {
  // The appends go a1, b2, a3, b4; keeping the first n of them (n from 0 to 4) gives exactly these
  // pairs, for example n = 3 gives a "13" and b "2".
  const std::set<std::pair<std::string, std::string>> prefixes = {
      {"", ""}, {"1", ""}, {"1", "2"}, {"13", "2"}, {"13", "24"}};
  std::set<std::pair<std::string, std::string>> seen;
  for (uint64_t seed = 0; seed < 24; ++seed) {
    testutil::TempDir root;
    Prepare(root, {{"a", ""}, {"b", ""}});
    const powercut::TResult r = CutAfter(
        root,
        [&] {
          Append(root / "a", "1", false);
          Append(root / "b", "2", false);
          Append(root / "a", "3", false);
          Append(root / "b", "4", false);
        },
        powercut::TMode::kKeepPrefix, seed);
    ASSERT_TRUE(r.Cut);
    const std::pair<std::string, std::string> got{testutil::ReadFile(root / "a"),
                                                  testutil::ReadFile(root / "b")};
    // Any pair outside the five would mean a later change was kept without an earlier one.
    EXPECT_TRUE(prefixes.count(got))
        << "seed " << seed << ": a \"" << got.first << "\", b \"" << got.second << "\"";
    seen.insert(got);
  }
  // Across 24 seeds, at least three of the five prefixes must appear.
  EXPECT_GE(seen.size(), 3u) << "the prefix hardly varies";
}

// What each model of the disk may leave of the same unsynced steps, over
// many seeds: nothing outside what it allows, and the states that show its
// freedom (Shows) at some seed.
using TOutcome = std::vector<std::string>;  // the files' contents, "-" for gone

struct TModelCase {
  const char* Name;
  std::map<std::string, std::string> Before;
  std::function<void(const testutil::TempDir&)> Steps;
  std::vector<std::string> Files;
  // Allowed lists every outcome a model may leave and fixes which models a case runs; Shows lists
  // outcomes that must appear at some seed, proving the model uses that freedom.
  std::map<powercut::TMode, std::set<TOutcome>> Allowed, Shows;
};

TOutcome Outcome(const testutil::TempDir& Root, const std::vector<std::string>& Files) {
  TOutcome o;
  for (const std::string& f : Files)
    o.push_back(std::filesystem::exists(Root / f) ? testutil::ReadFile(Root / f) : "-");
  return o;
}

std::string Show(const TOutcome& O) {
  std::string s;
  for (const std::string& f : O) {
    std::string shown = f;
    // NUL bytes are printed as '0', so zero-filled tails are visible in failure messages.
    for (char& c : shown)
      if (c == '\0') c = '0';
    s += " \"" + shown + "\"";
  }
  return s;
}

TEST(PowerCutEnv, EachModelLeavesWhatItsDiskMayHold) {
  using powercut::TMode;
  // Three NULs, as long as the "new" that a size change without data would stand for.
  const std::string zeros(3, '\0');
  // Every pair of a in {"", "1", "13"} and b in {"", "2", "24"}.
  std::set<TOutcome> any_pair;
  // Each file keeps its own prefix regardless of the other: 3 × 3 = 9 pairs.
  for (const char* a : {"", "1", "13"})
    for (const char* b : {"", "2", "24"}) any_pair.insert({a, b});
  // Besides, once the first append is on disk, the size of the second
  // without its byte.
  std::set<TOutcome> ext4_pair;
  const std::string z(1, '\0');
  // Besides the nine pairs, a file may have the second append's size but a NUL in place of its
  // byte: 4 × 4 = 16 pairs.
  for (const std::string& a : {std::string(), std::string("1"), std::string("13"), "1" + z})
    for (const std::string& b : {std::string(), std::string("2"), std::string("24"), "2" + z})
      ext4_pair.insert({a, b});
  const std::vector<TModelCase> cases = {
      {"appends to two files",
       {{"a", ""}, {"b", ""}},
       [](auto& R) {
         Append(R / "a", "1", false);
         Append(R / "b", "2", false);
         Append(R / "a", "3", false);
         Append(R / "b", "4", false);
       },
       {"a", "b"},
       {{TMode::kDropUnsynced, {{"", ""}}},
        {TMode::kKeepPrefix, {{"", ""}, {"1", ""}, {"1", "2"}, {"13", "2"}, {"13", "24"}}},
        {TMode::kEachOwnPrefix, any_pair},
        {TMode::kNamesWithoutData, {{"", ""}}},
        {TMode::kExt4Ordered, ext4_pair}},
       {{TMode::kEachOwnPrefix, {{"", "24"}}}, {TMode::kExt4Ordered, {{"", "24"}}}}},
      {"an append to a file with data on disk",
       {{"a", "old"}},
       [](auto& R) { Append(R / "a", "new", false); },
       {"a"},
       {{TMode::kDropUnsynced, {{"old"}}},
        {TMode::kNamesWithoutData, {{"old"}}},
        {TMode::kExt4Ordered, {{"old"}, {"oldnew"}, {"old" + zeros}}}},
       {{TMode::kExt4Ordered, {{"old" + zeros}}}}},
      {"a new file and a rename, nothing synced",
       {{"x", "old"}},
       [](auto& R) {
         Append(R / "n", "data", false);
         ASSERT_EQ(Env()->RenameFile(R / "x", R / "y", false), platform::kDosOk);
       },
       {"n", "x", "y"},
       {{TMode::kDropUnsynced, {{"-", "old", "-"}}},
        {TMode::kNamesWithoutData, {{"", "-", "old"}}},
        {TMode::kExt4Ordered,
         {{"-", "old", "-"},
          {"", "old", "-"},
          {"data", "old", "-"},
          {"", "-", "old"},
          {"data", "-", "old"}}}},
       {{TMode::kExt4Ordered, {{"", "-", "old"}}}}},
      {"a file replaced by a rename, nothing synced",
       {{"list", "old"}},
       [](auto& R) {
         Append(R / "list.tmp", "new", false);
         ASSERT_EQ(Env()->RenameFile(R / "list.tmp", R / "list", true), platform::kDosOk);
       },
       {"list"},
       {{TMode::kDropUnsynced, {{"old"}}},
        {TMode::kEachOwnPrefix, {{"old"}, {""}, {"new"}}},
        {TMode::kNamesWithoutData, {{""}}},
        {TMode::kExt4Ordered, {{"old"}, {"new"}}}},
       {{TMode::kEachOwnPrefix, {{""}}}, {TMode::kExt4Ordered, {{"new"}}}}},
      {"a sync of a file with data to write commits the journal before it",
       {{"a", "old"}, {"c", "c"}},
       [](auto& R) {
         ASSERT_EQ(Env()->RenameFile(R / "a", R / "b", false), platform::kDosOk);
         Overwrite(R / "c", "C", true);
       },
       {"a", "b", "c"},
       {{TMode::kDropUnsynced, {{"old", "-", "C"}}},
        {TMode::kEachOwnPrefix, {{"old", "-", "C"}, {"-", "old", "C"}}},
        {TMode::kExt4Ordered, {{"-", "old", "C"}}}},
       {}},
  };
  // Only the modes named in Allowed are run for a case; each runs over 12 seeds.
  for (const TModelCase& c : cases) {
    for (const auto& [mode, allowed] : c.Allowed) {
      std::set<TOutcome> seen;
      for (uint64_t seed = 0; seed < 12; ++seed) {
        testutil::TempDir root;
        Prepare(root, c.Before);
        const powercut::TResult r = CutAfter(
            root, [&] { c.Steps(root); }, mode, seed);
        ASSERT_TRUE(r.Cut);
        const TOutcome got = Outcome(root, c.Files);
        EXPECT_TRUE(allowed.count(got))
            << c.Name << ", " << powercut::ModelName(mode) << ", seed " << seed << ":" << Show(got);
        seen.insert(got);
      }
      auto shows = c.Shows.find(mode);
      // A mode with no Shows entry is checked only for staying inside Allowed.
      if (shows == c.Shows.end()) continue;
      for (const TOutcome& o : shows->second)
        EXPECT_TRUE(seen.count(o))
            << c.Name << ", " << powercut::ModelName(mode) << " never left" << Show(o);
    }
  }
}

}  // namespace
