// MSGID serials are unique for the whole node: programs making MSGIDs at the
// same moment, for messages of the same date, never share one, and a serial
// never falls below the time-based value of its message.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
  SerialFile() { SetMsgIdSerialFile(path()); }
  ~SerialFile() { SetMsgIdSerialFile(""); }
  std::string path() const { return dir_ / "plxmsgid.dat"; }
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

// The node's serial counts from the time-based value of a message, never
// below it, and from the stored serial when that is higher.
TEST(MsgIdSerial, TheStoredSerialAndTheTimeBasedValueBothHoldItUp) {
  const TDateTime16 date{2026, 12, 15, 8, 0, 0};
  struct Case {
    uint32_t Stored;
    bool AboveTime;  // whether the stored value lies above the time-based one
  } cases[] = {{0, false}, {100, false}, {0xF0000000u, true}, {0xFFFFFFFEu, true}};
  for (const Case& c : cases) {
    SerialFile file;
    std::string bytes(4, '\0');
    coding::EncodeFixed32(bytes.data(), c.Stored);
    ASSERT_TRUE(testutil::WriteFile(file.path(), bytes));
    const uint32_t serial = SerialOf(MakeIds(1, date));
    if (c.AboveTime)
      EXPECT_EQ(serial, c.Stored + 1) << c.Stored;
    else
      EXPECT_GT(serial, 0x60000000u) << "below the time-based value: " << serial;
    EXPECT_EQ(coding::DecodeFixed32(testutil::ReadFile(file.path()).data()), serial);
  }
}

// A serial file that cannot be used is reported once; the serials stay
// unique within the program.
TEST(MsgIdSerial, AnUnusableFileIsReportedOnce) {
  testutil::TempDir dir;
  SetMsgIdSerialFile(dir / "missing/plxmsgid.dat");
  std::vector<std::string> errors;
  TMsgOutProc saved = MsgOut;
  MsgOut = [&](int16_t Level, std::string_view Text, uint16_t) {
    if (Level < 0) errors.emplace_back(Text);
  };
  const std::string ids = MakeIds(3, {2026, 12, 15, 8, 0, 0});
  MsgOut = saved;
  SetMsgIdSerialFile("");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(dir / "missing/plxmsgid.dat"), std::string::npos) << errors[0];
  std::set<std::string> distinct;
  for (size_t at = 0, end; (end = ids.find('\n', at)) != std::string::npos; at = end + 1)
    distinct.insert(ids.substr(at, end - at));
  EXPECT_EQ(distinct.size(), 3u);
}

}  // namespace
