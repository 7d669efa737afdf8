// The duplicate database: keys, blocks, limits, the file it keeps between runs,
// and what it does with damaged files and failed writes.
#include "dupedb/dupe_database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "platform/coding.h"
#include "tests/common/testutil.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Keys as the database makes them: the complement of zlib.crc32 of the upper-cased
// text (values from Python's zlib).
constexpr uint32_t kKeyECHO = 0xde6e2279;        // area tag "ECHO", negative as int32
constexpr uint32_t kKeyFIDOTEST = 0x7db97c08;    // area tag "FIDO.TEST"
constexpr uint32_t kKeyLOCALSYSOP = 0x20787808;  // area tag "LOCAL.SYSOP"
constexpr uint32_t kKeyHELLOFRED = 0x11ab5fb3;   // message text "HelloFred"
constexpr uint32_t kKeyABC = 0x5c7cfcb7;         // message text "abc"

// ---- the file as a test sees it ----

struct Block {
  int32_t count = 0;
  int32_t day = 0;
  std::array<uint32_t, 15> keys{};
};

struct Area {
  uint32_t key = 0;
  int32_t hits = 0;
  std::vector<Block> blocks;
};

const std::string kHeader("PLXDUPEREC\x0e\x00\x0f\x00", 14);

std::string Encode(const std::vector<Area>& areas) {
  std::string out = kHeader;
  for (const Area& area : areas) {
    coding::PutFixed32(&out, area.key);
    coding::PutFixed32(&out, static_cast<uint32_t>(area.hits));
    coding::PutFixed32(&out, static_cast<uint32_t>(area.blocks.size()));
    for (const Block& block : area.blocks) {
      coding::PutFixed32(&out, static_cast<uint32_t>(block.count));
      coding::PutFixed32(&out, static_cast<uint32_t>(block.day));
      for (uint32_t key : block.keys) coding::PutFixed32(&out, key);
    }
  }
  out.append(12, '\0');
  return out + kHeader;
}

// Reads a file that must be whole and well-formed.
std::vector<Area> Decode(const std::string& data) {
  std::vector<Area> areas;
  if (data.size() < 2 * 14 + 12) {
    ADD_FAILURE() << "file of " << data.size() << " bytes";
    return areas;
  }
  EXPECT_EQ(data.substr(0, 14), kHeader);
  coding::Reader in(std::string_view(data).substr(14));
  for (;;) {
    Area area;
    uint32_t count = 0;
    if (!in.U32(&area.key) || !in.I32(&area.hits) || !in.U32(&count)) break;
    if (count == 0) break;
    if (count > in.remaining() / 68) {
      ADD_FAILURE() << "block count " << count;
      break;
    }
    area.blocks.resize(count);
    for (Block& block : area.blocks) {
      in.I32(&block.count);
      in.I32(&block.day);
      for (uint32_t& key : block.keys) in.U32(&key);
    }
    areas.push_back(area);
  }
  EXPECT_TRUE(in.ok());
  EXPECT_EQ(in.remaining(), 14u);
  EXPECT_EQ(data.substr(data.size() - 14), kHeader);
  return areas;
}

Block MakeBlock(int32_t day, std::vector<uint32_t> keys) {
  Block block;
  block.count = static_cast<int32_t>(keys.size());
  block.day = day;
  std::copy(keys.begin(), keys.end(), block.keys.begin());
  return block;
}

// The day the library was loaded, as it stamps new blocks.
int32_t LibraryToday() {
  static const int32_t today = [] {
    testutil::TempDir dir;
    crcinit(dir / "probe.plx");
    dllcrcdupecheck("PROBE", "", "probe");
    crcdone();
    return Decode(testutil::ReadFile(dir / "probe.plx")).at(0).blocks.at(0).day;
  }();
  return today;
}

std::string Report() {
  return std::to_string(getcrcstatus()) + " " + getcrcstatustext();
}

// Runs `work` in a child process and returns the text it reports.
std::string InChild(const std::function<std::string()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return "fork failed";
  }
  if (pid == 0) {
    close(fds[0]);
    std::string report = work();
    ssize_t written = write(fds[1], report.data(), report.size());
    _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string report;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
  return report;
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class DupeDb : public ::testing::Test {
 protected:
  void SetUp() override {
    LibraryToday();
    setcrcagelimit(1000);
    setcrcmaxareamsgs(1000000);
    crcinit(file_);
    ASSERT_EQ(getcrcstatus(), 0);
    ASSERT_EQ(crcmemcalc(3), 0);
  }
  void TearDown() override { crcdone(); }

  // Stores `n` new keys "<prefix>1" ... "<prefix>n" in an area.
  static void AddKeys(std::string_view area, std::string_view prefix, int n) {
    for (int i = 1; i <= n; ++i) {
      ASSERT_FALSE(dllcrcdupecheck(area, "", std::string(prefix) + std::to_string(i)));
    }
  }

  testutil::TempDir dir_;
  std::string file_ = dir_ / "plxdupe.plx";
};

// ---- keys ----

TEST_F(DupeDb, SecondSightingIsDuplicateWhateverTheCase) {
  EXPECT_FALSE(dllcrcdupecheck("ECHO", "Fred", "Hello"));
  EXPECT_TRUE(dllcrcdupecheck("ECHO", "Fred", "Hello"));
  EXPECT_TRUE(dllcrcdupecheck("echo", "Fred", "Hello"));
  EXPECT_TRUE(dllcrcdupecheck("ECHO", "Fred", "HELLO"));
  // The key is the third argument followed by the second.
  EXPECT_TRUE(dllcrcdupecheck("ECHO", "loFred", "Hel"));
  EXPECT_FALSE(dllcrcdupecheck("ECHO", "Hello", "Fred"));
  // Areas keep their own keys.
  EXPECT_FALSE(dllcrcdupecheck("OTHER", "Fred", "Hello"));
  EXPECT_EQ(crcmemcalc(2), 3);
  EXPECT_EQ(crcmemcalc(3), 2);
}

TEST_F(DupeDb, EmptyAreaOrKeyStoresNothing) {
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(dllcrcdupecheck("", "Fred", "Hello"));
    EXPECT_FALSE(dllcrcdupecheck("ECHO", "", ""));
  }
  EXPECT_EQ(crcmemcalc(0), 0);
}

TEST_F(DupeDb, KeyTextIsCutAt255) {
  std::string long_key(255, 'a');
  EXPECT_FALSE(dllcrcdupecheck("ECHO", "first", long_key));
  EXPECT_TRUE(dllcrcdupecheck("ECHO", "second", long_key));
  EXPECT_FALSE(dllcrcdupecheck("ECHO", "x", long_key.substr(1)));
}

TEST_F(DupeDb, SixteenthKeyBeginsSecondBlock) {
  AddKeys("ECHO", "k", 15);
  EXPECT_EQ(crcmemcalc(0), 20 + 76);
  EXPECT_EQ(crcmemcalc(1), 20 + 76);
  EXPECT_EQ(crcmemcalc(2), 15);
  EXPECT_FALSE(dllcrcdupecheck("ECHO", "", "k16"));
  EXPECT_EQ(crcmemcalc(0), 20 + 2 * 76);
  EXPECT_EQ(crcmemcalc(2), 16);
  EXPECT_EQ(crcmemcalc(3), 1);
  EXPECT_EQ(crcmemcalc(4), 0);
}

TEST_F(DupeDb, DeletedAreaForgetsItsKeys) {
  dllcrcdupecheck("ECHO", "Fred", "Hello");
  dllcrcdupecheck("FIDO.TEST", "Fred", "Hello");
  crcdelarea("echo");
  EXPECT_EQ(crcmemcalc(3), 1);
  EXPECT_TRUE(dllcrcdupecheck("FIDO.TEST", "Fred", "Hello"));
  EXPECT_FALSE(dllcrcdupecheck("ECHO", "Fred", "Hello"));
}

// ---- limits ----

TEST_F(DupeDb, KeyLimitDropsOldestBlocks) {
  struct Case {
    int32_t limit;
    int32_t keys_left;  // of 40 keys in blocks of 15, 15 and 10
  };
  for (const Case& c : {Case{15, 10}, Case{5, 10}, Case{30, 25}, Case{45, 40}, Case{0, 40},
                        Case{-3, 40}, Case{2000000, 40}}) {
    SCOPED_TRACE(c.limit);
    AddKeys("ECHO", "k", 40);
    setcrcmaxareamsgs(c.limit);
    EXPECT_EQ(crccrunch(), c.keys_left < 40);
    EXPECT_EQ(crcmemcalc(2), c.keys_left);
    EXPECT_TRUE(dllcrcdupecheck("ECHO", "", "k40"));  // the newest block stays
    crcdelarea("ECHO");
    setcrcmaxareamsgs(1000000);
  }
}

TEST_F(DupeDb, AgeLimitDropsBlocksAsOldAsTheLimit) {
  const int32_t today = LibraryToday();
  struct Case {
    std::vector<int32_t> limits;  // set in this order
    std::vector<int32_t> ages;    // of the blocks, oldest first
    std::vector<int32_t> kept;    // ages of the blocks written back
  };
  const Case cases[] = {
      {{30}, {31, 30, 29, 0}, {29, 0}},
      {{30, -1}, {31, 30, 29, 0}, {29, 0}},  // a negative limit is ignored
      {{0}, {1000, 999, 0}, {999, 0}},       // 0 means 1000
      {{5000}, {1000, 999, 0}, {999, 0}},
      {{1}, {1, 0}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.ages));
    Area area{kKeyECHO, 0, {}};
    for (int32_t age : c.ages) area.blocks.push_back(MakeBlock(today - age, {0x1000u + age}));
    ASSERT_TRUE(testutil::WriteFile(file_, Encode({area})));
    crcreaddata();
    ASSERT_EQ(getcrcstatus(), 0);
    for (int32_t limit : c.limits) setcrcagelimit(limit);
    crcwritedata();
    ASSERT_EQ(getcrcstatus(), 0);
    std::vector<Area> written = Decode(testutil::ReadFile(file_));
    ASSERT_EQ(written.size(), 1u);
    std::vector<int32_t> kept;
    for (const Block& block : written[0].blocks) kept.push_back(today - block.day);
    EXPECT_EQ(kept, c.kept);
    crcdelarea("ECHO");
    setcrcagelimit(1000);
  }
}

// Both limits hold for each area on its own: a full area is trimmed to its
// newest keys while a small one beside it keeps all of its own.
TEST_F(DupeDb, LimitsTrimEachAreaOnItsOwn) {
  const int32_t today = LibraryToday();
  Area echo{kKeyECHO, 0, {}};  // 40 keys, all young: only the count counts
  for (uint32_t b = 0; b < 3; ++b) {
    std::vector<uint32_t> keys;
    for (uint32_t k = 1; k <= (b < 2 ? 15u : 10u); ++k) keys.push_back(b * 100 + k);
    echo.blocks.push_back(MakeBlock(today, keys));
  }
  Area fido{kKeyFIDOTEST, 0, {MakeBlock(today - 31, {1, 2}), MakeBlock(today - 2, {3})}};
  Area local{kKeyLOCALSYSOP, 0, {MakeBlock(today - 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})}};
  ASSERT_TRUE(testutil::WriteFile(file_, Encode({echo, fido, local})));
  crcreaddata();
  ASSERT_EQ(getcrcstatus(), 0);
  setcrcmaxareamsgs(20);
  setcrcagelimit(30);
  crcwritedata();
  ASSERT_EQ(getcrcstatus(), 0);
  echo.blocks.erase(echo.blocks.begin(), echo.blocks.begin() + 2);
  fido.blocks.erase(fido.blocks.begin());
  EXPECT_EQ(testutil::ReadFile(file_), Encode({echo, local, fido}));  // in signed key order
  // What was dropped is new again, what stayed is still a dupe.
  EXPECT_FALSE(crccheckkey(kKeyECHO, 115));
  EXPECT_TRUE(crccheckkey(kKeyECHO, 210));
  EXPECT_FALSE(crccheckkey(kKeyFIDOTEST, 1));
  EXPECT_TRUE(crccheckkey(kKeyFIDOTEST, 3));
  EXPECT_TRUE(crccheckkey(kKeyLOCALSYSOP, 1));
}

// An area that ages out whole is left out; the areas after it are written and
// read back normally, and the keys of dropped blocks are forgotten.
TEST_F(DupeDb, AgedOutAreaIsLeftOutOfTheFile) {
  const int32_t today = LibraryToday();
  Area echo{kKeyECHO, 4, {MakeBlock(today - 40, {kKeyHELLOFRED})}};
  Area fido{kKeyFIDOTEST, 2, {}};
  fido.blocks.push_back(MakeBlock(today - 31, {kKeyABC, 1, 2}));
  fido.blocks.push_back(MakeBlock(today - 29, {3, kKeyHELLOFRED, 4}));
  fido.blocks.push_back(MakeBlock(today, {5}));
  ASSERT_TRUE(testutil::WriteFile(file_, Encode({echo, fido})));

  crcreaddata();
  ASSERT_EQ(getcrcstatus(), 0);
  EXPECT_EQ(crcmemcalc(2), 8);
  setcrcagelimit(30);
  crcdone();
  ASSERT_EQ(getcrcstatus(), 0);

  fido.blocks.erase(fido.blocks.begin());
  EXPECT_EQ(testutil::ReadFile(file_), Encode({fido}));
  crcinit(file_);
  ASSERT_EQ(getcrcstatus(), 0);
  EXPECT_EQ(crcmemcalc(3), 1);
  EXPECT_TRUE(dllcrcdupecheck("FIDO.TEST", "Fred", "Hello"));
  EXPECT_FALSE(dllcrcdupecheck("FIDO.TEST", "", "abc"));
  EXPECT_FALSE(dllcrcdupecheck("ECHO", "Fred", "Hello"));
}

// ---- the file ----

TEST_F(DupeDb, NewBlocksBeginOnTheLocalDayOfLoading) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  using namespace std::chrono;
  const year_month_day date{year{local.tm_year + 1900}, month(local.tm_mon + 1),
                            day(local.tm_mday)};
  const int32_t days = (sys_days{date} - sys_days{1600y / January / 1}).count();
  // The process may have begun just before midnight.
  EXPECT_THAT(LibraryToday(), ::testing::AnyOf(days, days - 1));
}

TEST_F(DupeDb, FileHoldsAreasInSignedKeyOrder) {
  const int32_t today = LibraryToday();
  dllcrcdupecheck("FIDO.TEST", "", "abc");
  dllcrcdupecheck("LOCAL.SYSOP", "", "abc");
  for (int i = 0; i < 3; ++i) dllcrcdupecheck("ECHO", "Fred", "Hello");  // two hits
  AddKeys("ECHO", "k", 15);  // the 16th key begins a block, which takes a hit off
  crcwritedata();
  ASSERT_EQ(getcrcstatus(), 0);
  EXPECT_EQ(crcmemcalc(2), 18);  // writing leaves the database as it was

  std::vector<Area> areas = Decode(testutil::ReadFile(file_));
  ASSERT_EQ(areas.size(), 3u);
  EXPECT_EQ(areas[0].key, kKeyECHO);
  EXPECT_EQ(areas[1].key, kKeyLOCALSYSOP);
  EXPECT_EQ(areas[2].key, kKeyFIDOTEST);
  EXPECT_EQ(areas[0].hits, 1);
  ASSERT_EQ(areas[0].blocks.size(), 2u);
  EXPECT_EQ(areas[0].blocks[0].count, 15);
  EXPECT_EQ(areas[0].blocks[0].keys[0], kKeyHELLOFRED);
  EXPECT_EQ(areas[0].blocks[1].count, 1);
  EXPECT_EQ(areas[0].blocks[1].day, today);
  EXPECT_NE(areas[0].blocks[1].keys[0], 0u);
  for (int i = 1; i < 15; ++i) EXPECT_EQ(areas[0].blocks[1].keys[i], 0u) << i;
  EXPECT_EQ(areas[2].hits, 0);
  ASSERT_EQ(areas[2].blocks.size(), 1u);
  EXPECT_EQ(areas[2].blocks[0].count, 1);
  EXPECT_EQ(areas[2].blocks[0].keys[0], kKeyABC);
}

TEST_F(DupeDb, KeysSurviveSaveAndReloadInAnotherProcess) {
  std::string report = InChild([this] {
    crcinit(file_);
    for (int i = 1; i <= 40; ++i)
      dllcrcdupecheck(i % 2 ? "ECHO" : "FIDO.TEST", "", "k" + std::to_string(i));
    crcdone();
    return Report();
  });
  EXPECT_EQ(report, "0 ");

  crcinit(file_);
  ASSERT_EQ(getcrcstatus(), 0);
  EXPECT_EQ(crcmemcalc(2), 40);
  EXPECT_EQ(crcmemcalc(3), 2);
  for (int i = 1; i <= 40; ++i) {
    EXPECT_TRUE(dllcrcdupecheck(i % 2 ? "echo" : "fido.test", "", "K" + std::to_string(i))) << i;
  }
  EXPECT_FALSE(dllcrcdupecheck("ECHO", "", "k41"));
}

// Two processes that loaded the same file: the one saving last takes over the
// keys the other saved meanwhile instead of writing over them.
TEST_F(DupeDb, SaveKeepsTheKeysAnotherProcessSavedMeanwhile) {
  AddKeys("ECHO", "ours", 20);
  std::string report = InChild([this] {
    crcinit(file_);
    AddKeys("ECHO", "theirs", 20);
    AddKeys("FIDO.TEST", "theirs", 3);
    crcdone();
    return Report();
  });
  EXPECT_EQ(report, "0 ");
  crcdone();
  EXPECT_EQ(getcrcstatus(), 0);
  crcinit(file_);
  EXPECT_EQ(crcmemcalc(2), 43);
  for (int i = 1; i <= 20; ++i) {
    EXPECT_TRUE(dllcrcdupecheck("ECHO", "", "ours" + std::to_string(i))) << i;
    EXPECT_TRUE(dllcrcdupecheck("ECHO", "", "theirs" + std::to_string(i))) << i;
  }
  EXPECT_TRUE(dllcrcdupecheck("FIDO.TEST", "", "theirs3"));
}

// A key that was stored for a message that was then not stored itself.
TEST_F(DupeDb, AForgottenKeyIsNewAgainAndTheOthersStay) {
  AddKeys("ECHO", "k", 16);
  const uint32_t area = crcareakey("echo");
  crcforgetkey(area, crcmsgkey("", "k16"));  // alone in the second block
  crcforgetkey(area, crcmsgkey("", "k3"));
  crcforgetkey(crcareakey("NOWHERE"), crcmsgkey("", "k1"));
  EXPECT_EQ(crcmemcalc(2), 14);
  EXPECT_EQ(crcmemcalc(0), 20 + 76);
  EXPECT_FALSE(dllcrcdupecheck("ECHO", "", "k3"));
  EXPECT_FALSE(dllcrcdupecheck("ECHO", "", "k16"));
  for (int i : {1, 2, 4, 15})
    EXPECT_TRUE(dllcrcdupecheck("ECHO", "", "k" + std::to_string(i))) << i;
  // The keys a journal keeps are those dllcrcdupecheck uses.
  EXPECT_FALSE(crccheckkey(area, crcmsgkey("Fred", "k1")));
  EXPECT_TRUE(dllcrcdupecheck("ECHO", "Fred", "k1"));
}

TEST_F(DupeDb, DoneWithNothingLoadedLeavesTheFileAlone) {
  const std::string old = Encode({{kKeyECHO, 0, {MakeBlock(1, {7})}}});
  ASSERT_TRUE(testutil::WriteFile(file_, old));
  crcdone();
  EXPECT_EQ(getcrcstatus(), 0);
  EXPECT_EQ(testutil::ReadFile(file_), old);
}

// A run that only asked about new-to-it nothing (a toss without mail) does
// not write the file; a stored key, a dupe counted or a key that aged out does.
TEST_F(DupeDb, TheFileIsWrittenOnlyWhenSomethingChanged) {
  const int32_t today = LibraryToday();
  const std::string old = Encode({{kKeyECHO, 0, {MakeBlock(today, {kKeyHELLOFRED})}},
                                  {kKeyFIDOTEST, 0, {MakeBlock(today - 600, {1})}}});
  struct Case {
    const char* name;
    int32_t age_limit;
    std::function<void()> work;
    bool written;
  };
  const Case cases[] = {
      {"nothing asked", 0, [] {}, false},
      {"another area deleted", 0, [] { crcdelarea("NO.SUCH.AREA"); }, false},
      {"a new key", 0, [] { dllcrcdupecheck("ECHO", "Fred", "New"); }, true},
      {"a dupe counted", 0, [] { dllcrcdupecheck("ECHO", "Fred", "Hello"); }, true},
      {"a block aged out", 500, [] {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    crcdone();
    setcrcagelimit(c.age_limit);
    // A file whose time says when it was written: a write makes it newer.
    std::filesystem::remove(file_);
    ASSERT_TRUE(testutil::WriteFile(file_, old));
    auto stamp = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(file_, stamp);
    crcinit(file_);
    ASSERT_EQ(getcrcstatus(), 0);
    c.work();
    crcdone();
    EXPECT_EQ(getcrcstatus(), 0);
    EXPECT_EQ(std::filesystem::last_write_time(file_) != stamp, c.written);
    EXPECT_EQ(testutil::ReadFile(file_) != old, c.written);
  }
}

TEST_F(DupeDb, LoadedDatabaseIsKeptWhenTheNameChanges) {
  dllcrcdupecheck("ECHO", "Fred", "Hello");
  const std::string other = dir_ / "other.plx";
  crcinit(other);
  EXPECT_EQ(crcmemcalc(3), 1);
  crcdone();
  EXPECT_FALSE(std::filesystem::exists(file_));
  crcinit(other);
  EXPECT_TRUE(dllcrcdupecheck("ECHO", "Fred", "Hello"));
}

TEST_F(DupeDb, FileNameIgnoresLetterCase) {
  ASSERT_TRUE(testutil::WriteFile(
      file_, Encode({{kKeyECHO, 0, {MakeBlock(LibraryToday(), {kKeyHELLOFRED})}}})));
  crcinit(dir_ / "PLXDUPE.PLX");
  ASSERT_EQ(getcrcstatus(), 0);
  EXPECT_TRUE(dllcrcdupecheck("ECHO", "Fred", "Hello"));
  EXPECT_FALSE(dllcrcdupecheck("FIDO.TEST", "Fred", "Hello"));
  crcdone();
  ASSERT_EQ(getcrcstatus(), 0);
  EXPECT_THAT(FilesIn(dir_.path()), ElementsAre("plxdupe.plx"));
  EXPECT_EQ(Decode(testutil::ReadFile(file_)).size(), 2u);
}

// A block count outside 1..15 never reaches beyond the key slots: blocks without
// keys are dropped and too large a count is cut to the 15 slots.
TEST_F(DupeDb, BlockCountsOutsideTheSlotsAreCut) {
  Area area{kKeyECHO, 0, {MakeBlock(9, {1, 2}), MakeBlock(9, {}), MakeBlock(9, {})}};
  area.blocks[0].count = 99;
  area.blocks[0].keys.fill(0x55);
  area.blocks[1].count = -7;
  ASSERT_TRUE(testutil::WriteFile(file_, Encode({area})));
  crcreaddata();
  EXPECT_EQ(getcrcstatus(), 0);
  EXPECT_EQ(crcmemcalc(2), 15);
  EXPECT_EQ(crcmemcalc(0), 20 + 76);
}

// ---- damaged files ----

struct Damage {
  const char* name;
  std::function<std::string()> bytes;
  int32_t status;
  int32_t areas_loaded;
  bool kept;  // the file holds keys that could not be read, so it is never replaced
};

std::string WholeFile() {
  const int32_t today = LibraryToday();
  return Encode({{kKeyECHO, 1, {MakeBlock(today, {kKeyHELLOFRED})}},
                 {kKeyFIDOTEST, 0, {MakeBlock(today, {1, 2}), MakeBlock(today, {3})}}});
}

std::string WithBlockCount(int32_t count) {
  std::string data = WholeFile();
  coding::EncodeFixed32(&data[14 + 8], static_cast<uint32_t>(count));
  return data;
}

const Damage kDamages[] = {
    {"wrong magic", [] { return "PLXDUPEREX" + WholeFile().substr(10); }, -1, 0, true},
    {"shorter than a header", [] { return std::string("PLXDUP"); }, -1, 0, false},
    {"empty", [] { return std::string(); }, -1, 0, false},
    {"header alone", [] { return kHeader; }, -2, 0, false},
    {"no trailer", [] { return WholeFile().substr(0, WholeFile().size() - 14); }, -2, 2, false},
    {"trailer cut short", [] { return WholeFile().substr(0, WholeFile().size() - 3); }, -2, 2,
     false},
    {"cut inside a block", [] { return WholeFile().substr(0, 14 + 12 + 68 + 12 + 68 + 30); }, -2, 1,
     false},
    {"block count beyond the file", [] { return WithBlockCount(0x7fffffff); }, -2, 0, true},
    {"negative block count", [] { return WithBlockCount(-1); }, -2, 0, true},
    {"area twice",
     [] {
       Area echo{kKeyECHO, 0, {MakeBlock(LibraryToday(), {1})}};
       return Encode({echo, echo});
     },
     -2, 1, false},
};

TEST_F(DupeDb, DamagedFileGivesStatusAndIsNeverLost) {
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.name);
    const std::string old = d.bytes();
    ASSERT_TRUE(testutil::WriteFile(file_, old));
    crcinit(file_);
    EXPECT_EQ(getcrcstatus(), d.status);
    EXPECT_EQ(getcrcstatustext(),
              (d.status == -1 ? "Fileformat Error " : "File uncomplete ") + file_);
    EXPECT_EQ(crcmemcalc(3), d.areas_loaded);

    EXPECT_FALSE(dllcrcdupecheck("LOCAL.SYSOP", "", "abc"));
    crcdone();
    if (d.kept) {
      EXPECT_EQ(getcrcstatus(), crcWriteError);
      EXPECT_THAT(getcrcstatustext(), HasSubstr(file_));
      EXPECT_EQ(testutil::ReadFile(file_), old);
    } else {
      EXPECT_EQ(getcrcstatus(), 0);
      std::vector<Area> areas = Decode(testutil::ReadFile(file_));
      EXPECT_EQ(areas.size(), static_cast<size_t>(d.areas_loaded + 1));
    }
    EXPECT_THAT(FilesIn(dir_.path()), ElementsAre("plxdupe.plx"));
  }
}

TEST_F(DupeDb, UnreadableFileGivesStatusAndIsKept) {
  // A directory in the file's place opens but cannot be read, even for root.
  ASSERT_TRUE(std::filesystem::create_directory(file_));
  crcinit(file_);
  EXPECT_EQ(getcrcstatus(), crcReadError);
  EXPECT_THAT(getcrcstatustext(), StartsWith("Cannot read " + file_));
  dllcrcdupecheck("ECHO", "Fred", "Hello");
  crcdone();
  EXPECT_EQ(getcrcstatus(), crcWriteError);
  EXPECT_THAT(getcrcstatustext(), HasSubstr(file_));
  EXPECT_TRUE(std::filesystem::is_directory(file_));
}

// ---- failed writes ----

TEST_F(DupeDb, FullDiskLeavesTheOldFileWhole) {
  const std::string old = Encode({{kKeyECHO, 0, {MakeBlock(LibraryToday(), {kKeyHELLOFRED})}}});
  ASSERT_TRUE(testutil::WriteFile(file_, old));
  std::string report = InChild([this] {
    // Files of this process may not grow beyond 200 bytes.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{200, 200};
    setrlimit(RLIMIT_FSIZE, &limit);
    crcinit(file_);
    std::string loaded = Report();
    for (int i = 0; i < 100; ++i) dllcrcdupecheck("ECHO", "", "k" + std::to_string(i));
    crcdone();
    return loaded + "|" + Report();
  });
  EXPECT_THAT(report, StartsWith("0 |-4 Cannot write " + file_ + ": "));
  EXPECT_EQ(testutil::ReadFile(file_), old);
  EXPECT_THAT(FilesIn(dir_.path()), ElementsAre("plxdupe.plx"));
}

TEST_F(DupeDb, ReadOnlyFolderLeavesTheOldFileWhole) {
  const std::string old = Encode({{kKeyECHO, 0, {MakeBlock(LibraryToday(), {kKeyHELLOFRED})}}});
  ASSERT_TRUE(testutil::WriteFile(file_, old));
  ASSERT_EQ(chmod(file_.c_str(), 0644), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0555), 0);
  std::string report = InChild([this] {
    // Root writes anywhere; the work runs as an ordinary user then.
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (nobody == nullptr || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
        return std::string("cannot become nobody");
      }
    }
    crcinit(file_);
    std::string loaded = Report();
    dllcrcdupecheck("ECHO", "", "new");
    crcdone();
    return loaded + "|" + Report();
  });
  chmod(dir_.path().c_str(), 0755);
  EXPECT_EQ(report, "0 |-4 Cannot write " + file_ + ": access denied");
  EXPECT_EQ(testutil::ReadFile(file_), old);
  EXPECT_THAT(FilesIn(dir_.path()), ElementsAre("plxdupe.plx"));
}

// ---- the look-up index beside the blocks ----

// The keys of a file, area by area, as the blocks hold them.
std::map<uint32_t, std::multiset<uint32_t>> KeysOf(const std::vector<Area>& areas) {
  std::map<uint32_t, std::multiset<uint32_t>> keys;
  for (const Area& area : areas)
    for (const Block& block : area.blocks)
      for (int32_t i = 0; i < block.count; ++i) keys[area.key].insert(block.keys[i]);
  return keys;
}

// Random work on a few areas: new keys and dupes, keys forgotten, trims at
// changing limits, areas deleted, saves and loads. After every step the index
// holds exactly what the blocks hold; after every save each key the file holds
// answers as a dupe and a key it lost answers as new.
TEST_F(DupeDb, IndexFollowsTheBlocksThroughEveryChange) {
  std::mt19937 rng(20261216);
  const uint32_t areas[] = {kKeyECHO, kKeyFIDOTEST, kKeyLOCALSYSOP};
  // Few distinct keys, so that dupes, forgotten keys and refills are common.
  auto key = [&] { return 1 + rng() % 400; };
  std::map<uint32_t, std::multiset<uint32_t>> saved;
  for (int step = 0; step < 4000; ++step) {
    const uint32_t area = areas[rng() % 3];
    const uint32_t op = rng() % 100;
    if (op < 75) {
      crccheckkey(area, key());
    } else if (op < 88) {
      crcforgetkey(area, key());
    } else if (op < 96) {
      setcrcmaxareamsgs(15 + static_cast<int32_t>(rng() % 300));
      crccrunch();
    } else if (op < 97) {
      // Only one of the areas, so that the database never empties: a save
      // with nothing loaded leaves the file as it was.
      crcdelarea("LOCAL.SYSOP");
    } else {
      crcwritedata();
      ASSERT_EQ(getcrcstatus(), 0);
      if (rng() % 2) {
        crcreaddata();
        ASSERT_EQ(getcrcstatus(), 0);
      }
      ASSERT_TRUE(crcindexagrees()) << "step " << step;
      std::map<uint32_t, std::multiset<uint32_t>> now = KeysOf(Decode(testutil::ReadFile(file_)));
      for (const auto& [a, keys] : now)
        for (uint32_t k : keys) ASSERT_TRUE(crccheckkey(a, k)) << "step " << step;
      for (const auto& [a, keys] : saved)
        for (uint32_t k : keys)
          if (!now[a].count(k)) {
            ASSERT_FALSE(crccheckkey(a, k)) << "step " << step;
            crcforgetkey(a, k);
          }
      saved = std::move(now);
    }
    ASSERT_TRUE(crcindexagrees()) << "step " << step << " op " << op;
  }
  EXPECT_GT(crcmemcalc(2), 0);
}

// A file may hold a key twice in an area. Dropping the older copy with its
// block keeps the key a dupe; forgetting the one left makes it new.
TEST_F(DupeDb, AKeyHeldTwiceOutlivesItsOlderCopy) {
  const int32_t today = LibraryToday();
  Area echo{kKeyECHO,
            0,
            {MakeBlock(today - 40, {kKeyHELLOFRED, 7}), MakeBlock(today, {kKeyHELLOFRED, 8})}};
  ASSERT_TRUE(testutil::WriteFile(file_, Encode({echo})));
  crcreaddata();
  ASSERT_EQ(getcrcstatus(), 0);
  setcrcagelimit(30);
  EXPECT_TRUE(crccrunch());
  EXPECT_TRUE(crcindexagrees());
  EXPECT_TRUE(crccheckkey(kKeyECHO, kKeyHELLOFRED));
  EXPECT_FALSE(crccheckkey(kKeyECHO, 7));
  crcforgetkey(kKeyECHO, 7);
  crcforgetkey(kKeyECHO, kKeyHELLOFRED);
  EXPECT_TRUE(crcindexagrees());
  EXPECT_FALSE(dllcrcdupecheck("ECHO", "Fred", "Hello"));
}

// A file as the database wrote it before it kept an index: three areas, keys
// "msg1" ... "msg33" in FIDO.TEST over blocks begun on 10 January and 1 March
// 2026, "HelloFred" (seen twice) in ECHO, "abc" in LOCAL.SYSOP.
TEST_F(DupeDb, AFileOfEarlierRunsLoadsAndIsWrittenBackInItsForm) {
  const std::string fixture =
      testutil::ReadFile(std::string(PELLIX_FIXTURES) + "/dupedb/two_days.plx");
  std::vector<Area> areas = Decode(fixture);
  ASSERT_EQ(areas.size(), 3u);
  ASSERT_TRUE(testutil::WriteFile(file_, fixture));
  crcreaddata();
  ASSERT_EQ(getcrcstatus(), 0);
  EXPECT_EQ(crcmemcalc(2), 35);
  EXPECT_TRUE(crcindexagrees());
  for (int i = 1; i <= 33; ++i)
    EXPECT_TRUE(dllcrcdupecheck("FIDO.TEST", "", "msg" + std::to_string(i))) << i;
  EXPECT_TRUE(dllcrcdupecheck("echo", "Fred", "Hello"));
  EXPECT_TRUE(dllcrcdupecheck("LOCAL.SYSOP", "", "abc"));
  EXPECT_FALSE(dllcrcdupecheck("FIDO.TEST", "", "msg34"));  // fills the newest block to 4

  // Saved with a count limit, it keeps its form: the same areas, hits and
  // blocks, FIDO.TEST cut to its newest block. Blocks older than the age limit
  // go as well, which the 1000 days allowed here reach in time.
  setcrcmaxareamsgs(15);
  const int32_t today = LibraryToday();
  for (Area& area : areas) {
    if (area.key == kKeyFIDOTEST) {
      area.hits += 33;  // the dupes asked above
      area.blocks.erase(area.blocks.begin(), area.blocks.end() - 1);
      area.blocks.back().keys[area.blocks.back().count++] = crcmsgkey("", "msg34");
    } else {
      area.hits += 1;
    }
    std::erase_if(area.blocks, [&](const Block& b) { return b.day <= today - 1000; });
  }
  std::erase_if(areas, [](const Area& a) { return a.blocks.empty(); });
  crcwritedata();
  ASSERT_EQ(getcrcstatus(), 0);
  EXPECT_EQ(testutil::ReadFile(file_), Encode(areas));
}

}  // namespace
