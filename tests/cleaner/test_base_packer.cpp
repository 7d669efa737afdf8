// The packers on real bases: what they keep, how they renumber, the readers'
// last-read positions, the reply chains, and that a failed or refused pack
// leaves the old base exactly as it was. Independent readers check the result
// where there is one: fidonet-jam for JAM, crashmail for *.MSG.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "cleaner/base_packer.h"
#include "cleaner/reply_linker.h"
#include "msgbase/formats/jam.h"
#include "platform/coding.h"
#include "support/file_helpers.h"
#include "tests/cleaner/pack_fixture.h"
#include "tests/common/testutil.h"
#include "tests/msgbase/crashmail_node.h"
#include "utils/strings.h"

namespace {

using nlohmann::json;

// Threads of four: message i answers i - 1 unless i % 4 == 1.
int Parent(int i) {
  // Threads of four run 1-4, 5-8, and so on; for example 5 gives 0 because 5 % 4 == 1, 6 gives 5,
  // and 1 gives 0 through the i > 1 test. Message 100 closes the thread 97-100, so deleting it
  // cuts only 99's forward link.
  return i > 1 && i % 4 != 1 ? i - 1 : 0;
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  // Keyed by path, so comparing two snapshots shows any file added, removed or changed, whatever
  // order the iterator visits them in.
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().string()] = testutil::ReadFile(e.path().string());
  return files;
}

// Deletes through the base's own API, so the base records the deletion; the pack then counts 149
// messages, not 150.
void DeleteMessage(char type, const std::string& path, int32_t n) {
  TAbsMsgBase* base = OpenMsgBase(type, path, 0);
  ASSERT_NE(base, nullptr);
  ASSERT_TRUE(base->DeleteMsg(n));
  CloseMsgBase(base);
}

// 150 messages, message 100 deleted: keeping 71 and up leaves 79, numbered
// 1 to 29 (old 71 to 99) and 30 to 79 (old 101 to 150).
constexpr int kTotal = 150;
constexpr int kFirst = 71;
// Only meaningful for kept numbers: 71 becomes 1, 99 becomes 29, 101 becomes 30, and 150 becomes
// 79. 100 also maps to 30, so callers check Kept first.
int32_t NewNumber(int old) {
  return old < 100 ? old - 70 : old - 71;
}
bool Kept(int old) {
  return old >= kFirst && old != 100;
}

// Last-read positions before and after: a position follows its message, a
// purged one falls back to the kept message below it, 0 when none is.
const std::vector<std::pair<uint32_t, uint32_t>> kLastRead = {{100, 29}, {150, 79}, {10, 0},
                                                              {0, 0},    {75, 5},   {120, 49}};

// The subject carries the old number, so each stored message is checked against that number's
// renumbering. Old 71's parent 70 is purged, so its ReplyTo must be 0. Old 99's reply 100 was
// deleted, so its NextReply must be 0.
void ExpectPackedThread(const std::vector<packfix::Stored>& stored) {
  ASSERT_EQ(stored.size(), 79u);
  for (const auto& s : stored) {
    int old = packfix::SubjectNumber(s.Subject);
    EXPECT_EQ(s.Num, NewNumber(old));
    EXPECT_EQ(s.Body, packfix::Body(old)) << old;
    int parent = Parent(old);
    EXPECT_EQ(s.ReplyTo, parent && Kept(parent) ? NewNumber(parent) : 0) << old;
    // In these threads the next message is the only possible answer; old < kTotal keeps Parent
    // from being asked about 151.
    bool answered = old < kTotal && Parent(old + 1) == old && Kept(old + 1);
    EXPECT_EQ(s.NextReply, answered ? NewNumber(old + 1) : 0) << old;
  }
}

TEST(PackJam, FidonetJamReadsThePackedBase) {
  testutil::TempDir dir;
  const std::string path = dir / "echo";
  packfix::WriteBase('J', path, 0, kTotal, Parent);
  DeleteMessage('J', path, 100);
  std::string jlr;
  // One .jlr record per kLastRead entry, with user IDs starting at 1 and both LastRead and
  // HighRead set to the old position, so each can be checked against its mapped value below.
  for (size_t u = 0; u < kLastRead.size(); ++u) {
    TJamLastRead r;
    r.UserCRC = JamNameCrc("user " + std::to_string(u));
    r.UserID = static_cast<uint32_t>(u + 1);
    r.LastReadMsg = r.HighReadMsg = kLastRead[u].first;
    jlr += r.Encode();
  }
  ASSERT_TRUE(testutil::WriteFile(path + ".jlr", jlr));

  TReplyLinker linker;
  TRenumberMap map;
  TPackCounts counts;
  ASSERT_TRUE(PackJamSquishBase('J', path, kFirst, 0, false, &linker, map, counts));
  // 149 because message 100 was deleted before the pack.
  EXPECT_EQ(counts.Before, kTotal - 1);
  EXPECT_EQ(counts.Kept, 79);
  EXPECT_TRUE(counts.Replaced);

  // An independent reader checks the result. It prints the packed base as JSON, with texts and
  // subjects in hex.
  auto r = testutil::Run({"node", std::string(PELLIX_SOURCE_DIR) + "/tests/js/dump-jam.js", path});
  ASSERT_EQ(r.exit_code, 0) << r.output << "\n(scripts/bootstrap installs fidonet-jam)";
  json dump = json::parse(r.output);
  EXPECT_EQ(dump["fixedHeader"]["activemsgs"], 79);
  EXPECT_EQ(dump["fixedHeader"]["basemsgnum"], 1);
  ASSERT_EQ(dump["messages"].size(), 79u);
  std::vector<packfix::Stored> stored;
  for (const json& m : dump["messages"]) {
    std::string subject = packfix::Unhex(m["decoded"]["subj"]);
    std::string text = packfix::Unhex(m["text"]);
    // The reader gives line ends as LF, while Body ends its lines with CR.
    for (char& c : text)
      if (c == '\n') c = '\r';
    // Reply1st fills the NextReply slot, so the same thread checks apply as for the package's own
    // reader.
    stored.push_back({m["MessageNumber"], subject, text, m["ReplyTo"], m["Reply1st"]});
    EXPECT_EQ(packfix::Unhex(m["decoded"]["msgid"]),
              packfix::MsgId(packfix::SubjectNumber(subject)));
  }
  // fidonet-jam ends the text with a line end of its own.
  for (auto& s : stored)
    if (s.Body.size() > packfix::Body(packfix::SubjectNumber(s.Subject)).size())
      s.Body.resize(packfix::Body(packfix::SubjectNumber(s.Subject)).size());
  ExpectPackedThread(stored);
  ASSERT_EQ(dump["lastreads"].size(), kLastRead.size());
  for (size_t u = 0; u < kLastRead.size(); ++u) {
    EXPECT_EQ(dump["lastreads"][u]["LastRead"], kLastRead[u].second) << u;
    EXPECT_EQ(dump["lastreads"][u]["HighRead"], kLastRead[u].second) << u;
  }
  // No temporary base files are left beside the packed one.
  for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"})
    EXPECT_FALSE(std::filesystem::exists(dir / ("plx_tmp" + std::string(ext)))) << ext;
}

TEST(PackSquish, KeepsNewestRenumbersAndMapsLastRead) {
  testutil::TempDir dir;
  const std::string path = dir / "echo";
  packfix::WriteBase('S', path, 0, kTotal, Parent);
  DeleteMessage('S', path, 100);
  std::string sql;
  // The Squish lastread file is one 32-bit number per user. Old 100 was purged, so it falls to
  // kept 99 (new 29); old 10 is below every kept message, so it becomes 0; old 75 becomes 5.
  for (const auto& lr : kLastRead) coding::PutFixed32(&sql, lr.first);
  ASSERT_TRUE(testutil::WriteFile(path + ".sql", sql));
  TReplyLinker linker;
  TRenumberMap map;
  TPackCounts counts;
  ASSERT_TRUE(PackJamSquishBase('S', path, kFirst, 0, false, &linker, map, counts));
  ExpectPackedThread(packfix::ReadBase('S', path));
  std::string mapped = testutil::ReadFile(path + ".sql");
  ASSERT_EQ(mapped.size(), 4 * kLastRead.size());
  for (size_t u = 0; u < kLastRead.size(); ++u)
    EXPECT_EQ(coding::DecodeFixed32(mapped.data() + 4 * u), kLastRead[u].second) << u;
}

// A message whose date cannot be read is never purged as old: without an age
// limit every message is copied, and an age limit keeps the undated one.
std::vector<int> PackedSubjects(char type, TDayNumber cutoff) {
  testutil::TempDir dir;
  const std::string path = dir / "echo";
  packfix::WriteBase(type, path, 6);  // written 2..7 March 2020
  TAbsMsgBase* base = OpenMsgBase(type, path, 0);
  EXPECT_NE(base, nullptr);
  if (base == nullptr) return {};
  TMemMsg m;
  packfix::Fill(m, 7, 0, type);
  m.DateWritten = {0, 0, 0, 0, 0, 0};
  EXPECT_EQ(base->WriteMsg(&m), 0);
  CloseMsgBase(base);
  TRenumberMap map;
  TPackCounts counts;
  EXPECT_TRUE(PackJamSquishBase(type, path, 1, cutoff, true, nullptr, map, counts));
  std::vector<int> subjects;
  for (const auto& s : packfix::ReadBase(type, path))
    subjects.push_back(packfix::SubjectNumber(s.Subject));
  return subjects;
}

TEST(PackJamSquish, UndatedMessagesAreKept) {
  // Messages 1 to 3 were written on 2 to 4 March and go; 4 to 6 (5 to 7 March) stay, as does
  // undated 7.
  const TDayNumber cutoff = DMYtoDate(4, 3, 2020);  // 2..4 March go
  EXPECT_EQ(PackedSubjects('J', 0), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(PackedSubjects('S', 0), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(PackedSubjects('J', cutoff), (std::vector<int>{4, 5, 6, 7}));
}

// The whole cutoff day counts, even a message at 23:59. A cutoff of 0 turns expiry off. Month 13
// or 31 February makes a date unreadable, so the message never expires, even against a cutoff ten
// years later.
TEST(PackJamSquish, DatesOnOrBeforeTheCutoffGo) {
  TMemMsg m;
  m.DateWritten = {2020, 3, 4, 23, 59, 0};
  EXPECT_TRUE(MessageExpired(m, DMYtoDate(4, 3, 2020)));
  EXPECT_FALSE(MessageExpired(m, DMYtoDate(3, 3, 2020)));
  EXPECT_FALSE(MessageExpired(m, 0));
  m.DateWritten = {2020, 13, 4, 0, 0, 0};
  EXPECT_FALSE(MessageExpired(m, DMYtoDate(4, 3, 2030)));
  m.DateWritten = {2020, 2, 31, 0, 0, 0};
  EXPECT_FALSE(MessageExpired(m, DMYtoDate(4, 3, 2030)));
}

// Writes fail with "disk full" once the temporary base has taken Budget bytes.
class DiskFullEnv : public platform::EnvWrapper {
 public:
  explicit DiskFullEnv(long budget) : EnvWrapper(platform::Env::Default()), left_(budget) {}
  platform::DosError OpenFile(std::string_view name, const platform::OpenOptions& options,
                              std::unique_ptr<platform::File>* result) override {
    // Every open is forwarded, but only files with "plx_tmp" in the name are wrapped. Writes to
    // the live base and its lastread file therefore never use up the budget.
    platform::DosError rc = target()->OpenFile(name, options, result);
    if (rc == 0 && name.find("plx_tmp") != std::string_view::npos)
      *result = std::make_unique<File>(std::move(*result), this);
    return rc;
  }

 private:
  class File : public platform::FileWrapper {
   public:
    File(std::unique_ptr<platform::File> f, DiskFullEnv* env)
        : FileWrapper(std::move(f)), env_(env) {}
    platform::DosError Write(const void* buf, size_t n) override {
      // A write that does not fit the remaining budget fails whole, with nothing written. With
      // budget 0 the first nonempty write fails.
      if (env_->left_ < static_cast<long>(n)) return platform::kDosDiskFull;
      env_->left_ -= static_cast<long>(n);
      return FileWrapper::Write(buf, n);
    }

   private:
    DiskFullEnv* env_;
  };
  // The remaining byte budget, shared by every wrapped file through env_.
  long left_;
};

TEST(PackJamSquish, DiskFullLeavesTheOldBase) {
  for (char type : {'J', 'S'}) {
    // A budget of 0 fails on the first temporary write; 3000 and 20000 let the copy get partway
    // before failing.
    for (long budget : {0L, 3000L, 20000L}) {
      testutil::TempDir dir;
      const std::string path = dir / "echo";
      packfix::WriteBase(type, path, 0, 120, Parent);
      // The lastread file is included in the snapshot, so its bytes must survive the failed pack
      // too.
      ASSERT_TRUE(
          testutil::WriteFile(path + (type == 'J' ? ".jlr" : ".sql"), std::string(32, '\x05')));
      auto before = Snapshot(dir.path());
      DiskFullEnv env(budget);
      // SetDosEnv returns the previous environment. It is put back before the checks, so ReadBase
      // uses the real files without a budget.
      platform::Env* saved = SetDosEnv(&env);
      TRenumberMap map;
      TPackCounts counts;
      TReplyLinker linker;
      bool packed = PackJamSquishBase(type, path, 21, 0, false, &linker, map, counts);
      SetDosEnv(saved);
      EXPECT_FALSE(packed) << type << " " << budget;
      // Equal snapshots mean the temporary files were removed as well, and no byte of the old base
      // or lastread changed.
      EXPECT_EQ(Snapshot(dir.path()), before) << type << " " << budget;
      EXPECT_EQ(packfix::ReadBase(type, path).size(), 120u);
    }
  }
}

// While another writer holds the base's lock nothing is packed; a writer that
// had the old files open before the pack is refused afterwards, so its
// message cannot vanish into files nobody reads.
TEST(PackJam, LockedBaseIsLeftAloneAndOldWritersAreRefused) {
  testutil::TempDir dir;
  const std::string path = dir / "echo";
  packfix::WriteBase('J', path, 30);
  TRenumberMap map;
  TPackCounts counts;
  {
    // A second open of the base takes the writer's lock. The pack must give up and touch no file.
    TJamMsgBase holder;
    holder.SetPath(path);
    ASSERT_EQ(holder.OpenBase(), 0);
    ASSERT_TRUE(holder.Lock());
    auto before = Snapshot(dir.path());
    EXPECT_FALSE(PackJamSquishBase('J', path, 11, 0, false, nullptr, map, counts));
    EXPECT_EQ(Snapshot(dir.path()), before);
    holder.Unlock();
  }
  // This writer opens the base before the pack. Its later write must be refused, not stored in the
  // replaced files.
  TAbsMsgBase* old_writer = OpenMsgBase('J', path, 0);
  ASSERT_NE(old_writer, nullptr);
  ASSERT_TRUE(PackJamSquishBase('J', path, 11, 0, false, nullptr, map, counts));
  TMemMsg m;
  packfix::Fill(m, 31, 0, 'J');
  EXPECT_NE(old_writer->WriteMsg(&m), 0) << "a write into the replaced files was taken";
  CloseMsgBase(old_writer);
  auto stored = packfix::ReadBase('J', path);
  // Messages 11 to 30 stay, 20 in all, numbered from 1.
  ASSERT_EQ(stored.size(), 20u);
  EXPECT_EQ(stored.front().Subject, "Message 11");
  EXPECT_EQ(stored.back().Subject, "Message 30");
}

TEST(PackMsgFolder, CrashmailReadsTheRenumberedFolder) {
  crashnode::Node node;
  const std::string folder = node.MsgDir() + "/";
  {
    TAbsMsgBase* base = OpenMsgBase('N', folder, 0);
    ASSERT_NE(base, nullptr);
    TMemMsg m;
    for (int i = 1; i <= kTotal; ++i) {
      // Fill is given 'E' so the messages are echo kind, and the local flag makes crashmail's SCAN
      // export them.
      packfix::Fill(m, i, 0, 'E');
      m.SetFlag(maLocal, true);
      ASSERT_EQ(base->WriteMsg(&m), 0);
    }
    CloseMsgBase(base);
  }
  // The file is removed from disk directly, leaving a gap the packer must close.
  ASSERT_TRUE(std::filesystem::remove(folder + "100.msg"));
  std::string lastread;
  // Four 16-bit positions: 100 maps to 29, 10 and 0 map to 0, and 75 maps to 5.
  for (uint16_t n : {100, 10, 0, 75}) coding::PutFixed16(&lastread, n);
  ASSERT_TRUE(testutil::WriteFile(folder + "lastread", lastread));
  TRenumberMap map;
  TPackCounts counts;
  ASSERT_TRUE(PackMsgFolderBase(folder, kFirst, map, counts));
  EXPECT_EQ(counts.Before, kTotal - 1);
  EXPECT_EQ(counts.Kept, 79);
  for (int old = kFirst; old <= kTotal; ++old) {
    if (!Kept(old)) continue;
    std::string file = folder + std::to_string(NewNumber(old)) + ".msg";
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
  }
  // 79 messages stay, so no file may remain above 79.msg.
  EXPECT_FALSE(std::filesystem::exists(folder + "80.msg"));
  std::string mapped = testutil::ReadFile(folder + "lastread");
  ASSERT_EQ(mapped.size(), 8u);
  EXPECT_EQ(coding::DecodeFixed16(mapped.data()), 29);
  EXPECT_EQ(coding::DecodeFixed16(mapped.data() + 2), 0);
  EXPECT_EQ(coding::DecodeFixed16(mapped.data() + 4), 0);
  EXPECT_EQ(coding::DecodeFixed16(mapped.data() + 6), 5);

  // crashmail exports the local messages of the folder, every kept one whole,
  // except 1.msg, which it keeps as its high-water mark and never scans.
  node.Run("SCAN");
  std::multiset<int> exported;
  for (const auto& name : node.OutboundPackets()) {
    TPktMsgBase pkt;
    pkt.SetPath(name);
    if (pkt.OpenBase() != 0) continue;
    TMemMsg m;
    while (pkt.ReadNextMsg(m)) {
      int old = packfix::SubjectNumber(m.Subject);
      exported.insert(old);
      EXPECT_NE(std::string(m.Text()).find(packfix::Body(old)), std::string::npos) << old;
    }
  }
  std::multiset<int> expected;
  // The set starts at kFirst + 1 because old 71 is now 1.msg, which crashmail does not scan.
  for (int old = kFirst + 1; old <= kTotal; ++old)
    if (Kept(old)) expected.insert(old);
  EXPECT_EQ(exported, expected) << node.LastOutput();
  auto first = packfix::ReadBase('N', folder);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front().Num, 1);
  EXPECT_EQ(first.front().Subject, "Message 71");
}

// Hudson boards 1 and 2 in one base: board 1 holds 1, 3, 5, 7, 8, board 2
// holds 2, 4, 6; 1 and 3 go. The new numbers are 1..6 for old 2, 4, 5, 6, 7,
// 8, and every board entry of every lastread.bbs record follows.
TEST(PackHudson, RewritesAllBoardsAndTheirLastRead) {
  testutil::TempDir dir;
  const std::string hmb = dir.path() + "/hmb/";
  {
    TAbsMsgBase* base = OpenOrCreateMsgBase('H', hmb, 1);
    ASSERT_NE(base, nullptr);
    TMemMsg m;
    for (int i = 1; i <= 8; ++i) {
      // Even numbers below 7 go to board 2 (2, 4, 6); the rest (1, 3, 5, 7, 8) go to board 1.
      base->SetBoard(i % 2 == 0 && i < 7 ? 2 : 1);
      packfix::Fill(m, i, 0, 'E');
      ASSERT_EQ(base->WriteMsg(&m), 0);
    }
    CloseMsgBase(base);
  }
  // lastread.bbs holds two 400-byte user records, each with 200 16-bit entries; board b's entry
  // sits at offset 2 * (b - 1).
  std::string lastread(800, '\0');
  auto put = [&lastread](int user, int board, uint16_t n) {
    coding::EncodeFixed16(lastread.data() + 400 * user + 2 * (board - 1), n);
  };
  put(0, 1, 5);
  put(0, 2, 6);
  put(1, 1, 3);
  // Board 200 is the last entry of a record. It still has to be remapped.
  put(1, 200, 8);
  ASSERT_TRUE(testutil::WriteFile(hmb + "lastread.bbs", lastread));
  auto before = Snapshot(hmb);
  TRenumberMap map;
  TPackCounts counts;
  auto decide = [](TAbsMsgBase&, std::vector<bool>& drop) {
    // Entries 1 and 3 drop old messages 1 and 3, as the board contents checked below show.
    drop[1] = drop[3] = true;
    return true;
  };
  ASSERT_TRUE(PackHudsonBase(hmb, decide, map, counts));
  EXPECT_EQ(counts.Kept, 6);
  std::vector<std::string> board1, board2;
  for (const auto& s : packfix::ReadBase('H', hmb, 1)) board1.push_back(s.Subject);
  for (const auto& s : packfix::ReadBase('H', hmb, 2)) board2.push_back(s.Subject);
  EXPECT_EQ(board1, (std::vector<std::string>{"Message 5", "Message 7", "Message 8"}));
  EXPECT_EQ(board2, (std::vector<std::string>{"Message 2", "Message 4", "Message 6"}));
  std::string mapped = testutil::ReadFile(hmb + "lastread.bbs");
  ASSERT_EQ(mapped.size(), 800u);
  auto get = [&mapped](int user, int board) {
    return coding::DecodeFixed16(mapped.data() + 400 * user + 2 * (board - 1));
  };
  // Old 5 becomes 3 and old 6 becomes 4.
  EXPECT_EQ(get(0, 1), 3);
  EXPECT_EQ(get(0, 2), 4);
  EXPECT_EQ(get(1, 1), 1);  // purged 3: the kept message below it, old 2
  // Old 8, on board 1, is now number 6. Board 200 holds no messages, yet its entry follows all the
  // same.
  EXPECT_EQ(get(1, 200), 6);
  // An entry that was 0 stays 0.
  EXPECT_EQ(get(1, 2), 0);
  // The previous generation stays as .bak, byte for byte.
  for (const char* name : {"msgtxt", "msghdr", "msgidx", "msginfo", "msgtoidx"})
    EXPECT_EQ(testutil::ReadFile(hmb + name + ".bak"), before[hmb + name + ".bbs"]) << name;
  EXPECT_FALSE(std::filesystem::exists(hmb + "plx_tmp"));
}

// Files spelled in upper case stay so: the new set replaces them, and no
// second set in lower case appears beside them.
TEST(PackHudson, UpperCaseFileNamesAreReplacedInPlace) {
  testutil::TempDir dir;
  const std::string hmb = dir.path() + "/hmb/";
  packfix::WriteBase('H', hmb, 1, 6, [](int) { return 0; });
  for (const char* name : {"msgtxt", "msghdr", "msgidx", "msginfo", "msgtoidx"})
    std::filesystem::rename(hmb + name + ".bbs", hmb + StUpcase(name) + ".BBS");
  TRenumberMap map;
  TPackCounts counts;
  auto decide = [](TAbsMsgBase&, std::vector<bool>& drop) {
    drop[1] = drop[2] = true;
    return true;
  };
  ASSERT_TRUE(PackHudsonBase(hmb, decide, map, counts));
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(hmb))
    names.insert(e.path().filename().string());
  // Exactly ten names: the new set and its backups in upper case, with no lower-case copy and no
  // temporary file.
  EXPECT_EQ(names, (std::set<std::string>{"MSGHDR.BAK", "MSGHDR.BBS", "MSGIDX.BAK", "MSGIDX.BBS",
                                          "MSGINFO.BAK", "MSGINFO.BBS", "MSGTOIDX.BAK",
                                          "MSGTOIDX.BBS", "MSGTXT.BAK", "MSGTXT.BBS"}));
  std::vector<std::string> subjects;
  for (const auto& s : packfix::ReadBase('H', hmb, 1)) subjects.push_back(s.Subject);
  EXPECT_EQ(subjects,
            (std::vector<std::string>{"Message 3", "Message 4", "Message 5", "Message 6"}));
}

TEST(PackHudson, NothingDroppedTouchesNothing) {
  testutil::TempDir dir;
  const std::string hmb = dir.path() + "/hmb/";
  packfix::WriteBase('H', hmb, 3, 5, [](int) { return 0; });
  auto before = Snapshot(hmb);
  TRenumberMap map;
  TPackCounts counts;
  ASSERT_TRUE(PackHudsonBase(
      hmb, [](TAbsMsgBase&, std::vector<bool>&) { return true; }, map, counts));
  EXPECT_FALSE(counts.Replaced);
  EXPECT_EQ(Snapshot(hmb), before);
}

}  // namespace
