// MSGID serials are unique for the whole node: programs making MSGIDs at the
// same moment, for messages of the same date, never share one, and a serial
// never falls below the floor the clock gives.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "msgbase/message.h"
#include "msgbase/msgid_serial.h"
#include "platform/coding.h"
#include "support/file_helpers.h"
#include "tests/common/testutil.h"

namespace {

// Points the serials at a file of a scratch folder while it lives.
class SerialFile {
 public:
  explicit SerialFile(TOwnSerialFinder Finder = {}) { SetMsgIdSerialFile(path(), std::move(Finder)); }
  ~SerialFile() { SetMsgIdSerialFile(""); }
  std::string path() const { return dir_ / "plxmsgid.dat"; }
  std::string restart_path() const { return dir_ / "plxmsgid.rst"; }
  const testutil::TempDir& dir() const { return dir_; }

 private:
  testutil::TempDir dir_;
};

// The serial of a MSGID (a trailing line end ignored).
uint32_t SerialOf(std::string MsgId) {
  if (MsgId.ends_with('\n')) MsgId.pop_back();
  return static_cast<uint32_t>(std::stoul(MsgId.substr(MsgId.size() - 8), nullptr, 16));
}

// The MSGIDs of Count messages dated Date, one per line.
std::string MakeIds(int Count, const TDateTime16& Date) {
  std::string out;
  TMemMsg m(64);
  m.OrigAddr = {2, 240, 1, 0};
  m.DateWritten = Date;
  std::string id;
  for (int i = 0; i < Count; ++i) {
    m.MsgIdText(id);
    out += id + "\n";
  }
  return out;
}

TEST(MsgIdSerial, ProgramsRunningTogetherNeverShareASerial) {
  SerialFile file;
  constexpr int kPrograms = 4, kEach = 300;
  const TDateTime16 date{2026, 12, 15, 8, 0, 0};
  std::vector<pid_t> pids;
  for (int p = 0; p < kPrograms; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::string ids = MakeIds(kEach, date);
      _exit(testutil::WriteFile(file.dir() / ("ids" + std::to_string(p)), ids) ? 0 : 1);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> ids;
  size_t lines = 0;
  for (int p = 0; p < kPrograms; ++p) {
    std::string text = testutil::ReadFile(file.dir() / ("ids" + std::to_string(p)));
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string id = text.substr(at, end - at);
      ASSERT_EQ(id.size(), std::string("2:240/1 ").size() + 8) << id;
      ASSERT_EQ(id.substr(8).find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
      ids.insert(id);
      ++lines;
    }
  }
  EXPECT_EQ(lines, size_t{kPrograms * kEach});
  EXPECT_EQ(ids.size(), lines) << "programs handed out the same MSGID";
  // The next program carries on above every serial handed out.
  std::string last = *std::max_element(ids.begin(), ids.end(),
                                       [](auto& a, auto& b) { return SerialOf(a) < SerialOf(b); });
  EXPECT_GT(SerialOf(MakeIds(1, date)), SerialOf(last));
}

// A clock set back by Seconds while it lives.
class ClockBack : public platform::EnvWrapper {
 public:
  explicit ClockBack(int64_t Seconds) : EnvWrapper(platform::Env::Default()), back_(Seconds * 1000000) {
    previous_ = SetDosEnv(this);
  }
  ~ClockBack() override { SetDosEnv(previous_); }
  int64_t NowMicros() override { return target()->NowMicros() - back_; }

 private:
  int64_t back_;
  platform::Env* previous_;
};

// Every serial of Ids (MSGIDs one per line).
std::vector<uint32_t> Serials(const std::string& Ids) {
  std::vector<uint32_t> out;
  for (size_t at = 0, end; (end = Ids.find('\n', at)) != std::string::npos; at = end + 1)
    out.push_back(SerialOf(Ids.substr(at, end - at)));
  return out;
}

// A clock standing still at the moment whose floor is Floor, while it lives.
class ClockAt : public platform::EnvWrapper {
 public:
  explicit ClockAt(uint32_t Floor) : EnvWrapper(platform::Env::Default()) {
    // 1/32 seconds, counted on from where the floor stood at Unix time
    // 0x6B0E0E00; a moment of the next turn of the circle for a floor below.
    const int64_t base = 0x6B0E0E00LL * 32;
    const int64_t past = static_cast<uint32_t>(Floor - 0x6B0E0E00u);
    micros_ = (base + past) * 31250;
    previous_ = SetDosEnv(this);
  }
  ~ClockAt() override { SetDosEnv(previous_); }
  int64_t NowMicros() override { return micros_; }

 private:
  int64_t micros_;
  platform::Env* previous_;
};

// The node's serial goes on from the stored one when that lies above the
// floor, and from the floor otherwise; the two are compared on the circle
// the floor runs round, so the wrap changes nothing.
TEST(MsgIdSerial, TheStoredSerialAndTheFloorBothHoldItUp) {
  const TDateTime16 date{2026, 12, 15, 8, 0, 0};
  struct Case {
    const char* name;
    uint32_t floor;
    uint32_t stored;
    uint32_t serial;
  } cases[] = {
      {"stored below the floor", 0x70000000, 0x6FFFF000, 0x70000000},
      {"stored 0", 0x70000000, 0, 0x70000000},
      {"stored just above the floor", 0x70000000, 0x70000010, 0x70000011},
      {"stored above, a month ahead", 0x70000000, 0x70000000 + (1u << 26), 0x70000001 + (1u << 26)},
      {"stored before the wrap, floor after it", 0x00000020, 0xFFFFFF00, 0x00000020},
      {"floor before the wrap, stored after it", 0xFFFFFFF0, 0x00000005, 0x00000006},
      {"stored at the end of the circle", 0xFFFFFF00, 0xFFFFFFFF, 0x00000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClockAt clock(c.floor);
    ASSERT_EQ(MsgIdSerialFloor(), c.floor);
    SerialFile file;
    std::string bytes;
    coding::PutFixed32(&bytes, c.stored);
    coding::PutFixed32(&bytes, ~c.stored);
    ASSERT_TRUE(testutil::WriteFile(file.path(), bytes));
    EXPECT_EQ(SerialOf(MakeIds(1, date)), c.serial);
    const std::string stored = testutil::ReadFile(file.path());
    ASSERT_EQ(stored.size(), 8u);
    EXPECT_EQ(coding::DecodeFixed32(stored.data()), c.serial);
    EXPECT_EQ(coding::DecodeFixed32(stored.data() + 4), ~c.serial);
  }
}

// A counter put back from a copy made before later serials were handed out
// starts above them once the floor has passed them: at 32 a second, a node
// posting less often never meets a serial of its own again.
TEST(MsgIdSerial, ACounterPutBackStartsAboveTheSerialsHandedOutSince) {
  const TDateTime16 date{2026, 12, 15, 8, 0, 0};
  SerialFile file;
  std::vector<uint32_t> serials;
  std::string copy;
  {
    ClockAt clock(0x70000000);
    serials.push_back(SerialOf(MakeIds(1, date)));
    copy = testutil::ReadFile(file.path());
  }
  {
    ClockAt clock(0x70000000 + 32);  // a second later
    serials.push_back(SerialOf(MakeIds(1, date)));
  }
  ASSERT_TRUE(testutil::WriteFile(file.path(), copy));
  {
    ClockAt clock(0x70000000 + 64);
    serials.push_back(SerialOf(MakeIds(1, date)));
  }
  EXPECT_LT(serials[0], serials[1]);
  EXPECT_LT(serials[1], serials[2]);
}

// The MSGIDs of Count messages written now, made by a program of their own
// (which knows no serial of this one's).
std::string IdsOfAnotherProgram(const SerialFile& File, int Count) {
  const std::string out = File.dir() / "ids";
  pid_t pid = fork();
  if (pid == 0) _exit(testutil::WriteFile(out, MakeIds(Count, DosNow())) ? 0 : 1);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {};
  return testutil::ReadFile(out);
}

// Twenty MSGIDs, then the serial file is lost or damaged: the next twenty
// are all above every one before, also with the clock set back.
TEST(MsgIdSerial, ALostOrDamagedCounterStartsAboveEverySerialBefore) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;
    int64_t clock_back = 0;
  } cases[] = {
      {"deleted", [](const std::string& p) { std::filesystem::remove(p); }},
      {"cut to 2 bytes", [](const std::string& p) { std::filesystem::resize_file(p, 2); }},
      {"holding 0xFFFFFFFF",
       [](const std::string& p) { testutil::WriteFile(p, std::string(4, '\xFF')); }},
      {"its check spoilt",
       [](const std::string& p) {
         std::string b = testutil::ReadFile(p);
         b[5] ^= 1;
         testutil::WriteFile(p, b);
       }},
      {"deleted, the clock set back 10 s", [](const std::string& p) { std::filesystem::remove(p); },
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SerialFile file;
    const std::vector<uint32_t> before = Serials(IdsOfAnotherProgram(file, 20));
    ASSERT_EQ(before.size(), 20u);
    const uint32_t highest = *std::max_element(before.begin(), before.end());
    c.damage(file.path());
    ClockBack clock(c.clock_back);
    const std::vector<uint32_t> after = Serials(IdsOfAnotherProgram(file, 20));
    ASSERT_EQ(after.size(), 20u);
    for (uint32_t s : after) EXPECT_GT(s, highest);
  }
}

// What a program of its own made: Count serials, and its reports.
struct ProgramRun {
  std::vector<uint32_t> serials;
  std::string reports;  // one a line
};

// Runs a program making Count MSGIDs now on File, whose bases hold own
// serials up to InBases.
ProgramRun RunProgram(const SerialFile& File, int Count, uint32_t InBases) {
  const std::string ids = File.dir() / "ids", reports = File.dir() / "reports";
  pid_t pid = fork();
  if (pid == 0) {
    std::string said;
    MsgOut = [&](int16_t, std::string_view Text, uint16_t) { (said += Text) += "\n"; };
    SetMsgIdSerialFile(File.path(), [InBases] { return InBases; });
    const std::string made = MakeIds(Count, DosNow());
    _exit(testutil::WriteFile(ids, made) && testutil::WriteFile(reports, said) ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {};
  return {Serials(testutil::ReadFile(ids)), testutil::ReadFile(reports)};
}

// Both files lost, or the serial file holding a serial below where the
// counter last started again (an old copy put back): the next serials are
// still above every one handed out before, found in the node's own messages,
// and the loss is reported. A new node's first serials are made without a
// word.
TEST(MsgIdSerial, ACounterLostWithItsRestartPointStartsAboveTheNodesMessages) {
  struct Case {
    const char* name;
    std::function<void(const SerialFile&)> damage;
    const char* report;  // the number of its text
  } cases[] = {
      {"both files deleted",
       [](const SerialFile& f) {
         std::filesystem::remove(f.path());
         std::filesystem::remove(f.restart_path());
       },
       "[3541]"},
      {"a serial below the restart point",
       [](const SerialFile& f) {
         const uint32_t restart = coding::DecodeFixed32(testutil::ReadFile(f.restart_path()).data());
         std::string bytes;
         coding::PutFixed32(&bytes, restart - 100);
         coding::PutFixed32(&bytes, ~(restart - 100));
         testutil::WriteFile(f.path(), bytes);
       },
       "[3542]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SerialFile file;
    const ProgramRun first = RunProgram(file, 20, 0);
    ASSERT_EQ(first.serials.size(), 20u);
    EXPECT_EQ(first.reports, "") << "a new node's counter reported";
    const uint32_t highest = *std::max_element(first.serials.begin(), first.serials.end());
    c.damage(file);
    const ProgramRun after = RunProgram(file, 20, highest);
    ASSERT_EQ(after.serials.size(), 20u);
    for (uint32_t s : after.serials) EXPECT_GT(s, highest);
    EXPECT_NE(after.reports.find(c.report), std::string::npos) << after.reports;
    EXPECT_NE(after.reports.find(file.path()), std::string::npos) << after.reports;
  }
}

// A serial file that cannot be read, advanced and written is reported once,
// and no MSGID is handed out from it.
TEST(MsgIdSerial, AnUnusableFileGivesNoMsgId) {
  testutil::TempDir dir;
  struct Case {
    const char* name;
    std::string path;
    bool locked;  // another program holds its lock and does not give it back
  } cases[] = {
      {"its folder missing", dir / "missing/plxmsgid.dat", false},
      {"its lock held", dir / "plxmsgid.dat", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<platform::File> holder;
    if (c.locked) {
      platform::OpenOptions o;
      o.access = platform::Access::kReadWrite;
      o.disposition = platform::Disposition::kOpenAlways;
      ASSERT_EQ(DosEnv()->OpenFile(c.path, o, &holder), 0);
      ASSERT_EQ(holder->Lock(0, 1), 0);
    }
    SetMsgIdSerialFile(c.path);
    std::vector<std::string> errors;
    TMsgOutProc saved = MsgOut;
    MsgOut = [&](int16_t Level, std::string_view Text, uint16_t) {
      if (Level < 0) errors.emplace_back(Text);
    };
    TMemMsg m(64);
    m.Clear(mkEcho);
    m.OrigAddr = {2, 240, 1, 0};
    m.DateWritten = DosNow();
    const bool given = m.AddMsgId();
    MsgOut = saved;
    SetMsgIdSerialFile("");
    EXPECT_FALSE(given);
    EXPECT_FALSE(m.FindText("\x01MSGID:"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(c.path), std::string::npos) << errors[0];
  }
}

}  // namespace
