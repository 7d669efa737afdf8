/*
 * Exercises the default Env on a real temporary directory: DOS-style wildcard matching, the
 * mapping of errno values to DOS numbers, name resolution without regard to case, opening,
 * renaming and removing files, byte-range locks, share modes, whole-file rewrites, and process and
 * clock queries. Most tests use the EnvFilesTest fixture, whose SetUp builds a mixed-case tree, so
 * that names can be asked in spellings unlike those on disk. EnvWrapper subclasses wrap the File
 * objects that OpenFile returns in order to inject faults: failing writes, a kill at Sync, and a
 * second rewrite started inside the first. Lock tests fork children that take classic fcntl locks,
 * so each side must see the other's locks. Tests that change the current directory or an
 * environment variable set it back, and every forked child is waited for.
 */
#include "platform/env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/common/testutil.h"

namespace platform {
namespace {

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// Returns the default Env on each call; the tests never own or delete it.
Env* env() {
  return Env::Default();
}

// Builds OpenOptions for the common case. Unless told otherwise, other openers are not denied and
// the file must already exist, so Opts(Access::kRead) opens an existing file for reading only.
OpenOptions Opts(Access a, Share s = Share::kDenyNone, Disposition d = Disposition::kOpenExisting) {
  OpenOptions o;
  o.access = a;
  o.share = s;
  o.disposition = d;
  return o;
}

// Opens a file that the test expects to open. It uses EXPECT_EQ because gtest's ASSERT macros only
// work in functions returning void. On failure the test is marked failed and the returned pointer
// is null.
std::unique_ptr<File> MustOpen(const std::string& name, const OpenOptions& o) {
  std::unique_ptr<File> f;
  EXPECT_EQ(env()->OpenFile(name, o, &f), kDosOk) << name;
  return f;
}

// Each row gives a pattern, a name and whether they match. Case is ignored on both sides. The
// notes in the table mark where '?' behaves differently at the end of a part than inside it.
TEST(WildcardTest, MatchesLikeDos) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.MSG", "1.msg", true},
      {"*.MSG", "123.MSG", true},
      {"*.MSG", "1.msg.bak", false},
      {"*.MSG", "msg", false},
      {"*.msg", "x.tar.MSG", true},
      {"????????.MSG", "12345678.msg", true},
      {"????????.MSG", "1.msg", true},  // a trailing "?" may match nothing
      {"????????.MSG", "123456789.msg", false},
      {"?.MSG", ".msg", true},
      {"A?C.PKT", "ac.pkt", false},  // inside the name "?" needs a character
      {"A?C.PKT", "abc.PKT", true},
      {"PLXAREA.*", "plxarea.ini", true},
      {"PLXAREA.*", "plxarea", true},  // ".*" matches any extension, none too
      {"PLXAREA.*", "plxarea2.ini", false},
      {"*.*", "noext", true},
      {"*", "a.b.c", true},
      {"*.", "noext", true},
      {"*.", "has.ext", false},
      {"*.TU?", "0000fff1.tue", true},
      {"*.TU?", "0000fff1.tu", true},
      {"*.TU?", "0000fff1.tux1", false},
      {"plx*", "PLXZIP.INI", true},
      {"*.HTM", "areaidx.htm", true},
      {"*a*b", "xxaYYb", true},
      {"*a*b", "xxaYYbc", false},
      {"README", "readme", true},
      {"README", "readme.txt", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

// The same errno can map to different numbers by context. EACCES gives 5 when opening a file but
// 33 from a lock call, and EINVAL gives 87 or 1. EBADF gives 6 in both contexts, and errno 0 gives
// 0.
TEST(ErrnoTest, MapsToDosNumbers) {
  struct Case {
    int err;
    ErrnoContext ctx;
    DosError dos;
  } cases[] = {
      {0, ErrnoContext::kFile, 0},        {ENOENT, ErrnoContext::kFile, 2},
      {ENOTDIR, ErrnoContext::kFile, 3},  {EMFILE, ErrnoContext::kFile, 4},
      {EACCES, ErrnoContext::kFile, 5},   {EPERM, ErrnoContext::kFile, 5},
      {EROFS, ErrnoContext::kFile, 5},    {EISDIR, ErrnoContext::kFile, 5},
      {EBADF, ErrnoContext::kFile, 6},    {ENOMEM, ErrnoContext::kFile, 8},
      {EXDEV, ErrnoContext::kFile, 17},   {EBUSY, ErrnoContext::kFile, 32},
      {ETXTBSY, ErrnoContext::kFile, 32}, {ENOSPC, ErrnoContext::kFile, 39},
      {EDQUOT, ErrnoContext::kFile, 39},  {EEXIST, ErrnoContext::kFile, 80},
      {EINVAL, ErrnoContext::kFile, 87},  {EIO, ErrnoContext::kFile, 31},
      {EAGAIN, ErrnoContext::kLock, 33},  {EACCES, ErrnoContext::kLock, 33},
      {ENOLCK, ErrnoContext::kLock, 1},   {EINVAL, ErrnoContext::kLock, 1},
      {EBADF, ErrnoContext::kLock, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosErrorFromErrno(c.err, c.ctx), c.dos) << "errno " << c.err;
  }
}

class EnvFilesTest : public ::testing::Test {
 protected:
  // Builds the tree every EnvFilesTest starts from: a folder spelled Mail/netmail, an upper-case
  // extension (2.MSG), a nine-character base name, a name with no extension, plxarea both with and
  // without .ini, and sub.msg, a directory that also matches *.MSG. The netmail folder thus holds
  // seven entries. Each ASSERT stops the test before it runs on a partial tree.
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::create_directories(dir / "Mail/netmail"));
    ASSERT_TRUE(WriteFile(dir / "msginfo.bbs", "info"));
    ASSERT_TRUE(WriteFile(dir / "Mail/netmail/1.msg", "one"));
    ASSERT_TRUE(WriteFile(dir / "Mail/netmail/2.MSG", "two"));
    ASSERT_TRUE(WriteFile(dir / "Mail/netmail/123456789.msg", "long"));
    ASSERT_TRUE(WriteFile(dir / "Mail/netmail/lastread", "lr"));
    ASSERT_TRUE(WriteFile(dir / "Mail/netmail/plxarea.ini", "i"));
    ASSERT_TRUE(WriteFile(dir / "Mail/netmail/plxarea", "n"));
    ASSERT_TRUE(std::filesystem::create_directory(dir / "Mail/netmail/sub.msg"));
  }
  // A new temporary directory for each test; dir / name builds full names under it.
  TempDir dir;
};

TEST_F(EnvFilesTest, ResolvesNamesWithoutRegardToCase) {
  struct Case {
    std::string asked;
    DosError rc;
    std::string actual;
  } cases[] = {
      {dir / "MSGINFO.BBS", 0, dir / "msginfo.bbs"},
      {dir / "msginfo.bbs", 0, dir / "msginfo.bbs"},
      {dir / "MAIL/NETMAIL/2.msg", 0, dir / "Mail/netmail/2.MSG"},
      {dir / "mail/netmail/", 0, dir / "Mail/netmail"},
      {dir / "MAIL/NETMAIL/3.MSG", 2, dir / "Mail/netmail/3.MSG"},
      // The folder spelled as on disk, the name in another case or absent.
      {dir / "Mail/netmail/1.MSG", 0, dir / "Mail/netmail/1.msg"},
      {dir / "Mail/netmail/LastRead", 0, dir / "Mail/netmail/lastread"},
      {dir / "Mail/netmail/3.msg", 2, dir / "Mail/netmail/3.msg"},
      {dir / "Mail/netmail/sub.msg/1.msg", 2, dir / "Mail/netmail/sub.msg/1.msg"},
      {dir / "msginfo.bbs/X", 3, ""},
      {dir / "MAIL/NOPE/3.MSG", 3, ""},
      {dir / "MSGINFO.BBS/X", 3, ""},  // a file on the way is no directory
      {"", 2, ""},
  };
  // The result name is checked only when the row gives one. When only the last name is missing,
  // the folder comes back in its on-disk spelling with the asked leaf, e.g. MAIL/NETMAIL/3.MSG
  // gives Mail/netmail/3.MSG. The table returns 2 for a missing last name and 3 when a part on the
  // way is missing or is a file. A trailing slash, as in mail/netmail/, is dropped from the
  // result.
  for (const Case& c : cases) {
    std::string actual;
    EXPECT_EQ(env()->ResolveName(c.asked, &actual), c.rc) << c.asked;
    if (!c.actual.empty()) {
      EXPECT_EQ(actual, c.actual) << c.asked;
    }
  }
}

// A folder read once for a missing name still answers for the names that
// another program, or this one, adds, renames or takes away afterwards.
TEST_F(EnvFilesTest, AFolderReadForAMissingNameSeesLaterChanges) {
  // Each lookup below uses a spelling unlike the one on disk. It can pass only if the name is
  // searched again rather than answered from the earlier failed reading.
  const std::string folder = dir / "Mail/netmail";
  std::string actual;
  ASSERT_EQ(env()->ResolveName(folder + "/AREA.JHR", &actual), 2);  // the folder is read
  // Another program makes it in its own spelling.
  ASSERT_TRUE(WriteFile(folder + "/Area.Jhr", "x"));
  // Area.Jhr was made with plain file I/O, not through Env, yet it must now be found under the
  // asked spelling.
  EXPECT_EQ(env()->ResolveName(folder + "/AREA.JHR", &actual), 0);
  EXPECT_EQ(actual, folder + "/Area.Jhr");
  // This program renames and creates through the platform.
  ASSERT_EQ(env()->RenameFile(folder + "/AREA.JHR", folder + "/moved.jhr", false), 0);
  EXPECT_EQ(env()->ResolveName(folder + "/AREA.JHR", &actual), 2);
  EXPECT_EQ(env()->ResolveName(folder + "/MOVED.JHR", &actual), 0);
  EXPECT_EQ(actual, folder + "/moved.jhr");
  std::unique_ptr<File> f;
  OpenOptions create;
  create.access = Access::kReadWrite;
  create.disposition = Disposition::kCreateNew;
  // kCreateNew keeps the spelling it is given, NEW.JDT, which the lower-case lookup must then
  // find.
  ASSERT_EQ(env()->OpenFile(folder + "/NEW.JDT", create, &f), 0);
  f.reset();
  EXPECT_EQ(env()->ResolveName(folder + "/new.jdt", &actual), 0);
  EXPECT_EQ(actual, folder + "/NEW.JDT");
  // Another program takes one away, and this program another.
  ASSERT_EQ(::unlink((folder + "/moved.jhr").c_str()), 0);
  EXPECT_EQ(env()->ResolveName(folder + "/MOVED.JHR", &actual), 2);
  ASSERT_EQ(env()->RemoveFile(folder + "/new.jdt"), 0);
  EXPECT_EQ(env()->ResolveName(folder + "/new.jdt", &actual), 2);
}

TEST_F(EnvFilesTest, ExactSpellingWinsOverOtherCases) {
  // Two files now differ only in case. Each exact spelling must resolve to itself, not to another
  // case-folded match.
  ASSERT_TRUE(WriteFile(dir / "MSGINFO.BBS", "upper"));
  std::string actual;
  EXPECT_EQ(env()->ResolveName(dir / "MSGINFO.BBS", &actual), 0);
  EXPECT_EQ(actual, dir / "MSGINFO.BBS");
  EXPECT_EQ(env()->ResolveName(dir / "msginfo.bbs", &actual), 0);
  EXPECT_EQ(actual, dir / "msginfo.bbs");
}

TEST_F(EnvFilesTest, FindFilesWithDosPatterns) {
  struct Case {
    std::string pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"*.MSG", {"1.msg", "123456789.msg", "2.MSG", "sub.msg"}},
      {"????????.MSG", {"1.msg", "2.MSG", "sub.msg"}},
      {"PLXAREA.*", {"plxarea", "plxarea.ini"}},
      {"LASTREAD", {"lastread"}},
      {"*.PKT", {}},
  };
  // EXPECT_EQ on vectors compares order too, so each list fixes the order of the results, which is
  // ascending by byte. '.' sorts before '2', so 1.msg precedes 123456789.msg. The folder part
  // MAIL/netMail/ resolves without regard to case. The directory sub.msg is listed like a file,
  // and a pattern matching nothing still returns 0 with an empty list.
  for (const Case& c : cases) {
    std::vector<DirEntry> found;
    ASSERT_EQ(env()->FindFiles(dir / "MAIL/netMail/" + c.pattern, &found), 0) << c.pattern;
    std::vector<std::string> names;
    for (const DirEntry& e : found) names.push_back(e.name);
    EXPECT_EQ(names, c.names) << c.pattern;
  }
}

TEST_F(EnvFilesTest, FindFilesReportsAttributesAndMissingDirectory) {
  std::vector<DirEntry> found;
  // *.* matches all seven entries from SetUp, the names without an extension included. The
  // directory carries kAttrDirectory and each plain file kAttrArchive; the size 4 is the length of
  // "long".
  ASSERT_EQ(env()->FindFiles(dir / "mail/netmail/*.*", &found), 0);
  ASSERT_EQ(found.size(), 7u);
  for (const DirEntry& e : found) {
    if (e.name == "sub.msg") {
      EXPECT_EQ(e.attr & kAttrDirectory, kAttrDirectory);
    } else {
      EXPECT_EQ(e.attr & kAttrArchive, kAttrArchive) << e.name;
    }
    if (e.name == "123456789.msg") {
      EXPECT_EQ(e.size, 4u);
    }
  }
  // found held seven entries before this call, so an empty result shows that FindFiles clears its
  // output even when the folder is missing.
  EXPECT_EQ(env()->FindFiles(dir / "nothere/*.*", &found), kDosPathNotFound);
  EXPECT_TRUE(found.empty());
}

TEST_F(EnvFilesTest, ExclusiveCreateRefusesAnyCaseOfAnExistingName) {
  std::unique_ptr<File> f;
  // kCreateNew compares names without regard to case: MSGINFO.BBS is refused because msginfo.bbs
  // exists, and the old contents stay.
  EXPECT_EQ(
      env()->OpenFile(dir / "MSGINFO.BBS",
                      Opts(Access::kReadWrite, Share::kDenyNone, Disposition::kCreateNew), &f),
      kDosFileExists);
  EXPECT_EQ(ReadFile(dir / "msginfo.bbs"), "info");
  EXPECT_EQ(env()->OpenFile(dir / "new.pkt",
                            Opts(Access::kWrite, Share::kDenyNone, Disposition::kCreateNew), &f),
            0);
  EXPECT_EQ(f->Write("abc", 3), 0);
  EXPECT_EQ(f->Close(), 0);
  EXPECT_EQ(ReadFile(dir / "new.pkt"), "abc");
}

TEST_F(EnvFilesTest, OpenReportsMissingFileAndPath) {
  std::unique_ptr<File> f;
  EXPECT_EQ(env()->OpenFile(dir / "none.bbs", Opts(Access::kRead), &f), kDosFileNotFound);
  EXPECT_EQ(env()->OpenFile(dir / "none/x.bbs", Opts(Access::kRead), &f), kDosPathNotFound);
  // Opening a directory as a file gives kDosAccessDenied rather than a not-found code. f is
  // checked once, after the last failed open.
  EXPECT_EQ(env()->OpenFile(dir / "mail", Opts(Access::kRead), &f), kDosAccessDenied);
  EXPECT_EQ(f, nullptr);
}

// A folder, a link and a link to nothing, opened and looked at as a file.
TEST_F(EnvFilesTest, OpenAndStatTakeWhatANameIs) {
  // Both links are relative, so they point at names inside dir; gone.bbs does not exist yet.
  ASSERT_EQ(::symlink("msginfo.bbs", (dir / "link.bbs").c_str()), 0);
  ASSERT_EQ(::symlink("gone.bbs", (dir / "dangling.bbs").c_str()), 0);
  // kOpenAlways opens the file or creates it when absent.
  const auto always = Opts(Access::kReadWrite, Share::kDenyNone, Disposition::kOpenAlways);
  struct Case {
    std::string name;
    OpenOptions how;
    bool opens;
  } cases[] = {
      {dir / "Mail", Opts(Access::kRead), false},
      {dir / "Mail", Opts(Access::kReadWrite), false},
      {dir / "MAIL/NETMAIL/sub.msg", always, false},
      {dir / "LINK.BBS", Opts(Access::kReadWrite), true},
      {dir / "link.bbs", always, true},
  };
  for (const Case& c : cases) {
    std::unique_ptr<File> f;
    // The code and the handle are both checked, so a failed open leaves no File behind.
    // Directories refuse every mode, kOpenAlways included, while the link opens under any
    // spelling.
    EXPECT_EQ(env()->OpenFile(c.name, c.how, &f) == 0, c.opens) << c.name;
    EXPECT_EQ(f != nullptr, c.opens) << c.name;
  }
  DirEntry e;
  // Stat follows the link to msginfo.bbs.
  ASSERT_EQ(env()->Stat(dir / "link.bbs", &e), 0);
  EXPECT_EQ(e.size, 4u);  // the file's, not the link's
  EXPECT_FALSE(e.is_dir());
  ASSERT_EQ(env()->Stat(dir / "MAIL", &e), 0);
  EXPECT_TRUE(e.is_dir());
  // Stat on a link to nothing returns an error.
  EXPECT_NE(env()->Stat(dir / "dangling.bbs", &e), 0);
  // Opened to be written, a link to nothing makes the file it names.
  EXPECT_NE(MustOpen(dir / "dangling.bbs", always), nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir / "gone.bbs"));
}

TEST_F(EnvFilesTest, RenameNeverReplacesUnlessAsked) {
  ASSERT_TRUE(WriteFile(dir / "b.pkt", "old"));
  ASSERT_TRUE(WriteFile(dir / "a.pkt", "new"));
  // The target exists in another spelling: still refused, both files kept.
  EXPECT_EQ(env()->RenameFile(dir / "a.pkt", dir / "B.PKT", false), kDosFileExists);
  EXPECT_EQ(ReadFile(dir / "a.pkt"), "new");
  EXPECT_EQ(ReadFile(dir / "b.pkt"), "old");
  // The source is resolved without regard to case: A.PKT finds a.pkt.
  EXPECT_EQ(env()->RenameFile(dir / "A.PKT", dir / "c.pkt", false), 0);
  EXPECT_EQ(ReadFile(dir / "c.pkt"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "a.pkt"));
  EXPECT_EQ(env()->RenameFile(dir / "c.pkt", dir / "B.PKT", true), 0);
  EXPECT_EQ(ReadFile(dir / "b.pkt"), "new");  // replaced under its existing spelling
  EXPECT_FALSE(std::filesystem::exists(dir / "B.PKT"));
  // A missing source gives kDosFileNotFound whatever the replace flag.
  EXPECT_EQ(env()->RenameFile(dir / "gone.pkt", dir / "d.pkt", false), kDosFileNotFound);
}

TEST_F(EnvFilesTest, RenameCanChangeOnlyTheCase) {
  // Source and target resolve to the same file, so the existing-target check must not refuse it
  // even with replace false. Only the on-disk spelling changes.
  EXPECT_EQ(env()->RenameFile(dir / "msginfo.bbs", dir / "MSGINFO.BBS", false), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "MSGINFO.BBS"));
  EXPECT_FALSE(std::filesystem::exists(dir / "msginfo.bbs"));
}

TEST_F(EnvFilesTest, RemoveFileAndDirectories) {
  EXPECT_EQ(env()->RemoveFile(dir / "MSGINFO.BBS"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "msginfo.bbs"));
  EXPECT_EQ(env()->RemoveFile(dir / "MSGINFO.BBS"), kDosFileNotFound);
  // RemoveFile does not remove a directory. CreateDir refuses a name that exists in another case.
  // A new directory is made inside the on-disk folder Mail, and RemoveDir finds it again under a
  // third spelling.
  EXPECT_EQ(env()->RemoveFile(dir / "mail"), kDosAccessDenied);
  EXPECT_EQ(env()->CreateDir(dir / "MAIL"), kDosFileExists);
  EXPECT_EQ(env()->CreateDir(dir / "MAIL/out"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "Mail/out"));
  EXPECT_EQ(env()->RemoveDir(dir / "mail/OUT"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "Mail/out"));
}

// Many names synced together, in any case and some gone meanwhile; a name
// that cannot be a file is an error.
TEST_F(EnvFilesTest, SyncTogetherSyncsEveryNameThereIs) {
  Env* env = Env::Default();
  // The folders list includes MAIL, which exists only as Mail.
  std::vector<std::string> files, folders = {dir / "MAIL", dir / "Mail/netmail"};
  // Forty files, plus 1.MSG and a name never made, give 42 names. The absent name gone must be
  // skipped, not reported as an error.
  for (int i = 0; i < 40; ++i) {
    files.push_back(dir / ("f" + std::to_string(i)));
    ASSERT_TRUE(WriteFile(files.back(), "x"));
  }
  files.push_back(dir / "MAIL/NETMAIL/1.MSG");
  files.push_back(dir / "gone");
  EXPECT_EQ(env->SyncTogether(files, folders), kDosOk);
  EXPECT_EQ(env->SyncTogether({}, {}), kDosOk);
  // A name under a plain file, or a plain file given as a folder, cannot be synced and gives an
  // error.
  EXPECT_NE(env->SyncTogether({dir / "msginfo.bbs/x"}, {}), kDosOk);
  EXPECT_NE(env->SyncTogether({}, {dir / "msginfo.bbs"}), kDosOk);
  // So many names on one file system are synced by one sync of it; a bad
  // name among them is still an error.
  files.push_back(dir / "msginfo.bbs/x");
  EXPECT_NE(env->SyncTogether(files, {}), kDosOk);
}

TEST_F(EnvFilesTest, ModTimeAndFreeSpace) {
  // The time is a count of seconds. Stat, asked with yet another spelling, and File::ModTime must
  // both return it exactly.
  ASSERT_EQ(env()->SetModTime(dir / "MSGINFO.BBS", 1700000000), 0);
  DirEntry e;
  ASSERT_EQ(env()->Stat(dir / "msgINFO.bbs", &e), 0);
  EXPECT_EQ(e.mtime, 1700000000);
  auto f = MustOpen(dir / "msginfo.bbs", Opts(Access::kRead));
  int64_t t = 0;
  EXPECT_EQ(f->ModTime(&t), 0);
  EXPECT_EQ(t, 1700000000);

  uint64_t free_bytes = 0;
  EXPECT_EQ(env()->GetFreeSpace(dir.path(), &free_bytes), 0);
  EXPECT_GT(free_bytes, 0u);
  // GetFreeSpace answers for the file system holding a name. A file not yet made, or a bare
  // relative name, answers for its directory, and only a missing directory fails.
  EXPECT_EQ(env()->GetFreeSpace(dir / "newfile.pkt", &free_bytes), 0);
  EXPECT_EQ(env()->GetFreeSpace("newfile.pkt", &free_bytes), 0);  // in the current directory
  EXPECT_EQ(env()->GetFreeSpace(dir / "no/such/dir/", &free_bytes), kDosPathNotFound);
}

TEST_F(EnvFilesTest, FileReadWriteSeekTruncate) {
  auto f = MustOpen(dir / "msginfo.bbs", Opts(Access::kReadWrite));
  char buf[16] = {};
  size_t done = 0;
  // buf has room for 16 bytes but the file holds 4, so done is 4.
  EXPECT_EQ(f->Read(buf, sizeof buf, &done), 0);
  EXPECT_EQ(std::string(buf, done), "info");  // a short read is no error
  EXPECT_EQ(f->Seek(2), 0);
  // Writing XYZ at offset 2 turns "info" into "inXYZ" and leaves the position at 5. Truncating at
  // 3 then leaves "inX", of size 3.
  EXPECT_EQ(f->Write("XYZ", 3), 0);
  uint64_t pos = 0, size = 0;
  EXPECT_EQ(f->Tell(&pos), 0);
  EXPECT_EQ(pos, 5u);
  EXPECT_EQ(f->Seek(3), 0);
  EXPECT_EQ(f->Truncate(), 0);
  EXPECT_EQ(f->Size(&size), 0);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(f->Close(), 0);
  // A second Close finds no open handle and returns kDosInvalidHandle rather than closing again.
  EXPECT_EQ(f->Close(), kDosInvalidHandle);
  EXPECT_EQ(ReadFile(dir / "msginfo.bbs"), "inX");
}

// ---- locks ----

TEST_F(EnvFilesTest, LockExcludesAnotherOpenFileOfThisProcess) {
  auto a = MustOpen(dir / "msginfo.bbs", Opts(Access::kReadWrite));
  // Two opens of one file in one process, under different spellings.
  auto b = MustOpen(dir / "MSGINFO.BBS", Opts(Access::kReadWrite));
  ASSERT_EQ(a->Lock(406, 1), 0);
  EXPECT_EQ(b->Lock(406, 1), kDosLockViolation);
  EXPECT_EQ(b->Lock(400, 10), kDosLockViolation);  // any byte of the range
  // Byte 407 is just past the locked byte, so it is free.
  EXPECT_EQ(b->Lock(407, 1), 0);
  // Closing yet another descriptor of the file keeps a's lock (a classic
  // fcntl lock would vanish here).
  MustOpen(dir / "msginfo.bbs", Opts(Access::kRead))->Close();
  EXPECT_EQ(b->Lock(406, 1), kDosLockViolation);
  EXPECT_EQ(a->Unlock(406, 1), 0);
  EXPECT_EQ(b->Lock(406, 1), 0);
  // a.reset() closes a while b still holds byte 406, which b can then unlock.
  a.reset();
  EXPECT_EQ(b->Unlock(406, 1), 0);
}

TEST_F(EnvFilesTest, ClosingDropsLocks) {
  auto a = MustOpen(dir / "msginfo.bbs", Opts(Access::kReadWrite));
  auto b = MustOpen(dir / "msginfo.bbs", Opts(Access::kReadWrite));
  ASSERT_EQ(a->Lock(0, 1), 0);
  // Close releases a's lock, so b can take the same byte at once.
  EXPECT_EQ(a->Close(), 0);
  EXPECT_EQ(b->Lock(0, 1), 0);
}

// Takes a classic fcntl write lock on [start, start+len) of a new open of
// `path`; kept until the process ends.
bool TakeClassicLock(const std::string& path, off_t start, off_t len) {
  // fd is never closed, because closing any descriptor of a file drops the process's classic fcntl
  // locks on it. F_SETLK does not wait: a conflicting lock makes this return false at once.
  int fd = open(path.c_str(), O_RDWR);
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  return fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0;
}

// A child process takes a classic fcntl lock (as other FidoNet programs do)
// and holds it until told to go.
class ClassicLocker {
 public:
  // Forks a child that takes the lock, reports 'y' or 'n' on the ready pipe, then blocks reading
  // the go pipe. The constructor waits for that report, so locked() is settled when it returns. If
  // a pipe cannot be made, pid_ stays -1 and locked() is false.
  ClassicLocker(const std::string& path, off_t start, off_t len) {
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(go[1]);  // so that the parent's close ends the wait below
      char ok = TakeClassicLock(path, start, len) ? 'y' : 'n';
      if (write(ready[1], &ok, 1) != 1) _exit(2);
      char c;
      if (read(go[0], &c, 1) < 0) _exit(2);
      _exit(0);
    }
    // Closing the parent's write end of ready makes the read below return 0, instead of blocking,
    // if the child ends without writing.
    close(ready[1]);
    close(go[0]);
    // go_ stays open, and the child keeps its lock until this end is closed.
    go_ = go[1];
    char ok = 'n';
    locked_ = read(ready[0], &ok, 1) == 1 && ok == 'y';
    close(ready[0]);
  }
  // Closing go_ gives the child end-of-file on its read, so it exits and its lock ends. waitpid
  // reaps it, so the lock is gone when the destructor returns.
  ~ClassicLocker() {
    if (pid_ <= 0) return;
    close(go_);
    int status;
    waitpid(pid_, &status, 0);
  }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool locked_ = false;
};

// Whether a child process can take a classic fcntl lock on [start, start+len).
bool ChildCanLock(const std::string& path, off_t start, off_t len) {
  // The attempt runs in a new process, so the lock is tested as another program sees it. The exit
  // code carries the result, and the child's lock ends when it exits.
  pid_t pid = fork();
  if (pid == 0) {
    _exit(TakeClassicLock(path, start, len) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Only a normal exit with code 0 counts as a lock taken; a signal or exit 1 counts as refused.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(EnvFilesTest, LocksConflictWithClassicLocksOfOtherPrograms) {
  std::string path = dir / "msginfo.bbs";
  auto f = MustOpen(path, Opts(Access::kReadWrite));
  {
    ClassicLocker other(path, 0, 1);
    ASSERT_TRUE(other.locked());
    // The Env lock must see the child's classic lock on byte 0, while byte 1 stays free.
    EXPECT_EQ(f->Lock(0, 1), kDosLockViolation);
    EXPECT_EQ(f->Lock(1, 1), 0);
  }
  EXPECT_EQ(f->Lock(0, 1), 0);  // the other program has ended
  // The reverse direction: while f holds byte 0, a classic lock from another process is refused.
  EXPECT_FALSE(ChildCanLock(path, 0, 1));
  EXPECT_EQ(f->Unlock(0, 1), 0);
  EXPECT_TRUE(ChildCanLock(path, 0, 1));
}

TEST_F(EnvFilesTest, ReadOnlyOpenTakesASharedLock) {
  // Read-only handles share their lock with each other, but the read-write handle's lock conflicts
  // with theirs.
  auto reader1 = MustOpen(dir / "msginfo.bbs", Opts(Access::kRead));
  auto reader2 = MustOpen(dir / "msginfo.bbs", Opts(Access::kRead));
  auto writer = MustOpen(dir / "msginfo.bbs", Opts(Access::kReadWrite));
  ASSERT_EQ(reader1->Lock(0, 1), 0);
  EXPECT_EQ(reader2->Lock(0, 1), 0);
  EXPECT_EQ(writer->Lock(0, 1), kDosLockViolation);
}

// ---- share modes ----

TEST_F(EnvFilesTest, ShareModesAmongOurOpens) {
  struct Case {
    const char* what;
    OpenOptions holder;
    OpenOptions second;
    DosError rc;
  } cases[] = {
      {"deny none, writer", Opts(Access::kReadWrite), Opts(Access::kReadWrite), 0},
      {"deny write, reader", Opts(Access::kReadWrite, Share::kDenyWrite), Opts(Access::kRead), 0},
      {"deny write, writer", Opts(Access::kReadWrite, Share::kDenyWrite), Opts(Access::kReadWrite),
       kDosSharingViolation},
      {"deny write, write only", Opts(Access::kRead, Share::kDenyWrite), Opts(Access::kWrite),
       kDosSharingViolation},
      {"writer present, deny write", Opts(Access::kReadWrite),
       Opts(Access::kRead, Share::kDenyWrite), kDosSharingViolation},
      {"reader present, deny write", Opts(Access::kRead), Opts(Access::kRead, Share::kDenyWrite),
       0},
      {"exclusive, reader", Opts(Access::kReadWrite, Share::kExclusive), Opts(Access::kRead),
       kDosSharingViolation},
      {"reader present, exclusive", Opts(Access::kRead), Opts(Access::kRead, Share::kExclusive),
       kDosSharingViolation},
  };
  // holder lives for one pass of the loop only, so each case starts with the file closed. The
  // second open uses another spelling. For example, a reader may join a writer that denies
  // writing, but a reader that denies writing may not join a writer.
  for (const Case& c : cases) {
    auto holder = MustOpen(dir / "msginfo.bbs", c.holder);
    std::unique_ptr<File> second;
    EXPECT_EQ(env()->OpenFile(dir / "MSGINFO.BBS", c.second, &second), c.rc) << c.what;
    // second must be null exactly when the open fails.
    EXPECT_EQ(second == nullptr, c.rc != 0) << c.what;
  }
  // Once the holder is gone, the file opens again.
  EXPECT_NE(MustOpen(dir / "msginfo.bbs", Opts(Access::kReadWrite, Share::kExclusive)), nullptr);
}

TEST_F(EnvFilesTest, CreateAlwaysDoesNotTruncateAFileHeldAgainstWriters) {
  auto holder = MustOpen(dir / "msginfo.bbs", Opts(Access::kRead, Share::kDenyWrite));
  std::unique_ptr<File> f;
  // kCreateAlways would cut the file to zero bytes. The sharing check against the kDenyWrite
  // holder comes first, so the contents stay "info".
  EXPECT_EQ(env()->OpenFile(dir / "msginfo.bbs",
                            Opts(Access::kWrite, Share::kDenyNone, Disposition::kCreateAlways), &f),
            kDosSharingViolation);
  EXPECT_EQ(ReadFile(dir / "msginfo.bbs"), "info");
}

TEST_F(EnvFilesTest, EraseIsRefusedWhileHeldAgainstWriters) {
  auto holder = MustOpen(dir / "msginfo.bbs", Opts(Access::kRead, Share::kExclusive));
  // While a holder denies others (kExclusive here), RemoveFile is refused; after holder.reset()
  // the same call succeeds.
  EXPECT_EQ(env()->RemoveFile(dir / "msginfo.bbs"), kDosSharingViolation);
  holder.reset();
  EXPECT_EQ(env()->RemoveFile(dir / "msginfo.bbs"), 0);
}

// ---- whole-file helpers and fault injection ----

// Breaks the writes of every file opened for writing.
class FailingWritesEnv : public EnvWrapper {
 public:
  FailingWritesEnv() : EnvWrapper(Env::Default()) {}
  DosError OpenFile(std::string_view name, const OpenOptions& options,
                    std::unique_ptr<File>* result) override {
    DosError rc = EnvWrapper::OpenFile(name, options, result);
    // Only opens that may write are wrapped; read-only opens pass through unchanged.
    if (rc == 0 && options.access != Access::kRead) {
      *result = std::make_unique<BrokenWrite>(std::move(*result));
    }
    return rc;
  }

 private:
  class BrokenWrite : public FileWrapper {
   public:
    using FileWrapper::FileWrapper;
    // Every write fails with kDosDiskFull; all other File calls go to the wrapped file.
    DosError Write(const void*, size_t) override { return kDosDiskFull; }
  };
};

TEST_F(EnvFilesTest, AtomicRewriteReplacesOrKeepsTheOldFileWhole) {
  // The rewrite lands on the existing spelling msginfo.bbs, so no upper-case second file appears.
  EXPECT_EQ(WriteFileAtomic(env(), dir / "MSGINFO.BBS", "fresh contents"), 0);
  EXPECT_EQ(ReadFile(dir / "msginfo.bbs"), "fresh contents");
  EXPECT_FALSE(std::filesystem::exists(dir / "MSGINFO.BBS"));

  FailingWritesEnv failing;
  // With every write failing, kDosDiskFull comes back and the old contents survive whole.
  EXPECT_EQ(WriteFileAtomic(&failing, dir / "msginfo.bbs", "lost"), kDosDiskFull);
  EXPECT_EQ(ReadFile(dir / "msginfo.bbs"), "fresh contents");
  std::vector<DirEntry> left;
  ASSERT_EQ(env()->FindFiles(dir / "msginfo.*", &left), 0);
  ASSERT_EQ(left.size(), 1u);  // no temporary file stays behind

  // The mode argument sets the new file's permission bits. Masking st_mode with 0777 drops the
  // file-type bits before the comparison.
  EXPECT_EQ(WriteFileAtomic(env(), dir / "secret.cfg", "pw", 0600), 0);
  struct stat st;
  ASSERT_EQ(stat((dir / "secret.cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string data;
  // ReadFileToString resolves the name without regard to case; a missing name gives
  // kDosFileNotFound.
  EXPECT_EQ(ReadFileToString(env(), dir / "SECRET.CFG", &data), 0);
  EXPECT_EQ(data, "pw");
  EXPECT_EQ(ReadFileToString(env(), dir / "none.cfg", &data), kDosFileNotFound);
}

// Temporaries beside the file being rewritten: "<file>.$<n>".
std::vector<std::string> Temporaries(const std::string& Dir) {
  // Looks only at the directory itself, not below it, and keeps names in the order the directory
  // lists them.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(Dir))
    if (e.path().filename().string().find(".$") != std::string::npos)
      names.push_back(e.path().filename().string());
  return names;
}

// Ends the process at the sync of every file it writes: a writer killed
// between the creation of its temporary and the rename.
class KilledAtSyncEnv : public EnvWrapper {
 public:
  KilledAtSyncEnv() : EnvWrapper(Env::Default()) {}
  DosError OpenFile(std::string_view name, const OpenOptions& options,
                    std::unique_ptr<File>* result) override {
    DosError rc = EnvWrapper::OpenFile(name, options, result);
    // Only opens that may write are wrapped, as in FailingWritesEnv.
    if (rc == 0 && options.access != Access::kRead)
      *result = std::make_unique<Killed>(std::move(*result));
    return rc;
  }

 private:
  class Killed : public FileWrapper {
   public:
    using FileWrapper::FileWrapper;
    DosError Sync() override {
      // SIGKILL cannot be caught, so the process ends here and the return is never reached. The
      // file being synced has been written but not renamed.
      raise(SIGKILL);
      return kDosOk;
    }
  };
};

TEST_F(EnvFilesTest, KilledRewritesLeaveOneTemporaryAtMost) {
  const std::string name = dir / "plxarea.ini";
  ASSERT_TRUE(WriteFile(name, "old"));
  // Each of 120 children dies at its Sync, and after each one exactly one temporary must remain.
  // So every writer takes up the leftover of the one before instead of adding its own beside it.
  for (int kill = 0; kill < 120; ++kill) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      KilledAtSyncEnv killed;
      WriteFileAtomic(&killed, name, "never");
      _exit(0);  // no temporary could be made
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // WIFSIGNALED confirms the child was killed rather than returning normally.
    ASSERT_TRUE(WIFSIGNALED(status)) << "kill " << kill;
    ASSERT_EQ(Temporaries(dir.path()).size(), 1u) << "kill " << kill;
  }
  // After every kill the file still holds "old". A writer that runs to the end then clears the
  // last temporary.
  EXPECT_EQ(ReadFile(name), "old");
  EXPECT_EQ(WriteFileAtomic(env(), name, "new"), 0);
  EXPECT_EQ(ReadFile(name), "new");
  EXPECT_TRUE(Temporaries(dir.path()).empty());
}

// What writers killed before this version left: a hundred temporaries in a row.
TEST_F(EnvFilesTest, AHundredLeftoversAreTakenUpByTheNextWrite) {
  const std::string name = dir / "plxarea.ini";
  // Makes plxarea.ini.$0 through plxarea.ini.$99, names that Temporaries finds.
  for (int n = 0; n < 100; ++n) ASSERT_TRUE(WriteFile(name + ".$" + std::to_string(n), "x"));
  EXPECT_EQ(WriteFileAtomic(env(), name, "new"), 0);
  EXPECT_EQ(ReadFile(name), "new");
  EXPECT_TRUE(Temporaries(dir.path()).empty());
}

// A second writer of the same file while the first one writes its
// temporary: neither takes the other's temporary, both rewrites succeed,
// and the first one's rename comes last.
class NestedWriteEnv : public EnvWrapper {
 public:
  explicit NestedWriteEnv(std::string Name) : EnvWrapper(Env::Default()), name_(std::move(Name)) {}
  DosError OpenFile(std::string_view name, const OpenOptions& options,
                    std::unique_ptr<File>* result) override {
    DosError rc = EnvWrapper::OpenFile(name, options, result);
    // Only files opened with kCreateNew are wrapped. The first Write to such a file starts the
    // nested rewrite.
    if (rc == 0 && options.disposition == Disposition::kCreateNew)
      *result = std::make_unique<Nested>(std::move(*result), this);
    return rc;
  }
  std::string name_;
  // 99 marks that the nested rewrite has not run yet; afterwards the field holds that rewrite's
  // result.
  DosError nested_rc = 99;
  std::vector<std::string> seen;  // the temporaries while both were written

 private:
  class Nested : public FileWrapper {
   public:
    Nested(std::unique_ptr<File> f, NestedWriteEnv* env) : FileWrapper(std::move(f)), env_(env) {}
    DosError Write(const void* buf, size_t n) override {
      if (env_->nested_rc == 99) {
        // The second rewrite goes through target(), not through this wrapper, and finishes in full
        // before the outer write goes on.
        env_->nested_rc = WriteFileAtomic(env_->target(), env_->name_, "second");
        env_->seen = Temporaries(JustDir(env_->name_));
      }
      // The outer write, and so the first writer's rename, happens only after the nested rewrite
      // has ended.
      return FileWrapper::Write(buf, n);
    }

   private:
    // Cuts at the last '/', so the name must contain one.
    static std::string JustDir(const std::string& name) { return name.substr(0, name.rfind('/')); }
    NestedWriteEnv* env_;
  };
};

TEST_F(EnvFilesTest, TheTemporaryOfAWriterAtWorkIsNotTakenUp) {
  const std::string name = dir / "plxarea.ini";
  NestedWriteEnv nested(name);
  EXPECT_EQ(WriteFileAtomic(&nested, name, "first"), 0);
  EXPECT_EQ(nested.nested_rc, 0);
  // Once the second writer had finished, only the first writer's temporary remained: the second
  // used another name and renamed it away. The first writer's later rename makes "first" the final
  // contents.
  EXPECT_EQ(nested.seen, std::vector<std::string>{"plxarea.ini.$0"});
  EXPECT_EQ(ReadFile(name), "first");
  EXPECT_TRUE(Temporaries(dir.path()).empty());
}

// ---- process and clock ----

TEST(EnvProcessTest, EnvironmentAndCommandLine) {
  // The value itself holds '=', and the entry must still come back whole as name, '=', value.
  setenv("PELLIX_TEST_VAR", "a=b", 1);
  bool seen = false;
  for (const std::string& e : Env::Default()->Environment()) seen |= e == "PELLIX_TEST_VAR=a=b";
  EXPECT_TRUE(seen);
  // Removes the variable again, since the environment is shared by every test in the process.
  unsetenv("PELLIX_TEST_VAR");
  // This test program is started by ctest or by hand with gtest's switches at most.
  for (const std::string& arg : Env::Default()->CommandLineArgs()) {
    // rfind(prefix, 0) == 0 is a prefix test. Every argument must start with --gtest, so the list
    // holds no program name.
    EXPECT_EQ(arg.rfind("--gtest", 0), 0u) << arg;
  }
}

TEST_F(EnvFilesTest, CurrentDirectoryIsSetWithoutRegardToCase) {
  std::string before;
  // before is saved because the current directory is process-wide; it is restored at the end.
  ASSERT_EQ(env()->GetCurrentDir(&before), 0);
  EXPECT_EQ(env()->SetCurrentDir(dir / "MAIL/NETMAIL"), 0);
  std::string now;
  EXPECT_EQ(env()->GetCurrentDir(&now), 0);
  // canonical gives the resolved on-disk spelling, which GetCurrentDir must return.
  EXPECT_EQ(now, std::filesystem::canonical(dir / "Mail/netmail").string());
  // A relative name is taken from the new current directory.
  EXPECT_EQ(ReadFile("2.MSG"), "two");
  struct Case {
    std::string dir;
    DosError rc;
  } cases[] = {
      {dir / "MAIL/NOPE", kDosPathNotFound},
      {dir / "NOPE/DEEPER", kDosPathNotFound},
      {dir / "MSGINFO.BBS", kDosPathNotFound},  // a file is no directory
      {"", kDosPathNotFound},
  };
  for (const Case& c : cases) {
    // Each failure must leave the current directory as it was, which is checked next.
    EXPECT_EQ(env()->SetCurrentDir(c.dir), c.rc) << c.dir;
  }
  EXPECT_EQ(env()->GetCurrentDir(&now), 0);
  EXPECT_EQ(now, std::filesystem::canonical(dir / "Mail/netmail").string());  // left as it was
  // '..' is taken relative to the new current directory, giving Mail.
  EXPECT_EQ(env()->SetCurrentDir(".."), 0);
  EXPECT_EQ(env()->GetCurrentDir(&now), 0);
  EXPECT_EQ(now, std::filesystem::canonical(dir / "Mail").string());
  ASSERT_EQ(env()->SetCurrentDir(before), 0);
}

TEST(EnvProcessTest, ProgramPathNamesThisProgram) {
  std::string path;
  // The path must be absolute and end in platform_tests.
  ASSERT_EQ(Env::Default()->GetProgramPath(&path), 0);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], '/');
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "platform_tests");
  struct stat mine, found;
  ASSERT_EQ(stat("/proc/self/exe", &mine), 0);
  ASSERT_EQ(stat(path.c_str(), &found), 0);
  // Comparing inode numbers with /proc/self/exe accepts any path that leads to the running
  // executable, a link included.
  EXPECT_EQ(mine.st_ino, found.st_ino);
}

TEST(EnvProcessTest, TellsWhetherAProcessRuns) {
  Env* e = Env::Default();
  EXPECT_TRUE(e->IsProcessAlive(getpid()));
  EXPECT_TRUE(e->IsProcessAlive(1));  // runs, even where we may not signal it
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // waitpid has reaped the child, so its pid no longer names a running process.
  EXPECT_FALSE(e->IsProcessAlive(child));  // ended and reaped
  // Not process ids: these would address process groups or every process.
  for (int64_t pid : {int64_t{0}, int64_t{-1}, -int64_t{getpid()}, int64_t{1} << 40}) {
    EXPECT_FALSE(e->IsProcessAlive(pid)) << pid;
  }
}

TEST(EnvClockTest, LocalTimeRoundTripsAndSleepWaits) {
  Env* e = Env::Default();
  LocalTime t{2024, 2, 29, 13, 45, 58, 0, 0};
  int64_t secs = 0;
  // A fixed local time is converted to seconds and back, and every field must survive the round
  // trip.
  ASSERT_TRUE(e->FromLocalTime(t, &secs));
  LocalTime back = e->ToLocalTime(secs);
  EXPECT_EQ(back.year, 2024);
  EXPECT_EQ(back.month, 2);
  EXPECT_EQ(back.day, 29);
  EXPECT_EQ(back.hour, 13);
  EXPECT_EQ(back.minute, 45);
  EXPECT_EQ(back.second, 58);
  EXPECT_EQ(back.weekday, 4);  // a Thursday

  int64_t before = e->NowMicros();
  e->SleepForMicroseconds(20000);
  // NowMicros must show at least the 20000 microseconds asked of the sleep.
  EXPECT_GE(e->NowMicros() - before, 20000);
  LocalTime now = e->LocalNow();
  EXPECT_GE(now.year, 2024);
  // The millisecond field of the current local time stays below 1000.
  EXPECT_LT(now.millisecond, 1000);
}

}  // namespace
}  // namespace platform
