// Link records, plxlink.ini, plxlink.plx and the link list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "config/language.h"
#include "config/links.h"
#include "config/list_io.h"
#include "msgbase/message.h"
#include "platform/coding.h"
#include "platform/env.h"
#include "support/file_helpers.h"
#include "support/ini_file.h"
#include "tests/common/testutil.h"
#include "tests/config/cfgtest.h"
#include "tests/config/listtest.h"

namespace {

using cfgtest::ReportSink;
using namespace listtest;

// A link with every stored field set to a value of its own.
std::unique_ptr<TLinkRec> FullLink() {
  auto link = NewLink({2, 240, 7, 3}, "Hans Muster", 300);
  link->UseAka = {2, 240, 1, 0};
  link->PktPwd = "SECRET";
  link->MgrPwd = "AREAS";
  link->Packer = 'Z';
  link->Groups = "AB";
  link->MailStatus = 0x41;
  link->Capability = 3;
  link->Flags = lfActive | lfSendErrMsg | lfNotify;
  link->Flow = 12;
  link->FlowKB = 34;
  link->Comment = "a comment";
  link->MaxPktSize = 200000;
  link->MaxZipSize = 70000;
  link->StatDate = DMYtoDate(1, 3, 2024);
  link->LastInDate = DMYtoDate(2, 4, 2024);
  return link;
}

std::vector<std::string> Addresses(const TLinkList& List) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < List.Count(); ++i) out.push_back(AddrToAddrStr(List.LinkAt(i)->Addr));
  return out;
}

class LinkTest : public ::testing::Test {
 protected:
  void TearDown() override { list.FreeAll(); }

  std::string Path(const std::string& Name) { return dir / Name; }
  // An ini object of Text.
  std::unique_ptr<TIniData> Ini(const std::string& Text) {
    testutil::WriteFile(Path("in.ini"), Text);
    return std::make_unique<TIniData>(Path("in.ini"));
  }
  void Add(std::unique_ptr<TLinkRec> Link) { list.Insert(Link.release()); }

  testutil::TempDir dir;
  ReportSink sink;
  TLinkList list{10, 10};
};

// ---- the stored record ----

TEST_F(LinkTest, StoredRecordHasItsFieldsAtTheirOffsets) {
  // The offsets follow from the field sizes. Each text field is a length byte followed by its
  // room: the sysop at 0 takes 41 bytes, so the address starts at 41. The last date at 170 takes 4
  // bytes, which ends the record at kRecSize. Encoding the decoded copy again must give the same
  // bytes.
  std::string rec = FullLink()->Encode();
  ASSERT_EQ(rec.size(), TLinkRec::kRecSize);
  ExpectFieldsAt(rec, {
                          {0, std::string("\x0bHans Muster", 12)},
                          {41, std::string("\x02\x00\xf0\x00\x07\x00\x03\x00", 8)},
                          {49, std::string("\x02\x00\xf0\x00\x01\x00\x00\x00", 8)},
                          {57, std::string("\x06SECRET\0\0\0", 10)},
                          {67, std::string("\x05"
                                           "AREAS",
                                           6)},
                          {83, std::string("\x2c\x01", 2)},
                          {85, "Z"},
                          {86, std::string("\x02"
                                           "AB",
                                           3)},
                          {102, "\x41"},
                          {103, std::string("\x03\x00", 2)},
                          {105, std::string("\x05\x02\x00\x00", 4)},
                          {109, std::string("\x0c\x00\x00\x00", 4)},
                          {113, std::string("\x22\x00\x00\x00", 4)},
                          {117, std::string("\x09"
                                            "a comment",
                                            10)},
                          {158, std::string("\x40\x0d\x03\x00", 4)},
                          {162, std::string("\x70\x11\x01\x00", 4)},
                      });
  EXPECT_EQ(coding::DecodeFixed32(rec.data() + 166), static_cast<uint32_t>(DMYtoDate(1, 3, 2024)));
  EXPECT_EQ(coding::DecodeFixed32(rec.data() + 170), static_cast<uint32_t>(DMYtoDate(2, 4, 2024)));

  TLinkRec back;
  ASSERT_TRUE(back.Decode(rec));
  EXPECT_EQ(back.Encode(), rec);
}

TEST_F(LinkTest, DamagedRecordIsRefusedAndLeavesTheRecordAlone) {
  std::string rec = FullLink()->Encode();
  std::string longName = rec;
  // Each bad copy differs in a single way: a sysop length of 41, a password length of 10 (one more
  // than its 9 characters of room between 57 and 67), or a record one byte short of 174.
  longName[0] = 41;  // beyond the 40 bytes of the sysop field
  std::string longPwd = rec;
  longPwd[57] = 10;
  for (const std::string& bad : {longName, longPwd, rec.substr(0, 173)}) {
    TLinkRec link;
    // A failed Decode must not have written any field, so a value set beforehand has to survive.
    link.Sysop = "kept";
    EXPECT_FALSE(link.Decode(bad));
    EXPECT_EQ(link.Sysop, "kept");
  }
}

// ---- plxlink.ini ----

TEST_F(LinkTest, SectionValuesAreReadAsTheLinkFileMeansThem) {
  auto ini = Ini(
      "[2:240/5.3]\nsysop=Someone With A Very Long Name That Goes Past Forty\npktpwd=secretpwd12\n"
      "mgrpwd=mgr\nlevel=20\npacker=zip\ngroup=ABC\narcmailstatus=hc\nmsgmailstatus=d\n"
      "Passive=0\nSendErrMsg=0\nCapability=2+\nMaxPktSize=5000\nMaxZipSize=10000\n"
      "flow=7\nflowkb=8\nStatDate=01.03.24\n"
      "[2:240/6]\nFLAGS=6\nnotify=yes\nCheckPktPWD=0\narcmailstatus=N\nmsgmailstatus=X\n"
      "Capability=2\n"
      "MaxPktSize=0\nMaxZipSize=70000\n"
      "[240/7]\nCapability=3\n");
  TLinkRec a, b, c;
  // Each section is named by its address text, and the address is parsed from that name. The bare
  // "240/7" gives zone 0.
  a.ReadIniSection(*ini, "2:240/5.3");
  b.ReadIniSection(*ini, "2:240/6");
  c.ReadIniSection(*ini, "240/7");

  EXPECT_EQ(a.Addr, (TNetAddr{2, 240, 5, 3}));
  // Values that are too long are cut to the room of their field: 40 for the sysop, 9 for the
  // packet password. Passwords are also upper-cased, so "secretpwd12" becomes "SECRETPWD".
  EXPECT_EQ(a.Sysop.size(), 40u);
  EXPECT_EQ(a.PktPwd, "SECRETPWD");
  EXPECT_EQ(a.MgrPwd, "MGR");
  EXPECT_EQ(a.Level, 20);
  EXPECT_EQ(a.Packer, 'Z');  // the letter, whatever case it was written in
  EXPECT_EQ(a.Groups, "ABC");
  // Arc mail status fills the low four bits and message status the high four: "hc" gives hold and
  // crash below, and "d" gives direct above.
  EXPECT_EQ(a.MailStatus, (msDirect << 4) | msHold | msCrash);
  // Any value is on, "0" too: Passive=0 makes a passive link.
  EXPECT_EQ(a.Flags, lfSendErrMsg);
  EXPECT_FALSE(a.HasFlag(lfActive));
  // "2+" is read as capability 3. The section for 240/7 shows that a written "3" gives 0.
  EXPECT_EQ(a.Capability, 3);
  // The test expects a size of 5000 to come back as 100000 and 10000 as 64000, while 0 and 70000
  // are kept as written.
  EXPECT_EQ(a.MaxPktSize, 100000);
  EXPECT_EQ(a.MaxZipSize, 64000);
  EXPECT_EQ(a.Flow, 7);
  EXPECT_EQ(a.FlowKB, 8);
  EXPECT_EQ(a.StatDate, DMYtoDate(1, 3, 2024));
  // Keys that are absent leave their fields at zero, and reading does not mark the record as
  // modified.
  EXPECT_EQ(a.LastInDate, 0);
  EXPECT_EQ(a.Modified, 0);

  // The whole word of older files, changed by the single keys after it: any
  // value is on, "0" too.
  EXPECT_EQ(b.Flags, lfCheckPktPwd | lfSendErrMsg | lfNotify);
  EXPECT_EQ(b.MailStatus, 0);
  EXPECT_EQ(b.Capability, 2);
  EXPECT_EQ(b.MaxPktSize, 0);
  EXPECT_EQ(b.MaxZipSize, 70000);
  // Without a packer key, the packer is a blank.
  EXPECT_EQ(b.Packer, ' ');

  EXPECT_EQ(c.Addr, (TNetAddr{0, 240, 7, 0}));
  EXPECT_EQ(c.Capability, 0);
  // With no flag keys at all, the link starts active.
  EXPECT_TRUE(c.HasFlag(lfActive));
}

TEST_F(LinkTest, SectionIsWrittenInItsKeyOrder) {
  auto link = FullLink();
  // A MailStatus of 5 in the low bits with 0 above is written as "HC" and "N".
  link->MailStatus = 0x05;
  link->Flags = lfCheckPktPwd | lfReadOnly | lfChangePwdOk;
  // The sent bytes are added to FlowKB in whole kilobytes when the section is written: 34 +
  // 5000/1024 = 34 + 4 = 38. After that BytesSent is cleared.
  link->BytesSent = 5000;
  auto ini = TIniData::InitEmpty(Path("out.ini"));
  link->Modified = 1;
  link->WriteIniSection(*ini);
  // Destroying the ini object is what puts the text on disk for ReadFile below.
  ini.reset();
  std::string text = testutil::ReadFile(Path("out.ini"));
  const std::string section =
      "[2:240/7.3]\nsysop=Hans Muster\ncomment=a comment\nuseaka=2:240/1\npktpwd=SECRET\n"
      "mgrpwd=AREAS\nlevel=300\npacker=Z\ngroup=AB\narcmailstatus=HC\nmsgmailstatus=N\n"
      "Passive=1\nCheckPktPWD=1\nChangePwdOk=1\nReadOnly=1\nCapability=2+\nMaxPktSize=200000\n"
      "MaxZipSize=70000\nflow=12\nflowkb=38\nStatDate=01.03.24\nLastInDate=02.04.24\n";
  EXPECT_NE(text.find(section), std::string::npos) << text;
  EXPECT_EQ(link->BytesSent, 0u);
  EXPECT_EQ(link->Modified, 0);
}

TEST_F(LinkTest, WrittenSectionReadsBackIntoTheSameRecord) {
  auto statuses = {0x00, 0x41, 0x26, 0x77};
  // Each status and flag pattern must survive a write and read back byte for byte, through the
  // encoded record.
  for (int status : statuses) {
    auto link = FullLink();
    link->MailStatus = static_cast<uint8_t>(status);
    // The last case sets many flag bits at once, so that a key that is written but not read (or
    // the reverse) would show up.
    link->Flags = status == 0x77 ? 0x7ffe : lfActive | lfFillArcMail;
    auto ini = TIniData::InitEmpty(Path("rt.ini"));
    link->WriteIniSection(*ini);
    TLinkRec back;
    // The section is looked up under the same address text that WriteIniSection uses as its name.
    back.ReadIniSection(*ini, AddrToAddrStr(link->Addr));
    EXPECT_EQ(back.Encode(), link->Encode()) << status;
    ini->Modified = false;
  }
}

// Looks at the list file before every step that changes the disk: it must
// always be there, whole (the old or the new contents). With Refuse set, the
// new file is never renamed into place.
class ListFileWatchingEnv : public platform::EnvWrapper {
 public:
  // Name is the watched file and Whole holds every content it may have at a step. The constructor
  // installs this env as the one DOS calls go through, so it must live only in a scope around the
  // call being watched.
  ListFileWatchingEnv(std::string Name, std::vector<std::string> Whole, bool Refuse)
      : EnvWrapper(platform::Env::Default()),
        name_(std::move(Name)),
        whole_(std::move(Whole)),
        refuse_(Refuse) {
    previous_ = SetDosEnv(this);
  }
  // Restores the env that was in force before, so later tests run on the plain file system again.
  ~ListFileWatchingEnv() override { SetDosEnv(previous_); }

  platform::DosError OpenFile(std::string_view name, const platform::OpenOptions& options,
                              std::unique_ptr<platform::File>* result) override {
    // Reads change nothing on disk, so only openings for writing count as a step.
    if (options.access != platform::Access::kRead) Look("open " + std::string(name));
    return target()->OpenFile(name, options, result);
  }
  platform::DosError RemoveFile(std::string_view name) override {
    Look("remove " + std::string(name));
    return target()->RemoveFile(name);
  }
  platform::DosError RenameFile(std::string_view from, std::string_view to, bool replace) override {
    Look("rename " + std::string(from));
    // The rename still counts as a step. Only a rename onto the watched name is refused, so the
    // backup can be made but the new file never takes its place.
    if (refuse_ && to == name_) return platform::kDosAccessDenied;
    return target()->RenameFile(from, to, replace);
  }

  std::vector<std::string> missing;
  int steps = 0;

 private:
  // Every step is counted in steps. The step is noted in missing when the file cannot be read or
  // holds something other than one of the whole contents, for example a half-written file.
  void Look(const std::string& Step) {
    ++steps;
    std::string now;
    if (platform::ReadFileToString(target(), name_, &now) != platform::kDosOk ||
        std::find(whole_.begin(), whole_.end(), now) == whole_.end())
      missing.push_back(Step);
  }

  std::string name_;
  std::vector<std::string> whole_;
  bool refuse_;
  platform::Env* previous_;
};

TEST_F(LinkTest, ListFileIsNeverMissingWhileItIsRewritten) {
  const std::string old = "[2:240/1]\nsysop=Old\n";
  Add(FullLink());
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse);
    // Each round starts from the old file and no backup, so the checks below see what this round's
    // save did.
    testutil::WriteFile(Path("plxlink.ini"), old);
    std::filesystem::remove(Path("plxlink.bak"));
    // The contents the writer makes, to recognise them in the middle of a save.
    TLinkList copy(10, 10);
    copy.Insert(FullLink().release());
    // A second list with the same link writes its text elsewhere. This gives the exact new
    // contents that the watcher must accept as whole.
    ASSERT_TRUE(copy.WriteIni(Path("expected.ini")));
    copy.FreeAll();
    std::string made = testutil::ReadFile(Path("expected.ini"));
    bool ok = false;
    {
      ListFileWatchingEnv env(Path("plxlink.ini"), {old, made}, refuse);
      ok = list.WriteIni(Path("plxlink.ini"));
      EXPECT_GT(env.steps, 0);
      EXPECT_EQ(env.missing, std::vector<std::string>{});
    }
    // When the rename is refused, the save reports failure and the old text stays. The backup is
    // made in both rounds and is readable only by its owner.
    EXPECT_EQ(ok, !refuse);
    EXPECT_EQ(testutil::ReadFile(Path("plxlink.ini")), refuse ? old : made);
    EXPECT_EQ(testutil::ReadFile(Path("plxlink.bak")), old);
    struct stat st {};
    ASSERT_EQ(stat(Path("plxlink.bak").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST_F(LinkTest, SecondSectionOfAnAddressIsReportedAndDropped) {
  testutil::WriteFile(Path("plxlink.ini"),
                      "[2:240/100]\nsysop=First\n[1:100/5]\nsysop=Other\n"
                      "[2:240/100.0]\nsysop=Second\n");
  // 2:240/100.0 is the same address as 2:240/100, so the third section is a duplicate. The first
  // definition wins and keeps its place in the list.
  TLinkList links(Path("plxlink.ini"));
  EXPECT_EQ(Addresses(links), (std::vector<std::string>{"2:240/100", "1:100/5"}));
  EXPECT_EQ(links.LinkAt(0)->Sysop, "First");
  EXPECT_TRUE(sink.Has("Error: link defined more than once: 2:240/100"));
  // Dropping a duplicate while loading does not mark the list as modified.
  EXPECT_FALSE(links.IsModified());
  links.FreeAll();
}

TEST_F(LinkTest, IniWriterKeepsTheOldFileAsBakAndProtectsThePasswords) {
  testutil::WriteFile(Path("plxlink.ini"), "old contents\n");
  Add(FullLink());
  ASSERT_TRUE(list.WriteIni(Path("plxlink.ini")));
  EXPECT_EQ(testutil::ReadFile(Path("plxlink.bak")), "old contents\n");
  struct stat st {};
  ASSERT_EQ(stat(Path("plxlink.ini").c_str(), &st), 0);
  // The new file is readable and writable only by its owner, since it holds passwords.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(list.IsModified());
  // The text "Writing " has its blank; none is added.
  EXPECT_EQ(LangText(1002), "Writing ");
  // The report is the language text joined directly to "PLLINK.INI" and the path.
  EXPECT_TRUE(sink.Has("Writing PLLINK.INI " + Path("plxlink.ini")));

  TLinkList back(Path("plxlink.ini"));
  ASSERT_EQ(back.Count(), 1);
  // Reading the file back gives the same record byte for byte.
  EXPECT_EQ(back.LinkAt(0)->Encode(), list.LinkAt(0)->Encode());
  back.FreeAll();
}

TEST_F(LinkTest, IniThatCannotBeWrittenLeavesTheOldFileInPlace) {
  const std::string old = "[2:240/100]\nsysop=Kept\n";
  testutil::WriteFile(Path("plxlink.ini"), old);
  Add(FullLink());
  {
    // The env refuses creating a new file with disk full for as long as this scope lasts, so the
    // old file must be left as it was.
    RefusingEnv full(NewFile, platform::kDosDiskFull);
    EXPECT_FALSE(list.WriteIni(Path("plxlink.ini")));
  }
  EXPECT_EQ(testutil::ReadFile(Path("plxlink.ini")), old);
}

TEST_F(LinkTest, EmptyListIsWrittenAsAFileWithoutSections) {
  testutil::WriteFile(Path("plxlink.ini"), "[2:240/100]\nsysop=Gone\n");
  // Even with no links, a file is written in place of the old one, and it loads as an empty list.
  ASSERT_TRUE(list.WriteIni(Path("plxlink.ini")));
  ASSERT_TRUE(std::filesystem::exists(Path("plxlink.ini")));
  TLinkList back(Path("plxlink.ini"));
  EXPECT_EQ(back.Count(), 0);
}

// ---- plxlink.plx ----

TEST_F(LinkTest, CompiledFileHoldsFrameRecordsFrameAndReadsBack) {
  Add(FullLink());
  Add(NewLink(kB, "Eva Punkt", 5));
  list.LinkAt(0)->BytesSent = 2048;
  ASSERT_TRUE(list.WritePlx(Path("plxlink.plx")));
  // Writing adds the 2048 sent bytes to FlowKB as 2 KB: 34 + 2 = 36.
  EXPECT_EQ(list.LinkAt(0)->FlowKB, 36);  // the sent bytes are counted in
  EXPECT_TRUE(sink.Has("Writing plxlink.plx"));

  std::string data = testutil::ReadFile(Path("plxlink.plx"));
  // The frame is 14 bytes. It holds a 10-letter signature, a data level byte at offset 10 and a
  // 16-bit record count at offset 12. The same frame comes before and after the records.
  const std::string frame("PLXLINKCFG\x0e\x00\x02\x00", 14);
  // Two 174-byte records sit between the two frames, followed by the source stamp and the seal.
  ASSERT_EQ(data.size(), 14 + 2 * 174 + 14u + SourceStampSize + CompiledSealSize);
  EXPECT_EQ(data.substr(0, 14), frame);
  EXPECT_EQ(data.substr(14, 174), list.LinkAt(0)->Encode());
  EXPECT_EQ(data.substr(14 + 2 * 174, 14), frame);
  // Last, the stamp of the list file it was made from (here: none).
  EXPECT_EQ(data.substr(data.size() - SourceStampSize - CompiledSealSize, SourceStampSize),
            EncodeSourceStamp(StampOf(Path("plxlink.ini"))));
  struct stat st {};
  ASSERT_EQ(stat(Path("plxlink.plx").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  TLinkList back(1, 1);
  ASSERT_TRUE(back.LoadPlx(Path("plxlink.plx")));
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.LinkAt(0)->Encode(), list.LinkAt(0)->Encode());
  EXPECT_EQ(back.LinkAt(1)->Encode(), list.LinkAt(1)->Encode());
  // Loading a compiled file does not mark the list as modified.
  EXPECT_FALSE(back.IsModified());
  back.FreeAll();
}

TEST_F(LinkTest, DamagedCompiledFilesFailWithTheirReport) {
  Add(NewLink(kA, "One"));
  Add(NewLink(kB, "Two"));
  ASSERT_TRUE(list.WritePlx(Path("good.plx")));
  const std::string good = testutil::ReadFile(Path("good.plx"));
  auto withCount = [&](uint16_t n) {
    std::string d = good;
    // The count is a 16-bit number at offset 12 of the leading frame.
    coding::EncodeFixed16(d.data() + 12, n);
    return d;
  };
  std::string badLength = good;
  // Offset 57 within the first record is the packet password's length byte. A value of 200 cannot
  // fit its 9-character room.
  badLength[14 + 57] = static_cast<char>(200);  // password length past its field
  std::string level13 = good;
  level13[10] = 13;
  // The records end here. The trailing frame starts at this offset, and its count lies at records
  // + 12.
  const size_t records = 14 + 2 * 174;

  struct Case {
    const char* name;
    std::string data;
    const char* report;  // nullptr: none
    // kept shows how far loading got: errors found in the trailer or the count leave the records
    // already read (2), while a bad record or header leaves none.
    int32_t kept;        // records left in the list
  };
  const Case cases[] = {
      {"trailer cut off", good.substr(0, records), "/bad.plx is damaged", 2},
      {"trailer count differs",
       good.substr(0, records + 12) + std::string("\x05\x00", 2) + good.substr(records + 14),
       "/bad.plx is damaged", 2},
      {"count beyond the records", withCount(3),
       "The number of links read differs from the number configured", 2},
      {"huge count", withCount(65535),
       "The number of links read differs from the number configured", 2},
      {"length byte past its field", badLength,
       "The number of links read differs from the number configured", 0},
      {"other data level", level13, "/bad.plx: the link data are of another version", 0},
      {"foreign signature", "PLXAREACFG" + good.substr(10), nullptr, 0},
      {"header cut", good.substr(0, 9), nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::WriteFile(Path("bad.plx"), c.data);
    sink.reports.clear();
    TLinkList back(1, 1);
    EXPECT_FALSE(back.LoadPlx(Path("bad.plx")));
    EXPECT_EQ(back.Count(), c.kept);
    if (c.report) {
      EXPECT_TRUE(sink.HasContaining(c.report));
    } else {
      // An empty report list only shows that nothing was reported if the sink is really installed.
      EXPECT_TRUE(sink.Installed());
      EXPECT_TRUE(sink.reports.empty());
    }
    back.FreeAll();
  }
}

TEST_F(LinkTest, MissingCompiledFileIsReported) {
  TLinkList back(1, 1);
  EXPECT_FALSE(back.LoadPlx(Path("none.plx")));
  // The report is the path followed by language text 10.
  EXPECT_TRUE(sink.Has(Path("none.plx") + " " + LangText(10)));
}

TEST_F(LinkTest, FailedCompiledWriteKeepsTheOldFile) {
  Add(NewLink(kA, "One"));
  list.LinkAt(0)->Modified = 1;
  // A directory in the way of the new file's name cannot be replaced by it.
  ASSERT_EQ(mkdir(Path("plxlink.plx").c_str(), 0755), 0);
  EXPECT_FALSE(list.WritePlx(Path("plxlink.plx")));
  EXPECT_TRUE(sink.HasContaining("Error: cannot write " + Path("plxlink.plx") + ": "));
  // The list stays modified after the failed write, so its changes are not taken as saved.
  EXPECT_TRUE(list.IsModified());
}

// ---- the record's operations ----

TEST_F(LinkTest, InGroup) {
  struct Case {
    std::string groups, letters;
    bool expected;
  };
  const Case cases[] = {
      {"*", "A", true},   {"", "A", false},  {"", "*", true},   {"AB", "xB", true},
      {"AB", "a", false}, {"AB", "", false}, {"B*", "Q", true},
  };
  for (const Case& c : cases) {
    TLinkRec link;
    link.Groups = c.groups;
    EXPECT_EQ(link.InGroup(c.letters), c.expected) << c.groups << " / " << c.letters;
  }
}

TEST_F(LinkTest, StatusNibblesBecomeMessageAttributes) {
  TLinkRec link;
  // 0x15 keeps only its low nibble 5 in the arc status, and msDirect goes into the high nibble:
  // 0x20 | 0x05 = 0x25. Setting a status also marks the link as modified.
  link.SetArcMailStatus(0x15);  // only the low four bits count
  link.SetMsgMailStatus(msDirect);
  EXPECT_EQ(link.MailStatus, 0x25);
  EXPECT_EQ(link.Modified, 1);

  TMemMsg msg;
  msg.Attr = maDirect | maPrivate;
  // The status bits replace the message's routing attributes, so maDirect is dropped, while
  // maPrivate, which is not a routing bit, stays. The status is also returned.
  EXPECT_EQ(link.ArcMailAttr(&msg), msHold | msCrash);
  EXPECT_EQ(msg.Attr, maHold | maCrash | maPrivate);
  EXPECT_EQ(link.MsgMailAttr(&msg), msDirect);
  EXPECT_EQ(msg.Attr, maDirect | maPrivate);
  // Without a message, only the status is returned.
  EXPECT_EQ(link.ArcMailAttr(nullptr), msHold | msCrash);
}

// The kept password is compared letter for letter with what it is given (the
// toss gives the packet's password read in capitals).
TEST_F(LinkTest, PacketPasswordMatchesExactly) {
  TLinkRec link;
  link.PktPwd = "SECRET";
  EXPECT_TRUE(link.PktPwdMatches("SECRET"));
  EXPECT_FALSE(link.PktPwdMatches("secret"));
  EXPECT_FALSE(link.PktPwdMatches("SeCrEt"));
  EXPECT_FALSE(link.PktPwdMatches("SECRE"));
  EXPECT_FALSE(link.PktPwdMatches(""));
  // The header's field, padded with NULs.
  EXPECT_TRUE(link.PktPwdMatches(std::string_view("SECRET\0\0", 8)));
  EXPECT_FALSE(link.PktPwdMatches(std::string_view("secret\0\0", 8)));

  // A packet carries 8 characters of a 9-character password.
  link.PktPwd = "SECRETPWD";
  // Only the first 8 characters can be compared, so both the full and the cut password match. A
  // wrong eighth character or a missing one fails.
  EXPECT_TRUE(link.PktPwdMatches("SECRETPW"));
  EXPECT_TRUE(link.PktPwdMatches("SECRETPWD"));
  EXPECT_FALSE(link.PktPwdMatches("secretpw"));
  EXPECT_FALSE(link.PktPwdMatches("SECRETP"));
  EXPECT_FALSE(link.PktPwdMatches("SECRETPX"));
}

// ---- the list ----

TEST_F(LinkTest, InsertKeepsEachObjectOnceButEqualKeys) {
  auto a = NewLink(kA);
  TLinkRec* p = a.get();
  list.Insert(a.release());
  list.Modified = 0;
  // Inserting the same object again changes nothing and does not mark the list as modified.
  list.Insert(p);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Modified, 0);
  Add(NewLink(kA));  // another object of the same address
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Modified, 1);
  // With two records of one address, FindByAddr returns the one inserted first.
  EXPECT_EQ(list.FindByAddr(kA), p);
  EXPECT_EQ(list.FindByAddr(TNetAddr{2, 240, 100, 1}), nullptr);
}

TEST_F(LinkTest, SortModes) {
  Add(NewLink(kC, "Zora Alpha", 20));
  Add(NewLink(kA, "Anna Zett", 100));
  Add(NewLink(kB, "Bert", 5));
  Add(NewLink({2, 240, 99, 0}, "Carl Mittel", 20));
  // The sysop order follows the last word of each name: Alpha, Bert, Mittel, Zett. Level sorts
  // from high to low.
  ExpectSortModes(list,
                  {
                      {lsSysop, {"Zora Alpha", "Bert", "Carl Mittel", "Anna Zett"}},
                      {lsAddress, {"Zora Alpha", "Carl Mittel", "Anna Zett", "Bert"}},
                      // Equal levels keep the order they had.
                      {lsLevel, {"Anna Zett", "Zora Alpha", "Carl Mittel", "Bert"}},
                      {lsFullName, {"Anna Zett", "Bert", "Carl Mittel", "Zora Alpha"}},
                  },
                  [](void* Item) { return static_cast<TLinkRec*>(Item)->Sysop; });
  // A new link goes to its place in the present order.
  list.ReSort(lsLevel);
  Add(NewLink({3, 1, 1, 0}, "New", 50));
  // At level 50, the new link falls between 100 and the 20s, so it takes index 1.
  EXPECT_EQ(list.LinkAt(1)->Sysop, "New");
}

TEST_F(LinkTest, CapabilityAndLastInOnlyMoveUp) {
  Add(NewLink(kA));
  list.Modified = 0;
  TLinkRec* link = list.LinkAt(0);
  // Raising sets the value and marks only that link as modified. The list's own Modified stays 0.
  list.RaiseCapability(kA, 3);
  EXPECT_EQ(link->Capability, 3);
  EXPECT_EQ(link->Modified, 1);
  link->Modified = 0;
  list.RaiseCapability(kA, 2);
  list.UpdateLastIn(kA, 100);
  EXPECT_EQ(link->Capability, 3);
  EXPECT_EQ(link->LastInDate, 100);
  link->Modified = 0;
  // A lower capability or an earlier date leaves the link unchanged and unmodified, and an unknown
  // address is ignored. So the list reports no change.
  list.UpdateLastIn(kA, 50);
  list.RaiseCapability(kB, 3);  // no such link
  EXPECT_EQ(link->LastInDate, 100);
  EXPECT_FALSE(list.IsModified());
}

}  // namespace
