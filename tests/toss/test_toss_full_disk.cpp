// plx32 TOSS on a real file system that runs full: the whole node lies on a
// small tmpfs, filled up to leave 0, 1, 2 ... pages free (up to what a whole
// toss writes), so that the disk is full at a different point of the toss
// each time (before the first
// write, while storing, while forwarding, while putting mail aside). TOSS is
// run twice on the full disk, then once after the space came back: every
// message is then once in its area, once at each downlink, nothing waits in
// the inbound or in a local toss file.
//
// Mounting needs root; elsewhere the test is skipped (test_toss_faults
// injects the same faults through the platform layer).
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/exit_codes.h"
#include "tests/toss/token_mail.h"

namespace {

using tokenmail::Configure;
using tokenmail::Count;
using tokenmail::CountMail;
using tokenmail::Mail;
using tokenmail::WriteMail;
using tossnode::Node;

// A tmpfs of its own; without a folder to mount it on, a new one with TMPDIR
// pointing into it while it lives, so that the nodes made meanwhile lie on it.
class SmallDisk {
 public:
  explicit SmallDisk(const char* Size, std::string At = {}) {
    const bool own = At.empty();
    if (own) {
      std::string tmpl = (std::filesystem::temp_directory_path() / "pellix-disk-XXXXXX").string();
      if (!mkdtemp(tmpl.data())) return;
      At = tmpl;
    }
    std::string options = std::string("size=") + Size;
    if (geteuid() != 0 || mount("tmpfs", At.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      if (own) rmdir(At.c_str());
      return;
    }
    path_ = At;
    own_ = own;
    if (!own) return;
    const char* old = std::getenv("TMPDIR");
    if (old) old_tmpdir_ = old;
    had_tmpdir_ = old != nullptr;
    setenv("TMPDIR", path_.c_str(), 1);
  }
  ~SmallDisk() {
    if (path_.empty()) return;
    if (own_ && had_tmpdir_)
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    else if (own_)
      unsetenv("TMPDIR");
    umount2(path_.c_str(), MNT_DETACH);
    if (own_) rmdir(path_.c_str());
  }
  bool Mounted() const { return !path_.empty(); }

  // Bytes in use on it.
  uint64_t Used() const {
    uint64_t used = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(path_))
      if (e.is_regular_file()) used += (e.file_size() + 4095) / 4096 * 4096;
    return used;
  }

  // Takes all of its space but Free bytes (in whole pages).
  bool Fill(uint64_t Free) {
    std::string ballast = path_ + "/ballast";
    int fd = open(ballast.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    std::vector<char> block(4096, 'b');
    off_t size = 0;
    while (write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size()))
      size += static_cast<off_t>(block.size());
    bool full = errno == ENOSPC;
    off_t keep = size - static_cast<off_t>((Free + 4095) / 4096 * 4096);
    bool ok = full && ftruncate(fd, keep < 0 ? 0 : keep) == 0;
    close(fd);
    return ok;
  }
  void Empty() { std::remove((path_ + "/ballast").c_str()); }

 private:
  std::string path_;
  bool own_ = false;
  std::string old_tmpdir_;
  bool had_tmpdir_ = false;
};

TEST(TossFullDisk, AfterSpaceReturnsEveryMessageIsThereExactlyOnce) {
  SmallDisk disk("8m");
  if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  // What a toss of the mail writes, so that the points spread over it.
  uint64_t written = 0;
  {
    Node whole;
    Configure(whole);
    Mail mail = WriteMail(whole);
    uint64_t before = disk.Used();
    ASSERT_EQ(whole.Run({"TOSS"}).exit_code & ~0x3, 0) << whole.LastOutput;
    written = disk.Used() - before;
    Count c = CountMail(whole, mail);
    ASSERT_EQ(c.Faults(), 0) << c.which << "\n" << whole.LastOutput;
  }
  ASSERT_GT(written, 0u);

  const int points = static_cast<int>(written / 4096) + 1;
  int faulty = 0;
  std::string where;
  Count total;
  for (int i = 0; i < points; ++i) {
    const uint64_t free = static_cast<uint64_t>(i) * 4096;
    Node node;
    Configure(node);
    Mail mail = WriteMail(node);
    ASSERT_TRUE(disk.Fill(free));
    node.Run({"TOSS"});
    node.Run({"TOSS"});
    disk.Empty();
    testutil::RunResult r = node.Run({"TOSS"});
    Count c = tokenmail::CountFinished(node, mail);
    if (c.Faults() > 0 || (r.exit_code & ~0x3) != 0) {
      ++faulty;
      where += "\n" + std::to_string(free) + " bytes free: exit " + std::to_string(r.exit_code) +
               c.which;
    }
    total.Add(c);
  }
  std::printf("TOSS on a full disk: %d points over %llu bytes, %d with a fault; %s\n", points,
              static_cast<unsigned long long>(written), faulty, total.Summary().c_str());
  EXPECT_EQ(faulty, 0) << where;
}

// Only the area bases lie on a full disk: the mail is forwarded and put
// aside in local toss files, and the first TOSS after the space came back
// stores it, in the order it came, exactly once.
TEST(TossFullDisk, MailPutAsideWhileTheAreasAreFullIsStoredByTheNextToss) {
  Node node;
  Configure(node);
  SmallDisk areas("1m", node.Path("areas"));
  if (!areas.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  node.Save();  // the *.MSG folder of its area goes onto the new disk
  Mail mail = WriteMail(node);
  ASSERT_TRUE(areas.Fill(0));
  // Each area that cannot take its mail is named once, not once a message,
  // and the run fails.
  testutil::RunResult first = node.Run({"TOSS"});
  EXPECT_NE(first.exit_code & exFailed, 0) << first.output;
  for (const char* tag : {tokenmail::kJamArea, tokenmail::kSquishArea, tokenmail::kMsgArea}) {
    size_t said = 0;
    for (size_t at = first.output.find(std::string(" area ") + tag + ": "); at != std::string::npos;
         at = first.output.find(std::string(" area ") + tag + ": ", at + 1))
      ++said;
    EXPECT_EQ(said, 1u) << tag << "\n" << first.output;
  }
  node.Run({"TOSS"});
  EXPECT_FALSE(node.Files("work").empty()) << "nothing was put aside";
  EXPECT_TRUE(node.Files("in").empty()) << "the packets were not tossed";
  areas.Empty();
  testutil::RunResult r = node.Run({"TOSS"});
  EXPECT_EQ(r.exit_code & ~0x3, 0) << node.LastOutput;
  Count c = tokenmail::CountFinished(node, mail);
  EXPECT_EQ(c.Faults(), 0) << c.which;
  // In each area the tokens come in the order of the packets.
  for (const char* tag : {tokenmail::kJamArea, tokenmail::kSquishArea, tokenmail::kMsgArea}) {
    std::vector<int> order;
    for (const auto& m : node.ReadArea(tag)) {
      std::string token = tokenmail::TokenOf(m->Text());
      order.push_back(std::atoi(token.substr(token.find('t', 6) + 1).c_str()));
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << tag;
    EXPECT_FALSE(order.empty()) << tag;
  }
}

// Echomail m<From> to m<From+Count-1> for Tag in one inbound packet.
void SendNumbered(Node& N, const std::string& Tag, int From, int Count) {
  std::vector<std::unique_ptr<TMemMsg>> msgs;
  std::vector<TMemMsg*> raw;
  for (int i = From; i < From + Count; ++i) {
    msgs.push_back(tossnode::Echo(Tag, "m" + std::to_string(i)));
    raw.push_back(msgs.back().get());
  }
  tossnode::WritePacket(N.Dir("in"), tossnode::kUplink, tossnode::kOwn, "UPLINK", raw);
}

// A full disk under the bases: the report names the area, the file the write
// failed on and the system's reason, and the run's summary counts nothing in
// for the area. Once space is back, the next run stores every message once
// and counts them.
TEST(TossFullDisk, AFullDiskUnderTheBasesIsNamedAndNothingIsCountedIn) {
  Node node;
  SmallDisk areas("1m", node.Path("areas"));
  if (!areas.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  node.Save();
  const std::string tag = tossnode::kJamArea;
  auto send = [&](int From, int Count) { SendNumbered(node, tag, From, Count); };
  send(0, 1);  // the base exists before its disk is full
  ASSERT_NE(node.Run({"TOSS"}).output.find("  " + tag + ": 1 in"), std::string::npos)
      << node.LastOutput;
  send(1, 201);
  ASSERT_TRUE(areas.Fill(0));
  testutil::RunResult r = node.Run({"TOSS"});
  const std::string base = node.AreaBase(tag);
  EXPECT_NE(r.output.find("Error: write to area " + tag + ": " + base + ".j"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find(": No space left on device\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("  " + tag + ": "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" 0 messages in, "), std::string::npos) << r.output;
  areas.Empty();
  r = node.Run({"TOSS"});
  EXPECT_NE(r.output.find("  " + tag + ": 201 in"), std::string::npos) << node.LastOutput;
  EXPECT_EQ(node.ReadArea(tag).size(), 202u);
}

// AUTO meets the full disk under the bases: the run fails (bit 8) and does
// not claim echomail stored (bit 2), the actions it drops are named with the
// reason, and the log's last line carries the failure. Once space is back,
// the next AUTO does the work.
TEST(TossFullDisk, AutoOnAFullDiskUnderTheBasesFailsAndNamesWhatItLeft) {
  Node node;
  SmallDisk areas("1m", node.Path("areas"));
  if (!areas.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  node.Save();
  const std::string tag = tossnode::kJamArea;
  auto send = [&](int From, int Count) { SendNumbered(node, tag, From, Count); };
  send(0, 1);
  ASSERT_EQ(node.Run({"TOSS"}).exit_code & exFailed, 0) << node.LastOutput;
  send(1, 50);
  ASSERT_TRUE(areas.Fill(0));
  testutil::RunResult r = node.Run({"AUTO"});
  EXPECT_EQ(r.exit_code & (exFailed | elEchomail), exFailed) << r.output;
  const std::string failure = "Error: write to area " + tag + ": " + node.AreaBase(tag) + ".j";
  EXPECT_NE(r.output.find("Not done in this run, left for the next one: SCAN MGR PACK ZIP IMPORT "
                          "TOSSII (the run stopped: " +
                          failure),
            std::string::npos)
      << r.output;
  std::string log = node.Log();
  while (!log.empty() && log.back() == '\n') log.pop_back();
  const std::string last = log.substr(log.rfind('\n') + 1);
  EXPECT_NE(last.find("ENDE"), std::string::npos) << log;
  EXPECT_NE(last.find(" Fehlerstatus -4 " + failure), std::string::npos) << last;
  EXPECT_NE(last.find(": No space left on device"), std::string::npos) << last;

  areas.Empty();
  r = node.Run({"AUTO"});
  EXPECT_EQ(r.exit_code & (exFailed | elEchomail), elEchomail) << node.LastOutput;
  EXPECT_EQ(node.ReadArea(tag).size(), 51u);
}

}  // namespace
