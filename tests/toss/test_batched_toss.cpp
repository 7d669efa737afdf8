// The toss gathers the echomail of a packet per JAM and Squish area and stores
// it in batches. The bases it leaves are byte for byte those that storing the
// same messages one by one makes, and fidonet-jam reads the JAM ones. The
// batches of all areas share their barriers: a toss into more areas makes no
// more waits for the disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "msgbase/formats/jam.h"
#include "tests/common/sync_counting_env.h"
#include "tests/toss/tossnode.h"
#include "toss/actions.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tossnode::Echo;
using tossnode::kDown3;
using tossnode::kDown4;
using tossnode::kJamArea;
using tossnode::kOwn;
using tossnode::kSquishArea;
using tossnode::kUplink;
using tossnode::Node;
using tossnode::WritePacket;

constexpr char kJam2[] = "PELLIX.JAM2";
constexpr char kSquish2[] = "PELLIX.SQUISH2";

// A message as the toss handed it to its area: header and text.
struct Stored {
  std::string Tag;
  TMsgHeader Header;
  std::string Text;
};

// The real toss, noting every echomail message it stored, as stored.
class NotingToss : public TTossActions {
 public:
  NotingToss() : TTossActions(0) {}
  std::vector<Stored> Noted;

  bool StoreEchomail(TAreaRec* Area, TMemMsg* Msg) override {
    const bool stored = TTossActions::StoreEchomail(Area, Msg);
    if (stored && Area && Msg) Noted.push_back({Area->Tag, *Msg, std::string(Msg->Text())});
    return stored;
  }
};

std::map<std::string, std::string> FilesOf(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file())
      files[e.path().filename().string()] = testutil::ReadFile(e.path().string());
  return files;
}

class BatchedToss : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<TNetAddr> all = {kUplink, kDown3, kDown4};
    node.Areas.push_back({kJam2, 'J', 'E', all, ""});
    node.Areas.push_back({kSquish2, 'S', 'E', all, ""});
    node.Save();
    fs::create_directories(node.Path("before"));
    for (const char* tag : kBatched) {
      TAbsMsgBase* base = OpenOrCreateMsgBase(Letter(tag), node.AreaBase(tag), 0);
      ASSERT_NE(base, nullptr);
      ASSERT_TRUE(CloseMsgBase(base));
    }
    // The empty bases, for the messages stored one by one.
    fs::copy(node.Path("areas"), node.Path("before"), fs::copy_options::recursive);
  }

  static char Letter(const std::string& tag) {
    return tag == kSquishArea || tag == kSquish2 ? 'S' : 'J';
  }

  // The bases the noted messages make when written one by one into the
  // empty bases.
  std::string WriteOneByOne(const std::vector<Stored>& noted) {
    const std::string dir = node.Path("before");
    std::map<std::string, TAbsMsgBase*> open;
    for (const Stored& s : noted) {
      TAbsMsgBase*& base = open[s.Tag];
      const std::string path = dir + "/" + fs::path(node.AreaBase(s.Tag)).filename().string();
      if (!base) base = OpenMsgBase(Letter(s.Tag), path, 0);
      EXPECT_NE(base, nullptr) << s.Tag;
      if (!base) break;
      TMemMsg m(0);
      static_cast<TMsgHeader&>(m) = s.Header;
      m.Cursor = m.TextStart;
      m.WriteStr(s.Text);
      EXPECT_EQ(base->WriteMsg(&m), 0);
    }
    for (auto& [tag, base] : open) EXPECT_TRUE(CloseMsgBase(base)) << tag;
    return dir;
  }

  static constexpr const char* kBatched[] = {kJamArea, kSquishArea, kJam2, kSquish2};
  Node node;
};

TEST_F(BatchedToss, BasesEqualTheMessagesStoredOneByOne) {
  // Three packets; in the first, more messages for one area than a batch
  // holds, and long texts; the areas take turns message by message.
  const int counts[] = {kBatchMaxMsgs + 40, 60, 25};
  int n = 0;
  for (int count : counts) {
    std::vector<std::unique_ptr<TMemMsg>> msgs;
    std::vector<TMemMsg*> ptrs;
    for (int i = 0; i < count; ++i, ++n) {
      const char* tag = n % 7 == 0 ? kBatched[n % 4] : kJamArea;
      const std::string body = "Message " + std::to_string(n) + " \x84\x94\x81" +
                               std::string(n % 50 == 0 ? 20000 : 30, 'x');
      msgs.push_back(Echo(tag, "Subject " + std::to_string(n), kUplink, body));
      ptrs.push_back(msgs.back().get());
    }
    WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", ptrs);
  }
  cfgtest::ReportSink sink;
  NotingToss toss;
  toss.DoToss();
  ASSERT_FALSE(toss.AbortFlag);
  EXPECT_TRUE(node.Files("in").empty()) << node.Log();
  ASSERT_EQ(toss.Noted.size(), static_cast<size_t>(n));

  const auto want = FilesOf(WriteOneByOne(toss.Noted));
  const auto got = FilesOf(node.Path("areas"));
  EXPECT_EQ(want.size(), got.size());
  for (const auto& [name, bytes] : want) {
    ASSERT_TRUE(got.count(name)) << name;
    EXPECT_TRUE(got.at(name) == bytes)
        << name << ": " << got.at(name).size() << " bytes, " << bytes.size() << " one by one";
  }

  // An independent reader finds every message of the JAM area in order.
  const std::string script = std::string(PELLIX_SOURCE_DIR) + "/tests/js/dump-jam.js";
  auto dump = testutil::Run({"node", script, node.AreaBase(kJamArea)});
  ASSERT_EQ(dump.exit_code, 0) << dump.output;
  json j = json::parse(dump.output, nullptr, false);
  ASSERT_FALSE(j.is_discarded());
  std::vector<std::string> subjects, read;
  for (const Stored& s : toss.Noted)
    if (s.Tag == kJamArea) subjects.push_back(s.Header.Subject);
  for (const json& m : j["messages"]) {
    std::string hex = m["decoded"]["subj"].get<std::string>(), subj;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      subj.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    read.push_back(subj);
  }
  EXPECT_EQ(read, subjects);
}

// Areas of Type named Prefix0, Prefix1 ..., beside the bad and dupe areas.
void AddAreas(Node& N, char Type, const std::string& Prefix, int Count) {
  N.Areas.resize(2);
  for (int a = 0; a < Count; ++a)
    N.Areas.push_back({Prefix + std::to_string(a), Type, 'E', {kUplink}, ""});
  N.Save();
}

// A toss of what the inbound holds: each of its Messages stored, no packet
// left.
void TossWhole(Node& N, size_t Messages) {
  NotingToss toss;
  toss.DoToss();
  EXPECT_FALSE(toss.AbortFlag);
  EXPECT_EQ(toss.Noted.size(), Messages);
  EXPECT_TRUE(N.Files("in").empty()) << N.Log();
}

// The times a toss of one packet into Areas JAM areas waits for the disk,
// once their bases are there (a toss before it made them).
size_t WaitsOfATossInto(int Areas) {
  Node node;
  AddAreas(node, 'J', "MANY.AREA", Areas);
  cfgtest::ReportSink sink;
  size_t waits = 0;
  for (const int round : {0, 1}) {
    std::vector<std::unique_ptr<TMemMsg>> msgs;
    std::vector<TMemMsg*> ptrs;
    for (int a = 0; a < Areas; ++a) {
      for (int i = 0; i < 3; ++i) {
        const std::string tag = "MANY.AREA" + std::to_string(a);
        msgs.push_back(Echo(tag, tag + " " + std::to_string(round) + std::to_string(i)));
        ptrs.push_back(msgs.back().get());
      }
    }
    WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", ptrs);
    testutil::SyncCountingEnv env;
    TossWhole(node, msgs.size());
    waits = env.Waits;
  }
  return waits;
}

TEST(BatchedTossSyncs, TheBarriersOfAGroupDoNotGrowWithItsAreas) {
  const size_t ten = WaitsOfATossInto(10);
  EXPECT_EQ(WaitsOfATossInto(30), ten);
}

// A packet of Each messages for each of the areas ROOM.AREA0 to Areas - 1,
// the areas in turn; each area's numbered on from First. Kept in Msgs.
void WriteInTurn(Node& N, std::vector<std::unique_ptr<TMemMsg>>& Msgs, int Areas, int Each,
                 int First, const std::string& Body = "Hello there") {
  std::vector<TMemMsg*> ptrs;
  for (int i = 0; i < Each; ++i)
    for (int a = 0; a < Areas; ++a) {
      const std::string tag = "ROOM.AREA" + std::to_string(a);
      Msgs.push_back(Echo(tag, tag + " " + std::to_string(First + i), kUplink, Body));
      ptrs.push_back(Msgs.back().get());
    }
  WritePacket(N.Dir("in"), kUplink, kOwn, "UPLINK", ptrs);
}

// The area's base holds its Count messages, in order.
void ExpectInOrder(char Type, Node& N, const std::string& Tag, int Count) {
  std::vector<std::string> subjects, want;
  for (const auto& m : Node::ReadBase(Type, N.AreaBase(Tag))) subjects.push_back(m->Subject);
  for (int i = 0; i < Count; ++i) want.push_back(Tag + " " + std::to_string(i));
  EXPECT_EQ(subjects, want);
}

// More areas than the open-file budget holds bases for, their messages in
// turn: a base closed to make room keeps its batch for the commit and
// gathers on without its files, so each text file is opened for the first
// message and for the commit, not for every message, and synced once; every
// area holds its messages in order. JAM and Squish alike.
void TossIntoMoreAreasThanTheBudgetHolds(char Type) {
  SCOPED_TRACE(Type);
  constexpr int kAreas = 20, kEach = 3;
  const std::string text = Type == 'J' ? ".jdt" : ".sqd";
  Node node;
  node.IniExtra = "MaxFilesOpen=30\n";  // six bases
  AddAreas(node, Type, "ROOM.AREA", kAreas);
  cfgtest::ReportSink sink;
  for (const int round : {0, 1}) {  // new bases, then bases that are there
    SCOPED_TRACE(round);
    std::vector<std::unique_ptr<TMemMsg>> msgs;
    WriteInTurn(node, msgs, kAreas, kEach, round * kEach);
    testutil::SyncCountingEnv env;
    TossWhole(node, msgs.size());
    for (int a = 0; a < kAreas; ++a) {
      const std::string tag = "ROOM.AREA" + std::to_string(a);
      // The JAM text file is synced by the first step of the append; the
      // Squish data file by all three (frames, links, header), and once
      // more when it is made.
      const int syncs = Type == 'J' ? 1 : 3 + (round == 0);
      EXPECT_EQ(env.Syncs(node.AreaBase(tag) + text), syncs) << tag;
      // Opened for the first message, for the commit and for each sync; a
      // new one is made before.
      EXPECT_LE(env.Opens(node.AreaBase(tag) + text), 2 + syncs + (round == 0)) << tag;
      ExpectInOrder(Type, node, tag, (round + 1) * kEach);
    }
    EXPECT_LE(OpenFileCount, 30);
  }
}

TEST(BatchedTossBudget, BasesClosedForRoomKeepTheirBatchesForTheCommit) {
  TossIntoMoreAreasThanTheBudgetHolds('J');
  TossIntoMoreAreasThanTheBudgetHolds('S');
}

// Two groups of packets in one run (two packets of more than half a group's
// bytes each) into more areas than the budget holds bases for: after the
// first group's commit a JAM base gives its files back and gathers the
// second group's batch without them, so its text file is opened for the
// first message and for each commit, not for the second group's first
// message as well. A Squish base is closed and opened again. Every area,
// JAM and Squish, holds its messages in order.
TEST(BatchedTossBudget, ABaseGivenBackAfterACommitGathersTheNextGroupWithoutItsFiles) {
  for (const char type : {'J', 'S'}) {
    SCOPED_TRACE(type);
    constexpr int kAreas = 20, kEach = 2;
    const std::string text = type == 'J' ? ".jdt" : ".sqd";
    const std::string body(230 * 1024, 'x');
    Node node;
    node.IniExtra = "MaxFilesOpen=30\n";  // six bases
    AddAreas(node, type, "ROOM.AREA", kAreas);
    cfgtest::ReportSink sink;
    std::vector<std::unique_ptr<TMemMsg>> msgs;
    for (int group = 0; group < 2; ++group)
      WriteInTurn(node, msgs, kAreas, kEach, group * kEach, body);
    testutil::SyncCountingEnv env;
    TossWhole(node, msgs.size());
    for (int a = 0; a < kAreas; ++a) {
      const std::string tag = "ROOM.AREA" + std::to_string(a);
      // Made new (without opening it for the first message), opened for
      // each commit and for each sync.
      if (type == 'J') {
        EXPECT_LE(env.Opens(node.AreaBase(tag) + text), 3 + env.Syncs(node.AreaBase(tag) + text))
            << tag;
      }
      ExpectInOrder(type, node, tag, 2 * kEach);
    }
  }
}

// Two areas whose bases are one: each batch is placed after the other's, and
// the base holds every message of both. With a small open-file budget and
// other areas' mail between theirs, the base is closed for room while it
// holds a batch: the other area takes it up again and writes through it.
void TossIntoTwoAreasOnOneBase(char Type, bool Room) {
  SCOPED_TRACE(std::string(1, Type) + (Room ? " closed for room" : ""));
  constexpr int kFillers = 8;
  Node node;
  if (Room) node.IniExtra = "MaxFilesOpen=30\n";  // six bases
  node.Areas.resize(2);
  for (const char* tag : {"SHARED.ONE", "SHARED.TWO"})
    node.Areas.push_back({tag, Type, 'E', {kUplink}, ""});
  for (int a = 0; a < kFillers; ++a)
    node.Areas.push_back({"FILL.AREA" + std::to_string(a), Type, 'E', {kUplink}, ""});
  node.Save();
  const std::string base = node.AreaBase("SHARED.ONE");
  std::string areas = testutil::ReadFile(node.Path("plxarea.ini"));
  const std::string second = "Path=" + node.AreaBase("SHARED.TWO");
  areas.replace(areas.find(second), second.size(), "Path=" + base);
  ASSERT_TRUE(testutil::WriteFile(node.Path("plxarea.ini"), areas));
  std::vector<std::unique_ptr<TMemMsg>> msgs;
  std::vector<TMemMsg*> ptrs;
  std::set<std::string> subjects;
  for (int i = 0; i < 10; ++i) {
    const std::string subject = "Shared " + std::to_string(i);
    msgs.push_back(Echo(i % 2 ? "SHARED.TWO" : "SHARED.ONE", subject));
    ptrs.push_back(msgs.back().get());
    subjects.insert(subject);
    for (int a = 0; Room && a < kFillers; ++a) {
      const std::string tag = "FILL.AREA" + std::to_string(a);
      msgs.push_back(Echo(tag, tag + " " + std::to_string(i)));
      ptrs.push_back(msgs.back().get());
    }
  }
  WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", ptrs);
  cfgtest::ReportSink sink;
  NotingToss toss;
  toss.DoToss();
  EXPECT_FALSE(toss.AbortFlag) << node.Log();
  std::set<std::string> stored;
  for (const auto& m : Node::ReadBase(Type, base)) stored.insert(m->Subject);
  EXPECT_EQ(stored, subjects);
  for (int a = 0; Room && a < kFillers; ++a)
    EXPECT_EQ(Node::ReadBase(Type, node.AreaBase("FILL.AREA" + std::to_string(a))).size(), 10u);
}

TEST(BatchedTossSharedBase, TwoAreasOnOneBaseKeepEveryMessage) {
  for (const char type : {'J', 'S'})
    for (const bool room : {false, true}) TossIntoTwoAreasOnOneBase(type, room);
}

}  // namespace
