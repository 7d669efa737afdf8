// The export loop, the backup and the restore, on a small exporter of its own:
// a file of 8-byte records, a 6-byte tag followed by 2 bytes the export
// never touches (the BBS's own settings of that board).
#include <gtest/gtest.h>

#include "cfgprog/bbs_exports/area_exporter.h"
#include "tests/cfgprog/bbs_exports/exporttest.h"
#include "tests/common/suffix_file_env.h"

namespace {

using exporttest::FailingRename;
using exporttest::Node;

constexpr size_t kRec = 8;

// Builds one 8-byte record: the tag, cut or zero-padded to 6 bytes, then the first 2 bytes of Own.
// Rec("A", "a1") is A, five zeros, then a1.
std::string Rec(const std::string& Tag, const std::string& Own = std::string(2, '\0')) {
  std::string r = Tag;
  r.resize(6, '\0');
  return r + std::string(Own.data(), 2);
}
// ClearRecord writes this: dashes, so a blanked place stands apart from a zero-filled gap.
const std::string kBlank(kRec, '-');

class TagExporter : public TAreaExporter {
 public:
  // FailWrite is the number of the WriteRecord call that fails. 0 fails none, because the count
  // starts at 1.
  TagExporter(const std::string& Dir, int FailWrite = 0)
      : TAreaExporter("", Dir + "tags.dat", {}), failWrite_(FailWrite) {
    uint16_t err = 0;
    // Each file opens only while Status is still exOk. A failure in the base constructor therefore
    // leaves tags.idx unmade, which the last test checks.
    if (Status == exOk) file_ = OpenBbsFile(TargetFile, TBbsFile::Mode::kOpenAlways, &err);
    if (Status == exOk && !file_) Status = exFileError;
    if (Status == exOk) index_ = OpenBbsFile(Dir + "tags.idx", TBbsFile::Mode::kOpenAlways, &err);
    if (Status == exOk && !index_) Status = exFileError;
  }
  // Finishing on destruction lets the tests check the files once the exporter's block closes.
  ~TagExporter() override { Finish(); }

  bool UserOnline() override { return false; }
  bool IsAreaRecord(TAreaRec* Area) override {
    // c_str() stops at the first zero, so the stored tag's padding is dropped, and FIDO with two
    // zeros compares equal to FIDO.
    return std::string(buf_.c_str()) == Area->Tag.substr(0, 6);
  }
  // A failed read leaves the buffer as it was, as some BBS readers do.
  bool ReadRecord(int32_t N) override {
    std::string r;
    if (!file_->Read((N - 1) * kRec, kRec, r)) return false;
    buf_ = r;
    return true;
  }
  bool WriteRecord(int32_t N) override {
    // Every call is counted, the failing one too: with FailWrite 2 the first write succeeds and
    // the second returns false.
    if (Status != exOk || ++writes_ == failWrite_) return false;
    file_->Write((N - 1) * kRec, buf_);
    return true;
  }
  void ClearRecord(int32_t N) override { file_->Write((N - 1) * kRec, kBlank); }
  // The buffer is zeroed, so a new record carries no own bytes from the area handled before it.
  void NewRecord() override { buf_.assign(kRec, '\0'); }
  // A second file the export changes: the number of records.
  void SaveState() override { index_->Write(0, std::to_string(file_->Size() / kRec)); }
  void ConvertName(TAreaRec* Area) override {
    std::string tag = Area->Tag.substr(0, 6);
    tag.resize(6, '\0');
    // Only the 6 tag bytes change; the 2 own bytes already read into the buffer stay.
    buf_.replace(0, 6, tag);
  }

 private:
  TBbsFile* file_ = nullptr;
  TBbsFile* index_ = nullptr;
  std::string buf_ = std::string(kRec, '\0');
  int failWrite_;
  int writes_ = 0;
};

// One area, FIDO at number nr, exported into a tags.dat that holds before.
struct LoopCase {
  const char* name;
  std::string before;  // records of tags.dat
  uint16_t nr;         // the area FIDO's number
  std::string after;
};

TEST(AreaExporter, PlacesEachAreaAtItsNumber) {
  // A moved record keeps its own bytes and overwrites what stood at its new number: in the third
  // case C's c1 is lost and FIDO keeps f1.
  const std::vector<LoopCase> cases = {
      {"appended with zero records between", Rec("A", "a1"), 3,
       Rec("A", "a1") + std::string(kRec, '\0') + Rec("FIDO")},
      {"updated in place, own bytes kept", Rec("A") + Rec("FIDO", "f1"), 2,
       Rec("A") + Rec("FIDO", "f1")},
      {"moved up from below, old place blanked", Rec("FIDO", "f1") + Rec("B") + Rec("C", "c1"), 3,
       kBlank + Rec("B") + Rec("FIDO", "f1")},
      {"no record at its number: a new one, no search", Rec("FIDO", "f1"), 2,
       Rec("FIDO", "f1") + Rec("FIDO")},
      {"moved down from above, old place blanked", Rec("A") + Rec("B") + Rec("FIDO", "f1"), 1,
       Rec("FIDO", "f1") + Rec("B") + kBlank},
      {"another area's record overwritten in place", Rec("A") + Rec("OTHER", "o1"), 2,
       Rec("A") + Rec("FIDO", "o1")},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    Node node;
    exporttest::Write(node.Bbs("tags.dat"), c.before);
    node.Add("FIDO", c.nr);
    {
      TagExporter ex(node.Bbs());
      ex.ExportAreas(node.cfg.get());
      EXPECT_EQ(ex.Status, exOk);
    }
    EXPECT_EQ(exporttest::Read(node.Bbs("tags.dat")), c.after);
    // The backup holds the file as it was before the export.
    EXPECT_EQ(exporttest::Read(node.Bbs("tags.bak")), c.before);
  }
}

TEST(AreaExporter, FreshRecordTakesNothingFromThePreviousArea) {
  Node node;
  exporttest::Write(node.Bbs("tags.dat"), Rec("A", "a1"));
  node.Add("A", 1);
  node.Add("B", 2);
  { TagExporter(node.Bbs()).ExportAreas(node.cfg.get()); }
  EXPECT_EQ(exporttest::Read(node.Bbs("tags.dat")), Rec("A", "a1") + Rec("B"));
}

TEST(AreaExporter, FilterAndLogLines) {
  Node node;
  node.Add("NONUMBER", 0);
  node.Add("HUDSON201", 201, 'H');
  node.Add("HUDSON200", 200, 'H');
  node.Add("PRIVATE", 3)->SetFlag(afExcludeBBS, true);
  node.Add("FIDO", 7);
  node.Add(std::string(60, 'T'), 12345, 'S');
  node.sink.reports.clear();
  { TagExporter(node.Bbs()).ExportAreas(node.cfg.get()); }
  std::vector<std::string> lines;
  for (const std::string& t : node.sink.Texts())
    if (t.size() > 7 && t.substr(5, 2) == "  ") lines.push_back(t);
  EXPECT_EQ(lines, (std::vector<std::string>{"  200  H  HUDSON200", "    7  J  FIDO",
                                             "12345  S  " + std::string(60, 'T')}));
  std::string data = exporttest::Read(node.Bbs("tags.dat"));
  // The file runs up to the highest number exported: 12345 records of 8 bytes.
  ASSERT_EQ(data.size(), 12345 * kRec);
  EXPECT_EQ(data.substr(2 * kRec, kRec), std::string(kRec, '\0')) << "PRIVATE at 3";
  EXPECT_EQ(data.substr(6 * kRec, kRec), Rec("FIDO"));
}

// A write that fails half-way leaves the BBS file as it was, says so, and
// writes nothing after it.
TEST(AreaExporter, FailedWriteLeavesTheFileWhole) {
  Node node;
  const std::string before = Rec("A", "a1") + Rec("B", "b1");
  exporttest::Write(node.Bbs("tags.dat"), before);
  node.Add("A", 1);
  node.Add("C", 2);
  node.Add("D", 4);
  node.sink.reports.clear();
  {
    // The second write, C at 2, fails after A's has succeeded. The file must still read as before,
    // and no .new file may remain.
    TagExporter ex(node.Bbs(), 2);
    ex.ExportAreas(node.cfg.get());
    EXPECT_EQ(ex.Status, exWriteError);
  }
  EXPECT_EQ(exporttest::Read(node.Bbs("tags.dat")), before);
  EXPECT_TRUE(node.sink.Has("putting the backup back: " + node.Bbs("tags.dat")));
  EXPECT_FALSE(std::filesystem::exists(node.Bbs("tags.dat.new")));
}

// Renaming one file into place fails after another was: the one already in
// place gets its old contents back, byte for byte.

TEST(AreaExporter, FailedCommitRestoresEveryFile) {
  Node node;
  const std::string before = Rec("A", "a1");
  exporttest::Write(node.Bbs("tags.dat"), before);
  exporttest::Write(node.Bbs("tags.idx"), "1");
  node.Add("B", 2);
  node.sink.reports.clear();
  {
    // Renames to names ending in tags.idx fail, so tags.idx cannot be put in place. Both files
    // must then hold their old bytes, each with its own put-back report.
    FailingRename env("tags.idx");
    TagExporter ex(node.Bbs());
    ex.ExportAreas(node.cfg.get());
    ex.Finish();
    EXPECT_EQ(ex.Status, exWriteError);
  }
  EXPECT_EQ(exporttest::Read(node.Bbs("tags.dat")), before);
  EXPECT_EQ(exporttest::Read(node.Bbs("tags.idx")), "1");
  EXPECT_TRUE(node.sink.HasError(node.Bbs("tags.idx") + " could not be written"));
  EXPECT_TRUE(node.sink.Has("putting the backup back: " + node.Bbs("tags.dat")));
  EXPECT_TRUE(node.sink.Has("putting the backup back: " + node.Bbs("tags.idx")));
  EXPECT_FALSE(node.sink.HasError("could not be put back"));
}

// Without the failure both files are written.
TEST(AreaExporter, CommitWritesEveryChangedFile) {
  Node node;
  node.Add("B", 2);
  { TagExporter(node.Bbs()).ExportAreas(node.cfg.get()); }
  // Record 1 is a zero gap, and SaveState writes the count 2 into tags.idx.
  EXPECT_EQ(exporttest::Read(node.Bbs("tags.dat")), std::string(kRec, '\0') + Rec("B"));
  EXPECT_EQ(exporttest::Read(node.Bbs("tags.idx")), "2");
}

// The backup cannot be written: nothing is exported.
TEST(AreaExporter, FailedBackupStopsTheExport) {
  Node node;
  const std::string before = Rec("A", "a1");
  exporttest::Write(node.Bbs("tags.dat"), before);
  // A folder under the backup's name makes the copy fail. ExportAreas is still called and must
  // change nothing.
  std::filesystem::create_directory(node.Bbs("tags.bak"));  // in the way of the copy
  node.Add("B", 1);
  {
    TagExporter ex(node.Bbs());
    EXPECT_EQ(ex.Status, exBackupError);
    ex.ExportAreas(node.cfg.get());
  }
  EXPECT_EQ(exporttest::Read(node.Bbs("tags.dat")), before);
  EXPECT_FALSE(std::filesystem::exists(node.Bbs("tags.idx")));
}

}  // namespace
