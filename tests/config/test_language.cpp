// Language texts: the source syntax, the compiled file, loading, the
// installed-program rule, and the shipped English and German sources.
#include "config/language.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "platform/coding.h"
#include "support/file_helpers.h"
#include "tests/config/cfgtest.h"
#include "utils/crc32.h"

namespace {

using cfgtest::ConfigDir;
using cfgtest::ReportSink;

// The frame opens and closes every compiled file and is 14 bytes long. The tests below change byte
// 10 to get the level the loader checks (14 expected, per the reports), and change byte 12 to make
// the stored count exceed 4000.
const std::string Frame = std::string("PELLIXLANG\x0e\x00\xa0\x0f", 14);

// A live configuration object whose program directory is a scratch folder.
class LangTest : public ::testing::Test {
 protected:
  // The order matters. The main INI must exist before TCfgBase reads it, and ProgDir is set before
  // any language call because the source and compiled names are built from it. Clearing the texts
  // drops any table an earlier test loaded, so each test starts from a fresh load.
  void SetUp() override {
    dir.WriteMainIni();
    cfg = std::make_unique<TCfgBase>(cmConfigProgram);
    // Language calls go through the active configuration, so the object just made must have become
    // it.
    ASSERT_EQ(ActiveCfg, cfg.get());
    cfg->ProgDir = prog.path() + "/";
    ClearLangTexts();
    sink.reports.clear();
  }
  void TearDown() override { cfg.reset(); }

  // Builds a path inside the scratch program folder, the one ProgDir names.
  std::string Prog(const std::string& name) const { return prog / name; }
  // The table of the shipped source Name, compiled.
  TLangTable CompiledShipped(const char* name) const {
    WriteSource(testutil::ReadFile(std::string(PELLIX_SOURCE_DIR) + "/config/lang/" + name));
    CompileLangFile(LangSourceName());
    return LangTable;
  }
  // The fixed source name in the program folder, where LangSourceName points while that folder is
  // writable.
  void WriteSource(const std::string& text) const {
    ASSERT_TRUE(testutil::WriteFile(Prog("plxlng.cfg"), text));
  }
  void WriteCompiled(const std::string& bytes) const {
    ASSERT_TRUE(testutil::WriteFile(Prog("plxlng.plx"), bytes));
  }
  // Counts reports whose text matches exactly, so a report repeated within one run can be told
  // from one per run.
  int CountReports(std::string_view text) const {
    int n = 0;
    for (const auto& r : sink.reports) n += r.Text == text;
    return n;
  }
  // An entry without a value is a number the source never defined.
  static int DefinedCount() {
    int n = 0;
    for (const auto& e : LangTable) n += e.has_value();
    return n;
  }

  ConfigDir dir;
  testutil::TempDir prog;
  ReportSink sink;
  std::unique_ptr<TCfgBase> cfg;
};

// ---- source syntax ----

TEST_F(LangTest, SourceLineDefinesText) {
  // 300 characters, longer than a piece may be, so the cut at 255 shows.
  const std::string long_piece(300, 'x');
  struct Case {
    std::string line;
    std::optional<std::string> text12;  // nothing: the line defines no text
  };
  // A comma between quoted pieces becomes CRLF, and each extra comma adds another. Pieces side by
  // side join, and unquoted text after the first quote is dropped. A line that is only an empty
  // piece, starts with ';', lacks '=' or has a non-numeric number defines nothing.
  const std::vector<Case> cases = {
      {"12=\"abc\"", "abc"},
      {"12=\"a\",\"b\"", "a\r\nb"},
      {"12=\"a\" , \"b\"", "a\r\nb"},
      {"12=\"a\",,\"b\"", "a\r\n\r\nb"},
      {"12=\"a\" \"b\"", "ab"},
      {"12=\"a\"x;y\"b\"", "ab"},
      {"12=,x\"a\"", "a"},         // before the first quote nothing counts
      {"12=\"a\",\"b", "a\r\nb"},  // an open piece runs to the end
      {"12=\"a=b; c\"", "a=b; c"},
      {" \t12 = \" a \"  \t", " a "},  // the line is trimmed, the piece is not
      {"12=\"" + long_piece + "\"", std::string(255, 'x')},
      {"12=abc", std::nullopt},
      {"12=\"\"", std::nullopt},
      {";12=\"abc\"", std::nullopt},
      {"12", std::nullopt},
      {"one=\"abc\"", std::nullopt},
  };
  for (const Case& c : cases) {
    // Each case replaces the whole source, so only text 12 can be set; DefinedCount of 1 shows no
    // other number was touched.
    WriteSource(c.line + "\n");
    CompileLangFile(Prog("plxlng.cfg"));
    // Text 12 sits at index 11.
    EXPECT_EQ(LangTable[11], c.text12) << c.line;
    EXPECT_EQ(DefinedCount(), c.text12 ? 1 : 0) << c.line;
  }
}

TEST_F(LangTest, NumbersOutsideTheTableAreSkipped) {
  // 0 and 4001 lie outside 1..4000, -5 is negative, and 12345678901 does not fit in 32 bits. None
  // of them may land in the table.
  WriteSource("0=\"zero\"\n4001=\"big\"\n-5=\"neg\"\n12345678901=\"cut\"\n");
  CompileLangFile(Prog("plxlng.cfg"));
  EXPECT_EQ(DefinedCount(), 0);
  // Lookups outside the table give an empty text.
  EXPECT_EQ(LangText(0), "");
  EXPECT_EQ(LangText(4001), "");
}

TEST_F(LangTest, LaterDefinitionWinsAndCrLfLinesRead) {
  // The ';' line and the empty line are skipped, and the later line for 1 replaces "first". The
  // last line needs no line end, and 4000 is the highest number kept.
  WriteSource("; texts\r\n1=\"first\"\r\n\r\n4000=\"last\"\r\n1=\"again\"\r\n7=\"no newline\"");
  CompileLangFile(Prog("plxlng.cfg"));
  EXPECT_EQ(LangText(1), "again");
  EXPECT_EQ(LangText(4000), "last");
  EXPECT_EQ(LangText(7), "no newline");
  EXPECT_EQ(DefinedCount(), 3);
}

// ---- compiled file ----

TEST_F(LangTest, CompiledFileLayout) {
  // Defined out of order, the texts are still stored by number.
  WriteSource("3=\"xyz\"\n1=\"a\"\n4000=\"end\"\n");
  CompileLangFile(Prog("plxlng.cfg"));
  // After the frame, each text 1..4000 follows in order as one length byte and its bytes. An
  // undefined number is a single zero byte; here text 2 is the zero between "a" and "xyz".
  std::string expected = Frame;
  expected += std::string(
      "\x01"
      "a"
      "\x00"
      "\x03"
      "xyz",
      7);
  // Texts 4 to 3999 are 3996 zero bytes, so text 4000 is the 4000th entry after the frame.
  expected += std::string(4000 - 4, '\0');
  expected +=
      "\x03"
      "end";
  expected += Frame;
  // Last, the seal: its mark and the CRC-32 of every byte before the CRC.
  expected += "PLXCHECK";
  // The CRC covers the frame, the table, the second frame and the mark. It starts from 0xFFFFFFFF
  // and is appended as a fixed 32-bit value.
  coding::PutFixed32(&expected, jcrc32(expected.data(), expected.size(), 0xFFFFFFFF));
  EXPECT_EQ(testutil::ReadFile(Prog("plxlng.plx")), expected);
}

TEST_F(LangTest, CompileThenLoadInALaterRun) {
  WriteSource("12=\"twelve\"\n4000=\"four thousand\"\n");
  CompileLangFile(Prog("plxlng.cfg"));
  // Straight after a compile the table is still in memory, and an undefined number yields its
  // "missing" marker.
  EXPECT_EQ(LangText(13), "plxlng[13] missing");
  EXPECT_EQ(LangText(4000), "four thousand");

  ClearLangTexts();  // what the next run's start sees
  EXPECT_EQ(LangText(12), "twelve");
  EXPECT_EQ(LangText(4000), "four thousand");
  EXPECT_EQ(LangText(13), "");  // stored with length 0: empty, not missing
  EXPECT_EQ(LangText(0), "");
  EXPECT_EQ(LangText(4001), "");
  // The load found the file the compile wrote.
  EXPECT_TRUE(sink.Lacks("No compiled language file"));
}

TEST_F(LangTest, LargeCompiledFileLoads) {
  // Every text is at the 255-byte maximum, with letters cycling A..Z, so the file reaches its
  // largest size.
  for (int i = 0; i < LangTextCount; ++i)
    LangTable[i] = std::string(255, static_cast<char>('A' + i % 26));
  ASSERT_TRUE(WriteLangFile(Prog("plxlng.plx")));
  // 4000 entries of 1+255 bytes sit between two 14-byte frames, then the 8-byte mark and 4-byte
  // CRC follow: 1,024,040 bytes in all.
  ASSERT_EQ(testutil::ReadFile(Prog("plxlng.plx")).size(), 14 + 4000u * 256 + 14 + 12);
  ClearLangTexts();
  EXPECT_EQ(LangText(1), std::string(255, 'A'));
  // Text 4000 has index 3999, and 3999 % 26 = 21, so its letter is 'V'.
  EXPECT_EQ(LangText(4000), std::string(255, static_cast<char>('A' + 3999 % 26)));
  EXPECT_TRUE(sink.Installed());
  EXPECT_TRUE(sink.reports.empty());
}

TEST_F(LangTest, DamagedCompiledFilesNeverOverrun) {
  // The frame, then 2 MiB of 0xff, so every length byte reads 255.
  std::string big = Frame + std::string(2 * 1024 * 1024, '\xff');
  struct Case {
    const char* what;
    std::string bytes;
    std::string text1, text2;
  };
  // In the second case text 1 is the 3 bytes "abc". Text 2 claims 5 bytes but only 2 remain, so it
  // comes back as missing rather than short. With the header only, no text is present.
  const std::vector<Case> cases = {
      // only the bytes that can hold texts are read
      {"garbage far beyond any language file", big, std::string(255, '\xff'),
       std::string(255, '\xff')},
      {"data ends inside text 2",
       Frame + "\x03"
               "abc"
               "\x05"
               "ab",
       "abc", "plxlng[2] missing"},
      {"header only", Frame, "plxlng[1] missing", "plxlng[2] missing"},
  };
  for (const Case& c : cases) {
    WriteCompiled(c.bytes);
    // Clearing makes each case load its own file.
    ClearLangTexts();
    EXPECT_EQ(LangText(1), c.text1) << c.what;
    EXPECT_EQ(LangText(2), c.text2) << c.what;
  }
}

TEST_F(LangTest, RefusedCompiledFiles) {
  // Level 13 where 14 is expected, as the second report shows.
  std::string level13 = Frame;
  level13[10] = 13;
  // Gives a stored count above 4000.
  std::string count4001 = Frame;
  count4001[12] = '\xa1';
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> reports;
  };
  // An empty file is an open error, and a wrong level reports both levels. Another signature, or a
  // file shorter than the frame, is not a Pellix language file. Every refusal leaves text 1 empty
  // and puts its first report at level -1.
  const std::vector<Case> cases = {
      {"empty", "", {"Open Error: Languagefile plxlng.plx"}},
      {"level 13",
       level13 + "\x01x",
       {"Wrong language file version", "Version found 13, version expected 14"}},
      {"other signature",
       "PLXAREACFG" + Frame.substr(10) + "\x01x",
       {"Wrong language file version", "   not a Pellix language file"}},
      {"shorter than its frame",
       "PELLIX",
       {"Wrong language file version", "   not a Pellix language file"}},
      {"more than 4000 texts", count4001 + "\x01x", {"Wrong language file version"}},
  };
  for (const Case& c : cases) {
    WriteCompiled(c.bytes);
    ClearLangTexts();
    // Cleared after the write, so only the load's reports are compared.
    sink.reports.clear();
    EXPECT_EQ(LangText(1), "") << c.what;
    std::vector<std::string> got;
    for (const auto& r : sink.reports) got.push_back(r.Text);
    EXPECT_EQ(got, c.reports) << c.what;
    EXPECT_TRUE(!sink.reports.empty() && sink.reports[0].Level == -1) << c.what;
  }
}

TEST_F(LangTest, MissingCompiledFileIsReportedOncePerRun) {
  // The report names the compiled file by its full path.
  const std::string report = "No compiled language file (" + Prog("plxlng.plx") + ")";
  EXPECT_EQ(LangText(1), "");
  EXPECT_EQ(LangText(2), "");
  // Two lookups in one run give one report.
  EXPECT_EQ(CountReports(report), 1);
  ClearLangTexts();
  EXPECT_EQ(LangText(1), "");
  // After ClearLangTexts, as at the start of a new run, it is reported again.
  EXPECT_EQ(CountReports(report), 2);
}

// ---- compile failures ----

TEST_F(LangTest, MissingSourceKeepsTheTable) {
  WriteSource("5=\"five\"\n");
  CompileLangFile(Prog("plxlng.cfg"));
  // The missing source is reported, and the table loaded before stays as it was.
  CompileLangFile(Prog("none.cfg"));
  EXPECT_TRUE(sink.Has("Language source " + Prog("none.cfg") + " not found"));
  EXPECT_EQ(LangText(5), "five");
}

// Reading plxlng.cfg fails with a read fault after the open.
class SourceReadFaultEnv : public platform::EnvWrapper {
 public:
  // Installs itself as the DOS environment for its lifetime and restores the one it replaced, so
  // it must be gone before code that should see real files runs.
  SourceReadFaultEnv() : EnvWrapper(platform::Env::Default()) { previous_ = SetDosEnv(this); }
  ~SourceReadFaultEnv() override { SetDosEnv(previous_); }

  platform::DosError OpenFile(std::string_view name, const platform::OpenOptions& options,
                              std::unique_ptr<platform::File>* result) override {
    // Only a successful open of plxlng.cfg is wrapped, so the compile gets past the open and fails
    // on its first read.
    platform::DosError rc = target()->OpenFile(name, options, result);
    if (rc == platform::kDosOk && JustFilename(name) == "plxlng.cfg")
      *result = std::make_unique<FaultyFile>(std::move(*result));
    return rc;
  }

 private:
  struct FaultyFile : platform::FileWrapper {
    using FileWrapper::FileWrapper;
    platform::DosError Read(void*, size_t, size_t*) override { return platform::kDosReadFault; }
  };
  platform::Env* previous_;
};

TEST_F(LangTest, ReadErrorKeepsTheOldCompiledFile) {
  WriteSource("5=\"old\"\n");
  CompileLangFile(Prog("plxlng.cfg"));
  WriteSource("5=\"new\"\n");
  {
    // The scope ends the read fault before LangText loads the compiled file.
    SourceReadFaultEnv fault;
    CompileLangFile(Prog("plxlng.cfg"));
  }
  EXPECT_TRUE(sink.Has("Error: cannot read " + Prog("plxlng.cfg") + ": " +
                       "Read fault (Input/output error)"));
  EXPECT_EQ(LangText(5), "old");  // the table was not loaded: the old file is
}

// ---- installed program ----

// Refuses every write below one directory, as an installed program's
// directory does.
class ReadOnlyDirEnv : public platform::EnvWrapper {
 public:
  // Below matches names under the directory plus '/', so a sibling whose name merely starts with
  // the same letters is not caught.
  explicit ReadOnlyDirEnv(std::string dir)
      : EnvWrapper(platform::Env::Default()), dir_(std::move(dir) + "/") {
    previous_ = SetDosEnv(this);
  }
  ~ReadOnlyDirEnv() override { SetDosEnv(previous_); }

  platform::DosError OpenFile(std::string_view name, const platform::OpenOptions& options,
                              std::unique_ptr<platform::File>* result) override {
    // Opens for reading still pass, so the source and a shipped compiled file stay readable.
    if (Below(name) && options.access != platform::Access::kRead) return platform::kDosAccessDenied;
    return target()->OpenFile(name, options, result);
  }
  platform::DosError RenameFile(std::string_view from, std::string_view to, bool replace) override {
    // Renames into the directory are refused too, so a file written elsewhere cannot be moved in.
    if (Below(to)) return platform::kDosAccessDenied;
    return target()->RenameFile(from, to, replace);
  }
  bool CanCreateIn(std::string_view dir) override {
    // The directory is passed through AddBackslash before the prefix test, so the directory itself
    // counts as below.
    return !Below(AddBackslash(dir)) && target()->CanCreateIn(dir);
  }

 private:
  bool Below(std::string_view name) const { return name.substr(0, dir_.size()) == dir_; }
  std::string dir_;
  platform::Env* previous_;
};

TEST_F(LangTest, CompiledFileBesideAWritableProgram) {
  // While the program folder is writable, both names lie in it.
  EXPECT_EQ(LangSourceName(), Prog("plxlng.cfg"));
  EXPECT_EQ(LangCompiledName(), Prog("plxlng.plx"));
}

TEST_F(LangTest, InstalledProgramUsesTheConfigurationDirectory) {
  WriteSource("1=\"fresh\"\n");
  WriteCompiled(Frame + "\x05shipd");  // left by the package: never used
  ReadOnlyDirEnv readonly(prog.path());
  // Once the program folder refuses writes, the compiled name moves to the configuration
  // directory.
  EXPECT_EQ(LangCompiledName(), dir.Path("plxlng.plx"));

  CompileLangFile(LangSourceName());
  // The compile wrote elsewhere: the shipped file's bytes are unchanged.
  EXPECT_EQ(testutil::ReadFile(Prog("plxlng.plx")), Frame + "\x05shipd");
  ASSERT_TRUE(dir.Exists("plxlng.plx"));

  ClearLangTexts();
  // The text comes from the file in the configuration directory.
  EXPECT_EQ(LangText(1), "fresh");
}

// Counts what a run changes below one directory.
class WriteCountingEnv : public platform::EnvWrapper {
 public:
  explicit WriteCountingEnv(std::string dir)
      : EnvWrapper(platform::Env::Default()), dir_(std::move(dir) + "/") {
    previous_ = SetDosEnv(this);
  }
  ~WriteCountingEnv() override { SetDosEnv(previous_); }

  platform::DosError OpenFile(std::string_view name, const platform::OpenOptions& options,
                              std::unique_ptr<platform::File>* result) override {
    // Counts each open for anything but reading, and each removal, below the directory.
    if (Below(name) && options.access != platform::Access::kRead) ++changes;
    return target()->OpenFile(name, options, result);
  }
  platform::DosError RemoveFile(std::string_view name) override {
    if (Below(name)) ++changes;
    return target()->RemoveFile(name);
  }
  int changes = 0;

 private:
  bool Below(std::string_view name) const { return name.substr(0, dir_.size()) == dir_; }
  std::string dir_;
  platform::Env* previous_;
};

// Whether the program's folder takes the compiled file is asked without
// making a file there: a run with the compiled file current changes nothing
// on the program's file system, which a sync would otherwise have to flush.
TEST_F(LangTest, WritableProgramFolderIsAskedWithoutWritingToIt) {
  WriteSource("1=\"text\"\n");
  WriteCompiled(Frame + "\x04text");
  // The source is made an hour older than the compiled file, so the compiled file counts as
  // current and no compile should run.
  std::filesystem::last_write_time(Prog("plxlng.cfg"),
                                   std::filesystem::last_write_time(Prog("plxlng.plx")) -
                                       std::chrono::hours(1));
  WriteCountingEnv counting(prog.path());
  EXPECT_EQ(LangCompiledName(), Prog("plxlng.plx"));
  // With nothing to compile, neither the folder check nor the preparation may open a file for
  // writing or remove one there, so changes stays 0.
  PrepareLangTexts();
  EXPECT_EQ(counting.changes, 0);
  EXPECT_EQ(LangText(1), "text");
}

// ---- the shipped sources ----

// Every text number the programs use.
std::vector<int32_t> UsedTextNumbers() {
  // Single numbers first; the ranges below are added inclusive of both ends.
  std::vector<int32_t> n = {1,    9,    10,   11,   12,   13,   14,   15,   16,   17,   18,   19,
                            20,   21,   22,   23,   24,   25,   28,   29,   30,   31,   32,   33,
                            34,   100,  101,  102,  103,  104,  105,  107,  108,  109,  110,  111,
                            112,  113,  118,  121,  124,  125,  126,  127,  128,  129,  131,  132,
                            133,  140,  141,  142,  201,  202,  203,  204,  210,  211,  212,  213,
                            270,  271,  272,  300,  301,  302,  1000, 1001, 1002, 1004, 2938, 2940,
                            2941, 2942, 2943, 2944, 2945, 2946, 2947, 2950, 2951, 2952, 2953};
  auto range = [&n](int32_t from, int32_t to) {
    for (int32_t i = from; i <= to; ++i) n.push_back(i);
  };
  // 2800..2811 adds twelve numbers.
  range(2800, 2811);  // autocreation
  range(2880, 2884);  // return receipt
  range(2885, 2937);  // area manager replies
  range(3000, 3013);  // notices to links
  return n;
}

// The shipped source Name, compiled and loaded again as the programs do.
class ShippedLangTest : public LangTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void LoadShipped() {
    // GetParam names one of the two shipped sources.
    std::string text =
        testutil::ReadFile(std::string(PELLIX_SOURCE_DIR) + "/config/lang/" + GetParam());
    ASSERT_FALSE(text.empty());
    WriteSource(text);
    CompileLangFile(LangSourceName());
    // Clearing before the lookup makes the texts come from the compiled file, as in a later run.
    ClearLangTexts();
    // A non-empty text 1 shows the load worked before any other check.
    ASSERT_EQ(LangText(1).empty(), false);
  }
};

TEST_P(ShippedLangTest, EveryUsedNumberHasAText) {
  LoadShipped();
  for (int32_t n : UsedTextNumbers()) {
    std::string text = LangText(n);
    // Each used number must give a real text, not the "missing" marker, and stay under
    // LangTextMax, since a text at the maximum may be one the 255 cut shortened.
    EXPECT_FALSE(text.empty()) << n;
    EXPECT_EQ(text.find("missing"), std::string::npos) << n;
    EXPECT_LT(text.size(), LangTextMax) << n << " may have been cut";
  }
  EXPECT_TRUE(sink.Installed());
  EXPECT_TRUE(sink.reports.empty());
}

TEST_P(ShippedLangTest, NoticeTextsCarryTheirDetail) {
  LoadShipped();
  // A notice with a detail shows it; 3001 has none, and 3012 is also sent as
  // it stands when old ArcMail puts a link on hold.
  for (int32_t n = 3002; n <= 3013; ++n) {
    // In 3002..3013 every text except 3012 carries %%ERR%%.
    bool has = LangText(n).find("%%ERR%%") != std::string::npos;
    EXPECT_EQ(has, n != 3012) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, ShippedLangTest,
                         ::testing::Values("plxlng.cfg", "plxlng.de.cfg"));

TEST_F(LangTest, TranslationsDefineTheSameNumbersInTheirCodePages) {
  TLangTable english = CompiledShipped("plxlng.cfg");
  TLangTable german = CompiledShipped("plxlng.de.cfg");
  // Set once any German text holds one of the code page 437 umlaut bytes, showing umlauts are
  // present in that code page.
  bool umlaut = false;
  for (int i = 0; i < LangTextCount; ++i) {
    EXPECT_EQ(english[i].has_value(), german[i].has_value()) << i + 1;
    // English texts are plain 7-bit ASCII.
    for (unsigned char c : english[i].value_or("")) EXPECT_LT(c, 0x80) << i + 1;
    for (unsigned char c : german[i].value_or("")) {
      // 0xC3 begins the UTF-8 form of the German umlauts, so its presence means the source was
      // saved in UTF-8.
      EXPECT_NE(c, 0xC3) << i + 1 << ": UTF-8, not code page 437";
      umlaut |= c == 0x81 || c == 0x84 || c == 0x94;
    }
  }
  EXPECT_TRUE(umlaut);
}

// The "%1" ... placeholders of a text, as a set.
std::set<std::string> Placeholders(const std::string& Text) {
  std::set<std::string> found;
  // One digit only, so "%12" counts as "%1".
  static const std::regex kPlaceholder("%[1-9]");
  for (auto it = std::sregex_iterator(Text.begin(), Text.end(), kPlaceholder);
       it != std::sregex_iterator(); ++it)
    found.insert(it->str());
  return found;
}

// Every number that the programs' sources look up, in either language, with
// the same placeholders: a translation that drops "%1" loses the path of a
// report, and a number without a text reports nothing.
TEST_F(LangTest, EveryNumberTheSourcesUseHasATextWithItsPlaceholders) {
  TLangTable english = CompiledShipped("plxlng.cfg");
  TLangTable german = CompiledShipped("plxlng.de.cfg");
  // Captures the first argument only when it is a decimal literal; a number passed in a variable
  // is not seen.
  static const std::regex kLookup(R"((LangText|LangFormat|ReportFileError)\((\d+))");
  std::set<int> used;
  for (const auto& e :
       std::filesystem::recursive_directory_iterator(std::string(PELLIX_SOURCE_DIR))) {
    std::string path = e.path().string();
    // Test and build trees are left out, so only program sources count.
    if (e.path().extension() != ".cpp" || path.find("/tests/") != std::string::npos ||
        path.find("/build") != std::string::npos)
      continue;
    std::string text = testutil::ReadFile(path);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kLookup);
         it != std::sregex_iterator(); ++it)
      used.insert(std::stoi((*it)[2]));
  }
  EXPECT_GT(used.count(1500), 0u);  // the walk found the sources
  for (int n : used) {
    // A number outside 1..LangTextCount would index outside the table, so the loop stops there.
    ASSERT_TRUE(n >= 1 && n <= LangTextCount) << n;
    ASSERT_TRUE(english[n - 1].has_value()) << n;
    ASSERT_TRUE(german[n - 1].has_value()) << n;
    // The sets compare which placeholders appear, not how often or in what order.
    EXPECT_EQ(Placeholders(*english[n - 1]), Placeholders(*german[n - 1])) << n;
  }
}

}  // namespace
