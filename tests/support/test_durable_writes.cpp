// The sync point: every file written since the last one is synced, also a
// file that stays open across sync points and is written again after one; a
// sync point that fails leaves them for the next. The appends of a group share their barriers: every append's
// first step is written before one barrier for all, then the second step.
#include "support/durable_writes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/file_helpers.h"
#include "tests/common/sync_counting_env.h"
#include "tests/common/testutil.h"

namespace {

using testutil::SyncCountingEnv;

TEST(DurableWrites, AFileKeptOpenIsSyncedAgainAfterEachWrite) {
  testutil::TempDir dir;
  const std::string path = dir / "base.dat";
  SyncCountingEnv env;
  durable::Forget();
  platform::OpenOptions options;
  options.access = platform::Access::kWrite;
  options.disposition = platform::Disposition::kOpenAlways;
  std::unique_ptr<platform::File> f;
  ASSERT_EQ(DosEnv()->OpenFile(path, options, &f), platform::kDosOk);
  ASSERT_EQ(f->Write("one", 3), platform::kDosOk);
  ASSERT_EQ(durable::SyncWritten(), platform::kDosOk);
  EXPECT_EQ(env.Syncs(path), 1);
  // Nothing written since: nothing to sync.
  ASSERT_EQ(durable::SyncWritten(), platform::kDosOk);
  EXPECT_EQ(env.Syncs(path), 1);
  ASSERT_EQ(f->Write("two", 3), platform::kDosOk);
  ASSERT_EQ(durable::SyncWritten(), platform::kDosOk);
  EXPECT_EQ(env.Syncs(path), 2);
  f->Close();
}

// A base's writer writes its text, then its header, then the index that
// names them: synced in that order, a cut between two syncs never leaves an
// index naming a header or text that is lost.
TEST(DurableWrites, FilesAreSyncedInTheOrderTheyWereFirstWritten) {
  testutil::TempDir dir;
  const std::vector<std::string> names = {dir / "base.jdt", dir / "base.jhr", dir / "base.jdx",
                                          dir / "a.first"};
  SyncCountingEnv env;
  durable::Forget();
  platform::OpenOptions options;
  options.access = platform::Access::kWrite;
  options.disposition = platform::Disposition::kOpenAlways;
  std::vector<std::unique_ptr<platform::File>> files;
  for (const std::string& name : names) {
    files.emplace_back();
    ASSERT_EQ(DosEnv()->OpenFile(name, options, &files.back()), platform::kDosOk);
    ASSERT_EQ(files.back()->Write("x", 1), platform::kDosOk);
  }
  // Written again: its place stays where it was first written.
  ASSERT_EQ(files[1]->Write("y", 1), platform::kDosOk);
  ASSERT_EQ(durable::SyncWritten(), platform::kDosOk);
  EXPECT_EQ(env.Order(), names);
  for (auto& f : files) f->Close();
}

// Many files written in two folders are each synced once, with their
// folders; a sync that fails leaves them noted for the next sync point.
TEST(DurableWrites, ASyncPointThatFailsLeavesTheFilesNoted) {
  for (const platform::DosError answer : {platform::kDosOk, platform::kDosWriteFault}) {
    SCOPED_TRACE(answer);
    testutil::TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir / "b"));
    SyncCountingEnv env;
    env.SyncAnswer = answer;
    durable::Forget();
    platform::OpenOptions options;
    options.access = platform::Access::kWrite;
    options.disposition = platform::Disposition::kOpenAlways;
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
      names.push_back(dir / (i % 2 ? "b/" : "") + ("f" + std::to_string(i)));
      std::unique_ptr<platform::File> f;
      ASSERT_EQ(DosEnv()->OpenFile(names.back(), options, &f), platform::kDosOk);
      ASSERT_EQ(f->Write("x", 1), platform::kDosOk);
      ASSERT_EQ(f->Close(), platform::kDosOk);
    }
    EXPECT_EQ(durable::SyncWritten(), answer);
    env.SyncAnswer = platform::kDosOk;
    ASSERT_EQ(durable::SyncWritten(), platform::kDosOk);
    for (const std::string& name : names) EXPECT_EQ(env.Syncs(name), 1) << name;
    EXPECT_EQ(env.DirSyncs, 2u);  // the two folders, once
  }
}

// Appends to many bases under one group: each step of all of them is written
// before one barrier; an append whose write failed goes no further, the
// others do. Few files are synced one by one, many with their file system.
TEST(DurableWrites, AnAppendGroupWritesEachStepOfAllItsAppendsBeforeOneBarrier) {
  struct Case {
    int appends;
    int failing;  // the append whose first write fails, or -1
  };
  for (const Case& c : {Case{3, -1}, Case{12, -1}, Case{12, 4}, Case{1, 0}}) {
    SCOPED_TRACE(std::to_string(c.appends) + " appends, failing " + std::to_string(c.failing));
    testutil::TempDir dir;
    SyncCountingEnv env;
    durable::Forget();
    platform::OpenOptions options;
    options.access = platform::Access::kWrite;
    options.disposition = platform::Disposition::kCreateAlways;
    std::vector<std::unique_ptr<platform::File>> texts(c.appends), heads(c.appends);
    std::vector<int> outcome(c.appends, -1);
    std::vector<std::string> late;  // writes made before the barrier they need
    // Before step Step writes, the step before it of every other append is
    // durable.
    auto barriersBefore = [&](int Step) {
      for (int j = 0; j < c.appends; ++j) {
        if (j == c.failing) continue;
        const std::string& before = (Step == 2 ? texts[j] : heads[j])->Name();
        if (env.Syncs(before) != 1) return false;
      }
      return true;
    };
    {
      durable::TAppendGroup group;
      for (int i = 0; i < c.appends; ++i) {
        const std::string n = std::to_string(i);
        ASSERT_EQ(DosEnv()->OpenFile(dir / ("t" + n), options, &texts[i]), platform::kDosOk);
        ASSERT_EQ(DosEnv()->OpenFile(dir / ("h" + n), options, &heads[i]), platform::kDosOk);
        platform::File* text = texts[i].get();
        platform::File* head = heads[i].get();
        durable::Append(
            {{{[&, i, text] { return i != c.failing && text->Write("t", 1) == platform::kDosOk; },
               {text}},
              {[&, i, head] {
                 if (!barriersBefore(2)) late.push_back("header " + std::to_string(i));
                 return head->Write("h", 1) == platform::kDosOk;
               },
               {head}},
              {[&, i] {
                 if (!barriersBefore(3)) late.push_back("index " + std::to_string(i));
                 return true;
               },
               {}}},
             [&outcome, i](bool Whole) { outcome[i] = Whole; }});
      }
      // Nothing is written before the group ends.
      EXPECT_EQ(std::filesystem::file_size(dir / "t0"), 0u);
      EXPECT_EQ(group.End(), c.failing < 0);
    }
    EXPECT_EQ(late, std::vector<std::string>{});
    for (int i = 0; i < c.appends; ++i) {
      EXPECT_EQ(outcome[i], i != c.failing) << i;
      EXPECT_EQ(std::filesystem::file_size(heads[i]->Name()), i == c.failing ? 0u : 1u) << i;
      // One barrier each: never a file synced twice.
      EXPECT_EQ(env.Syncs(texts[i]->Name()), i == c.failing ? 0 : 1) << i;
      EXPECT_EQ(env.Syncs(heads[i]->Name()), i == c.failing ? 0 : 1) << i;
    }
  }
}

}  // namespace
