// Messages gathered into batches (BeginBatch ... EndBatch) make the same base,
// byte for byte, as the same messages written one by one: numbers, offsets,
// counts, index, reply fields and free frames reused. A batch that cannot be
// written leaves the base as it was before the batch.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/abstract_base.h"
#include "msgbase/message.h"
#include "msgbase/open_base.h"
#include "tests/common/disk_full_env.h"
#include "tests/common/sync_counting_env.h"
#include "tests/common/testutil.h"
#include "tests/msgbase/sample_messages.h"

namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

Files FilesOf(const std::string& dir) {
  Files files;
  for (const auto& e : fs::directory_iterator(dir))
    files[e.path().filename().string()] = testutil::ReadFile(e.path().string());
  return files;
}

// What a writer does to the base: messages in order, and the moments another
// writer (a poster, an editor) adds messages of its own.
struct Step {
  std::vector<samples::Sample> Messages;
  int OtherWriter = 0;  // messages another writer appends after these
};

samples::Sample Echo(int i, size_t body) {
  samples::Sample s =
      samples::Make("echo " + std::to_string(i), mkEcho, "Writer " + std::to_string(i % 7),
                    i % 5 == 0 ? "" : "All", "Subject " + std::to_string(i), {2, 240, 5, 0}, {},
                    i % 11 == 0 ? maDeleted : 0,
                    samples::EchoText(samples::FillerText(body), "2:240/5 " + std::to_string(i)));
  s.written = {2025, 1, 2, 3, 4, static_cast<uint16_t>(i % 60)};
  s.arrived = {2025, 1, 3, 3, 4, static_cast<uint16_t>(i % 60)};
  s.reply_to = i % 3 == 0 ? i / 3 : 0;
  return s;
}

std::vector<samples::Sample> Echoes(int first, int count, size_t body) {
  std::vector<samples::Sample> v;
  for (int i = first; i < first + count; ++i) v.push_back(Echo(i, body + i % 13 * 17));
  return v;
}

void Write(TAbsMsgBase& base, const samples::Sample& s) {
  TMemMsg m;
  samples::Fill(s, m);
  ASSERT_EQ(base.WriteMsg(&m), 0) << s.label;
}

void OtherWriter(char type, const std::string& path, int count) {
  TAbsMsgBase* other = OpenMsgBase(type, path, 0);
  ASSERT_NE(other, nullptr);
  for (const auto& s : Echoes(9000, count, 100)) Write(*other, s);
  ASSERT_TRUE(CloseMsgBase(other));
}

// Runs the steps on the base at path, gathering or not. A Squish base is
// locked while open, so its writer closes it for the other writer; a JAM
// base stays open and takes the lock per batch.
void WriteSteps(char type, const std::string& path, const std::vector<Step>& steps, bool batched) {
  TAbsMsgBase* base = OpenMsgBase(type, path, 0);
  ASSERT_NE(base, nullptr);
  if (batched) base->BeginBatch();
  for (const Step& step : steps) {
    for (const auto& s : step.Messages) Write(*base, s);
    if (step.OtherWriter == 0) continue;
    if (type == 'S') {
      ASSERT_TRUE(CloseMsgBase(base));
    } else {
      ASSERT_EQ(base->EndBatch(), 0);
    }
    OtherWriter(type, path, step.OtherWriter);
    if (type == 'S') {
      base = OpenMsgBase(type, path, 0);
      ASSERT_NE(base, nullptr);
      if (batched) base->BeginBatch();
    }
  }
  ASSERT_TRUE(CloseMsgBase(base));
}

// An empty base, or one with messages of which some are deleted (Squish
// keeps their frames for reuse); made once and copied, so that the dates
// in the base headers agree.
void MakeBase(char type, const std::string& path, int messages, std::vector<int> deleted) {
  TAbsMsgBase* base = OpenOrCreateMsgBase(type, path, 0);
  ASSERT_NE(base, nullptr);
  for (const auto& s : Echoes(5000, messages, 700)) Write(*base, s);
  for (int n : deleted) ASSERT_TRUE(base->DeleteMsg(n));
  ASSERT_TRUE(CloseMsgBase(base));
}

struct Case {
  const char* Name;
  int Before = 0;  // messages in the base before the writer
  std::vector<int> Deleted;
  std::function<std::vector<Step>()> Steps;
};

std::vector<Case> Cases() {
  return {
      {"SampleTable",
       0,
       {},
       [] {
         return std::vector<Step>{{samples::Table(), 0}};
       }},
      // Three batches by the count of messages.
      {"CountBound",
       0,
       {},
       [] { return std::vector<Step>{{Echoes(1, 2 * kBatchMaxMsgs + 3, 40)}}; }},
      // Long texts: three batches by their size.
      {"SizeBound", 0, {}, [] { return std::vector<Step>{{Echoes(1, 45, 60000)}}; }},
      {"OtherWriterBetweenBatches",
       0,
       {},
       [] {
         return std::vector<Step>{
             {Echoes(1, 30, 300), 3}, {Echoes(31, 30, 300), 2}, {Echoes(61, 5, 300), 0}};
       }},
      // Messages that fit the frames of deleted ones, and some that do not.
      {"FreeFrames",
       12,
       {3, 7, 8},
       [] {
         std::vector<Step> steps{{Echoes(1, 4, 2000)}};
         auto small = Echoes(10, 6, 100);
         steps[0].Messages.insert(steps[0].Messages.end(), small.begin(), small.end());
         return steps;
       }},
  };
}

class BatchedAppends : public testing::TestWithParam<char> {};

TEST_P(BatchedAppends, SameFilesAsOneByOne) {
  const char type = GetParam();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.Name);
    testutil::TempDir dir;
    const std::string made = dir / "made", single = dir / "single", batched = dir / "batched";
    fs::create_directories(made);
    MakeBase(type, made + "/area", c.Before, c.Deleted);
    fs::copy(made, single);
    fs::copy(made, batched);
    const std::vector<Step> steps = c.Steps();
    WriteSteps(type, single + "/area", steps, false);
    WriteSteps(type, batched + "/area", steps, true);
    if (HasFatalFailure()) return;
    const Files want = FilesOf(single), got = FilesOf(batched);
    ASSERT_EQ(want.size(), got.size());
    for (const auto& [name, bytes] : want) {
      ASSERT_TRUE(got.count(name)) << name;
      EXPECT_TRUE(got.at(name) == bytes)
          << name << ": " << got.at(name).size() << " bytes, " << bytes.size() << " one by one";
    }
    EXPECT_NE(want, FilesOf(made)) << "nothing was written";
  }
}

// The disk fills up inside the batch: the messages before it stay, the base
// counts what it holds, and the next writer carries on.
TEST_P(BatchedAppends, FailedBatchLeavesTheBaseBefore) {
  const char type = GetParam();
  testutil::TempDir dir;
  const std::string path = dir / "area";
  MakeBase(type, path, 3, {});
  {
    DiskFullEnv disk(2000);
    TAbsMsgBase* base = OpenMsgBase(type, path, 0);
    ASSERT_NE(base, nullptr);
    base->BeginBatch();
    for (const auto& s : Echoes(1, 10, 500)) Write(*base, s);
    EXPECT_EQ(base->CloseBase(), mbBatchLost);
    EXPECT_TRUE(disk.Filled());
    DisposeMsgBase(base);
  }
  TAbsMsgBase* base = OpenMsgBase(type, path, 0);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->GetMsgCount(), 3);
  for (const auto& s : Echoes(20, 2, 500)) Write(*base, s);
  ASSERT_TRUE(CloseMsgBase(base));
  base = OpenMsgBase(type, path, 0);
  ASSERT_NE(base, nullptr);
  std::vector<std::string> subjects;
  TMemMsg m;
  for (base->SeekMsg(1); base->SeekFound(); base->SeekNext()) {
    ASSERT_EQ(base->ReadMsg(&m), 0);
    subjects.push_back(m.Subject);
  }
  EXPECT_EQ(base->GetMsgCount(), 5);
  CloseMsgBase(base);
  EXPECT_EQ(subjects, (std::vector<std::string>{"Subject 5000", "Subject 5001", "Subject 5002",
                                                "Subject 20", "Subject 21"}));
}

// A JAM or Squish base closed only to make room keeps its batch without
// touching its files, and gathers on without them; another writer may append
// meanwhile, and the batch, stored after the base is opened again (by
// EndBatch itself or by OpenBase), follows that writer's messages as if
// written one by one after them.
TEST(ReleasedBase, KeepsItsBatchAndPlacesItAfterAnotherWriter) {
  for (const char type : {'J', 'S'}) {
    SCOPED_TRACE(type);
    testutil::TempDir dir;
    const std::string made = dir / "made", single = dir / "single", released = dir / "released";
    fs::create_directories(made);
    MakeBase(type, made + "/area", 4, {});
    fs::copy(made, single);
    const auto ours = Echoes(1, 12, 400);

    OtherWriter(type, single + "/area", 3);
    TAbsMsgBase* base = OpenMsgBase(type, single + "/area", 0);
    ASSERT_NE(base, nullptr);
    for (const auto& s : ours) Write(*base, s);
    ASSERT_TRUE(CloseMsgBase(base));

    for (const bool reopened : {true, false}) {
      SCOPED_TRACE(reopened ? "opened again first" : "stored by EndBatch");
      fs::remove_all(released);
      fs::copy(made, released);
      base = OpenMsgBase(type, released + "/area", 0);
      ASSERT_NE(base, nullptr);
      base->BeginBatch();
      const size_t half = ours.size() / 2;
      for (size_t i = 0; i < half; ++i) Write(*base, ours[i]);
      ASSERT_TRUE(base->ReleaseFiles());
      OtherWriter(type, released + "/area", 3);
      const auto before = FilesOf(released);
      for (size_t i = half; i < ours.size(); ++i) Write(*base, ours[i]);
      EXPECT_EQ(FilesOf(released), before) << "a released base wrote to its files";
      if (reopened) {
        ASSERT_EQ(base->OpenBase(), 0);
      }
      EXPECT_EQ(base->EndBatch(), 0);
      ASSERT_TRUE(CloseMsgBase(base));
      EXPECT_EQ(FilesOf(released), FilesOf(single));
    }
  }
}

// A Squish base released while a deleted message left a free frame gathers
// on at the end of its file; opened again, it keeps every message in order.
TEST(ReleasedBase, ASquishBatchWithoutItsFilesGoesOnAtTheEnd) {
  testutil::TempDir dir;
  MakeBase('S', dir / "area", 6, {2, 3});
  TAbsMsgBase* base = OpenMsgBase('S', dir / "area", 0);
  ASSERT_NE(base, nullptr);
  base->BeginBatch();
  // The first one is too large for a free frame, so it starts a batch; the
  // others would fit one.
  auto ours = Echoes(2, 5, 100);
  ours.insert(ours.begin(), Echo(1, 2000));
  Write(*base, ours[0]);
  ASSERT_TRUE(base->ReleaseFiles());
  for (size_t i = 1; i < ours.size(); ++i) Write(*base, ours[i]);
  ASSERT_TRUE(CloseMsgBase(base));
  base = OpenMsgBase('S', dir / "area", 0);
  ASSERT_NE(base, nullptr);
  std::vector<std::string> subjects, want = {"Subject 5000", "Subject 5003", "Subject 5004",
                                             "Subject 5005"};
  for (const auto& s : ours) want.push_back(s.subject);
  TMemMsg m;
  for (base->SeekMsg(1); base->SeekFound(); base->SeekNext()) {
    ASSERT_EQ(base->ReadMsg(&m), 0);
    subjects.push_back(m.Subject);
  }
  CloseMsgBase(base);
  EXPECT_EQ(subjects, want);
}

// Nothing gathered: a Squish base is not released, it stays open as it was;
// a JAM base, which numbers and places a batch only when storing it, gives
// its files back between batches too and gathers the next one without them.
// A released base keeps its batch, whether it is opened again or goes away
// unopened.
TEST(ReleasedBase, ABaseReleasesWhereItKeepsItsBatch) {
  for (const char type : {'J', 'S'})
    for (const bool disposed : {false, true}) {
      SCOPED_TRACE(std::string(1, type) + (disposed ? " disposed unopened" : " opened again"));
      testutil::TempDir dir;
      MakeBase(type, dir / "area", 2, {});
      TAbsMsgBase* base = OpenMsgBase(type, dir / "area", 0);
      ASSERT_NE(base, nullptr);
      base->BeginBatch();
      const bool between = base->ReleaseFiles();
      EXPECT_EQ(between, type == 'J');
      for (const auto& s : Echoes(1, 5, 100)) Write(*base, s);
      if (!between) ASSERT_TRUE(base->ReleaseFiles());
      if (disposed) {
        DisposeMsgBase(base);
      } else {
        ASSERT_EQ(base->OpenBase(), 0);
        ASSERT_TRUE(CloseMsgBase(base));
      }
      base = OpenMsgBase(type, dir / "area", 0);
      ASSERT_NE(base, nullptr);
      EXPECT_EQ(base->GetMsgCount(), 7);
      CloseMsgBase(base);
    }
}

// A JAM base made for a batch has its files given back at once: nothing is
// opened but to make them, and the batch is stored when the base closes.
// A Squish base opens what it makes; a base that exists is opened.
TEST(ReleasedBase, ANewBaseForABatchIsMadeWithoutOpeningItsFiles) {
  for (const char type : {'J', 'S'}) {
    SCOPED_TRACE(type);
    testutil::TempDir dir;
    TAbsMsgBase* base = OpenOrCreateMsgBase(type, dir / "area", 0, true);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->ReleaseFiles(), type == 'J');
    for (const auto& s : Echoes(1, 3, 100)) Write(*base, s);
    ASSERT_TRUE(CloseMsgBase(base));
    base = OpenOrCreateMsgBase(type, dir / "area", 0, true);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->GetMsgCount(), 3);
    EXPECT_FALSE(base->ReleaseFiles());
    CloseMsgBase(base);
  }
}

// Whether another writer would get the base's lock now.
bool OthersMayWrite(const std::string& path, char type = 'J') {
  TDosFile jhr;
  DosAssign(jhr, path + (type == 'J' ? ".jhr" : ".sqd"));
  if (!DosReset(jhr, 1)) return false;
  const bool got = LockBytes(jhr, 0, 1) == 0;
  if (got) UnlockBytes(jhr, 0, 1);
  DosClose(jhr);
  return got;
}

TAbsMsgBase* NewBaseWithOneMessage(const std::string& path, char type = 'J') {
  TAbsMsgBase* base = OpenOrCreateMsgBase(type, path, 0);
  if (base == nullptr) return nullptr;
  base->BeginBatch();
  TMemMsg m;
  samples::Fill(Echo(1, 100), m);
  if (base->WriteMsg(&m) != 0) {
    DisposeMsgBase(base);
    return nullptr;
  }
  return base;
}

// The JAM bases made while a TNewBasesTogether stands are made durable by
// one sync for as many as may wait, before a message goes into any of them,
// and keep other writers out until then.
TEST(NewBasesTogether, AreSyncedTogetherBeforeTheirFirstMessage) {
  testutil::TempDir dir;
  testutil::SyncCountingEnv syncs;
  std::vector<TAbsMsgBase*> bases;
  const auto path = [&](size_t i) { return dir / ("area" + std::to_string(i)); };
  {
    TNewBasesTogether together;
    for (size_t i = 0; i < kNewBasesWaiting + 2; ++i) {
      bases.push_back(NewBaseWithOneMessage(path(i)));
      ASSERT_NE(bases.back(), nullptr);
    }
    EXPECT_EQ(syncs.Waits, 1u) << "the first " << kNewBasesWaiting << " in one sync";
    EXPECT_TRUE(OthersMayWrite(path(0)));
    EXPECT_FALSE(OthersMayWrite(path(kNewBasesWaiting)));
    // The first lock syncs the two still waiting before its message goes in.
    EXPECT_EQ(bases[0]->EndBatch(), 0);
    const std::vector<std::string>& order = syncs.Order();
    const auto at = [&](const std::string& name) {
      return std::find(order.begin(), order.end(), name) - order.begin();
    };
    EXPECT_LT(at(path(kNewBasesWaiting + 1) + ".jhr"), at(path(0) + ".jdt"));
    EXPECT_TRUE(OthersMayWrite(path(kNewBasesWaiting + 1)));
  }
  for (size_t i = 0; i < bases.size(); ++i) {
    // Base 0 synced its header once more for its message.
    EXPECT_EQ(syncs.Syncs(path(i) + ".jhr"), i == 0 ? 2 : 1) << i;
    EXPECT_TRUE(CloseMsgBase(bases[i]));
    TAbsMsgBase* base = OpenMsgBase('J', path(i), 0);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->GetMsgCount(), 1) << i;
    CloseMsgBase(base);
  }
}

// A Squish base keeps its own data file, and its lock, while it waits: the
// bases made together are synced together before the first frame goes into
// any of them, and nobody else writes to them before.
TEST(NewBasesTogether, SquishBasesKeepTheirLockUntilTheirSync) {
  testutil::TempDir dir;
  testutil::SyncCountingEnv syncs;
  std::vector<TAbsMsgBase*> bases;
  const auto path = [&](size_t i) { return dir / ("area" + std::to_string(i)); };
  {
    TNewBasesTogether together;
    for (size_t i = 0; i < 3; ++i) {
      bases.push_back(NewBaseWithOneMessage(path(i), 'S'));
      ASSERT_NE(bases.back(), nullptr);
    }
    EXPECT_EQ(syncs.Waits, 0u);
    EXPECT_FALSE(OthersMayWrite(path(2), 'S'));
    EXPECT_EQ(bases[0]->EndBatch(), 0);
    // One sync made all three durable; then base 0's frame, link and header.
    EXPECT_EQ(syncs.Syncs(path(1) + ".sqd"), 1);
    EXPECT_EQ(syncs.Syncs(path(2) + ".sqd"), 1);
    EXPECT_EQ(syncs.Syncs(path(0) + ".sqd"), 3);
  }
  for (size_t i = 0; i < bases.size(); ++i) {
    EXPECT_TRUE(CloseMsgBase(bases[i]));
    EXPECT_TRUE(OthersMayWrite(path(i), 'S'));
    TAbsMsgBase* base = OpenMsgBase('S', path(i), 0);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->GetMsgCount(), 1) << i;
    CloseMsgBase(base);
  }
}

// A base waits for its sync while at most kNewBaseWaitMessages messages
// are stored; the last TNewBasesTogether syncs the rest.
TEST(NewBasesTogether, NoBaseWaitsLongForItsSync) {
  testutil::TempDir dir;
  testutil::SyncCountingEnv syncs;
  TAbsMsgBase* old = NewBaseWithOneMessage(dir / "old");
  ASSERT_NE(old, nullptr);
  TAbsMsgBase* made = nullptr;
  TAbsMsgBase* last = nullptr;
  {
    TNewBasesTogether together;
    {
      TNewBasesTogether inner;
      made = NewBaseWithOneMessage(dir / "made");
      ASSERT_NE(made, nullptr);
    }
    TMemMsg m;
    samples::Fill(Echo(2, 100), m);
    // The message that made the base is the first counted.
    for (size_t i = 1; i + 1 < kNewBaseWaitMessages; ++i) ASSERT_EQ(old->WriteMsg(&m), 0);
    EXPECT_FALSE(OthersMayWrite(dir / "made"));
    ASSERT_EQ(old->WriteMsg(&m), 0);
    EXPECT_TRUE(OthersMayWrite(dir / "made"));
    last = NewBaseWithOneMessage(dir / "last");
    ASSERT_NE(last, nullptr);
    EXPECT_FALSE(OthersMayWrite(dir / "last"));
  }
  EXPECT_TRUE(OthersMayWrite(dir / "last"));
  EXPECT_EQ(syncs.Syncs(dir / "last.jhr"), 1);
  EXPECT_TRUE(CloseMsgBase(last));
  EXPECT_TRUE(CloseMsgBase(made));
  EXPECT_TRUE(CloseMsgBase(old));
}

// A sync that fails leaves its bases without messages: their batches are
// lost, also where the sync was made for another base.
TEST(NewBasesTogether, BasesWhoseSyncFailedTakeNoMessage) {
  testutil::TempDir dir;
  testutil::SyncCountingEnv syncs;
  TNewBasesTogether together;
  TAbsMsgBase* first = NewBaseWithOneMessage(dir / "first");
  TAbsMsgBase* second = NewBaseWithOneMessage(dir / "second");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  syncs.SyncAnswer = platform::kDosWriteFault;
  EXPECT_NE(first->EndBatch(), 0);
  syncs.SyncAnswer = platform::kDosOk;
  EXPECT_NE(second->EndBatch(), 0);
  DisposeMsgBase(first);
  DisposeMsgBase(second);
  for (const char* name : {"first", "second"}) {
    TAbsMsgBase* base = OpenMsgBase('J', dir / name, 0);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->GetMsgCount(), 0) << name;
    CloseMsgBase(base);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, BatchedAppends, testing::Values('J', 'S'),
                         [](const testing::TestParamInfo<char>& p) {
                           return p.param == 'J' ? std::string("Jam") : std::string("Squish");
                         });

}  // namespace
