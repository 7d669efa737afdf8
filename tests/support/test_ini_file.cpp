/*
 * Tests the INI reader and writer TIniData and the parameter list TParamList against a fixture
 * file and files written into a per-test temporary folder. MsgLog catches what the code reports
 * through MsgOut. DiskFullEnv and CommandLineEnv are installed with SetDosEnv to make file writes
 * fail or to supply a command line. A TIniData with Modified set writes its file when destroyed,
 * so tests that change values without wanting a file reset Modified first.
 */
#include "support/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/file_helpers.h"
#include "tests/common/testutil.h"
#include "utils/dates.h"

namespace {

// Tests that only read use the fixture in place; tests that write copy it first with CopySample so
// the fixture never changes.
const std::string kSample = std::string(PELLIX_FIXTURES) + "/ini_file/sample.ini";

// Collects what the units report through MsgOut while it lives.
class MsgLog {
 public:
  // The lambda captures this, so lines fills only while the MsgLog lives; the destructor installs
  // a lambda that drops everything so the pointer is never used afterwards.
  MsgLog() {
    MsgOut = [this](int16_t level, std::string_view text, uint16_t) {
      lines.push_back({level, std::string(text)});
    };
  }
  ~MsgLog() {
    MsgOut = [](int16_t, std::string_view, uint16_t) {};
  }
  std::vector<std::pair<int16_t, std::string>> lines;
};

// Used to prove a save leaves no extra file in the folder; directory_iterator order is
// unspecified, so only single-entry results are compared.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

class IniFile : public ::testing::Test {
 protected:
  testutil::TempDir dir;
  // dir is declared before path, so the folder exists when path is built from it.
  std::string path = dir / "pellix.ini";
  // ASSERT_TRUE inside a void helper returns only from CopySample on failure, not from the test.
  void CopySample() { ASSERT_TRUE(testutil::WriteFile(path, testutil::ReadFile(kSample))); }
};

TEST_F(IniFile, ReadsSectionsAndEntries) {
  MsgLog log;
  TIniData ini(kSample);
  EXPECT_FALSE(ini.Modified);
  EXPECT_EQ(ini.Count(), 3);  // "[]" names no section; "[general]" is a second one

  std::string name;
  std::vector<std::string> names;
  // SectionName counts from 1: indices 0 and 4 lie outside the three sections and give an empty
  // name.
  for (int32_t i = 0; i <= 4; ++i) {
    ini.SectionName(i, name);
    names.push_back(name);
  }
  EXPECT_EQ(names, std::vector<std::string>({"", "General", "Areas", "general", ""}));

  // Blanks around "=" belong to neither side; lookups ignore case, the first wins.
  EXPECT_EQ(ini.ReadString("GENERAL", "NAME", "-"), "Fred");
  // "general" matches the earlier "General" section first, so its value is read.
  EXPECT_EQ(ini.ReadInteger("general", "MaxMsgSize", 0), 100000);
  EXPECT_EQ(ini.ReadString("General", "indented", "-"), "value with  inner  blanks");
  EXPECT_EQ(ini.ReadString("General", "NoEquals", "-"), "");
  EXPECT_EQ(ini.ReadString("General", "Empty", "-"), "") << "belongs to the section before []";
  EXPECT_EQ(ini.ReadString("Areas", "Tag", "-"), "A1");
  // Areas has no Name entry, so the default comes back.
  EXPECT_EQ(ini.ReadString("Areas", "Name", "-"), "-");
  EXPECT_EQ(ini.ReadString("Missing", "Name", "-"), "-");
  // Lookups compare exactly apart from case: blanks count.
  EXPECT_EQ(ini.ReadString("General", "name ", "-"), "-");
  EXPECT_EQ(ini.ReadString("General ", "Name", "-"), "-");

  std::string value;
  // The occurrence number counts from 1: 2 finds the second Name entry, 3 runs past the last and
  // clears value, and 0 matches nothing.
  EXPECT_TRUE(ini.ReadValueN("General", "Name", 2, value));
  EXPECT_EQ(value, "Joe");
  EXPECT_FALSE(ini.ReadValueN("General", "Name", 3, value));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(ini.ReadValueN("General", "Name", 0, value));
}

TEST_F(IniFile, EntryBeforeAnySectionIsReportedAndSkipped) {
  MsgLog log;
  TIniData ini(kSample);
  // An entry before any section gives two reports at level -1: the file name, then the offending
  // line.
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], std::make_pair(int16_t{-1}, "inifile error in " + kSample));
  EXPECT_EQ(log.lines[1], std::make_pair(int16_t{-1}, std::string("ORPHAN=before any section")));
  EXPECT_EQ(ini.ReadString("General", "ORPHAN", "-"), "-");
  // SectionAt counts from 0; the first section holds six entries and the orphan is not among them.
  EXPECT_EQ(ini.SectionAt(0)->Count(), 6);
}

TEST_F(IniFile, LongLinesAreCutAndLfEndsRead) {
  // The file uses bare LF endings and its last line has none.
  ASSERT_TRUE(testutil::WriteFile(path, "[S]\nK=" + std::string(300, 'v') + "\nNext=1"));
  TIniData ini(path);
  // A line is cut to 255 characters, so "K=" leaves room for 253 of the 300 'v's.
  EXPECT_EQ(ini.ReadString("S", "K", ""), std::string(253, 'v'));
  EXPECT_EQ(ini.ReadInteger("S", "Next", 0), 1);
}

TEST_F(IniFile, MissingFileGivesAnEmptyObjectAndWritesNothing) {
  {
    TIniData ini(path);
    EXPECT_EQ(ini.Count(), 0);
    EXPECT_EQ(ini.ReadString("A", "B", "dflt"), "dflt");
  }
  // Nothing changed, so destruction creates no file.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(IniFile, NumbersAndCharacters) {
  // InitEmpty reads no file and returns an owning pointer.
  auto ini = TIniData::InitEmpty(path);
  struct Case {
    const char* value;
    int32_t expect;
  } cases[] = {{"12", 12}, {"12 ", 12}, {"12x", -7}, {"$10", 16},        {"0x10", 16},
               {"-5", -5}, {"", -7},    {"abc", -7}, {"99999999999", -7}};
  // A trailing blank is accepted, "$" and "0x" read as hex, and any other junk, an empty value or
  // a number beyond int32 gives the default -7.
  for (const Case& c : cases) {
    ini->WriteString("N", "V", c.value);
    EXPECT_EQ(ini->ReadInteger("N", "V", -7), c.expect) << '"' << c.value << '"';
  }
  EXPECT_EQ(ini->ReadInteger("N", "Missing", -7), -7);
  // ReadChar gives the first character of the last value written, "99999999999".
  EXPECT_EQ(ini->ReadChar("N", "V", 'd'), '9');
  ini->WriteString("N", "V", "");
  EXPECT_EQ(ini->ReadChar("N", "V", 'd'), 'd');
  ini->WriteChar("N", "C", 'Y');
  ini->WriteInteger("N", "I", -42);
  EXPECT_EQ(ini->ReadString("N", "C", ""), "Y");
  EXPECT_EQ(ini->ReadString("N", "I", ""), "-42");
  // Otherwise the destructor would write the file.
  ini->Modified = false;  // nothing to keep
}

TEST_F(IniFile, UnchangedValuesLeaveTheFileAlone) {
  CopySample();
  std::string before = testutil::ReadFile(path);
  {
    TIniData ini(path);
    // A key or section spelled in another case with an equal value is not a change, so the file
    // bytes stay the same.
    ini.WriteString("general", "NAME", "Fred");
    ini.WriteInteger("General", "MaxMsgSize", 100000);
    EXPECT_FALSE(ini.Modified);
  }
  EXPECT_EQ(testutil::ReadFile(path), before);

  TIniData ini(path);
  ini.WriteString("General", "Name", "fred");  // values compare with case
  EXPECT_TRUE(ini.Modified);
  ini.Modified = false;
}

TEST_F(IniFile, ChangedFileIsWrittenWhole) {
  CopySample();
  {
    MsgLog log;
    TIniData ini(path);
    ini.WriteString("General", "Name", "Bob");
    ini.WriteString("New", "Key", "v");
    ini.AddValue("Areas", "Tag", "A2");
    ini.DeleteKey("General", "NoEquals");
    ini.DeleteSection("general");  // the first of the two
  }
  // The whole file is generated again: a "; created" line dated today, a blank line, then each
  // remaining section followed by a blank line. The new section comes last. The first General
  // section is gone, so Name=Bob and the NoEquals deletion vanish with it.
  std::string expect = "; created " + DateToString(Today()) +
                       "\n\n"
                       "[Areas]\nTag=A1\nTag=A2\n\n"
                       "[general]\nName=Second\n\n"
                       "[New]\nKey=v\n\n";
  EXPECT_EQ(testutil::ReadFile(path), expect);
  // No temporary or backup file is left next to the saved one.
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>({"pellix.ini"}));
}

TEST_F(IniFile, EditsAndLookupsAfterDeletion) {
  CopySample();
  MsgLog log;
  TIniData ini(path);
  EXPECT_EQ(ini.ReadString("General", "Name", ""), "Fred");  // caches the section
  // Section names match without regard to case; only the first of the two is removed.
  ini.DeleteSection("GENERAL");
  EXPECT_TRUE(ini.Modified);
  // The second section of that name now answers.
  EXPECT_EQ(ini.ReadString("General", "Name", ""), "Second");
  ini.DeleteSection("General");
  EXPECT_FALSE(ini.SectionExists("general"));
  EXPECT_EQ(ini.ReadString("General", "Name", "-"), "-");
  ini.DeleteSection("General");  // nothing left to delete
  ini.DeleteKey("Areas", "Missing");
  ini.DeleteKey("Missing", "Tag");
  // Deleting a missing key, or a key in a missing section, changes nothing; only Areas remains.
  EXPECT_EQ(ini.Count(), 1);

  ini.AddValue("Areas", "Tag", "A2");
  ini.WriteString("Areas", "TAG", "A0");  // changes the first entry only
  std::string value;
  // AddValue appended A2 as a second Tag entry.
  EXPECT_TRUE(ini.ReadValueN("Areas", "tag", 1, value));
  EXPECT_EQ(value, "A0");
  EXPECT_TRUE(ini.ReadValueN("Areas", "tag", 2, value));
  EXPECT_EQ(value, "A2");
  // Only the first matching entry is removed, so A2 becomes the first.
  ini.DeleteKey("Areas", "Tag");
  EXPECT_EQ(ini.ReadString("Areas", "Tag", ""), "A2");

  ini.WriteString("Areas", "Long", std::string(300, 'x'));
  // A written value is cut to 255 characters.
  EXPECT_EQ(ini.ReadString("Areas", "Long", "").size(), 255u);
  ini.Modified = false;
}

TEST_F(IniFile, EmptyObjectIsWrittenOnlyWhenFilled) {
  // An empty object that is dropped unchanged creates no file.
  TIniData::InitEmpty(path).reset();
  EXPECT_FALSE(std::filesystem::exists(path));
  {
    auto ini = TIniData::InitEmpty(dir / "plxlink.ini");
    ini->WriteString("Link", "Password", "SECRET");
  }
  EXPECT_EQ(testutil::ReadFile(dir / "plxlink.ini"),
            "; created " + DateToString(Today()) + "\n\n[Link]\nPassword=SECRET\n\n");
  struct stat st;
  ASSERT_EQ(stat((dir / "plxlink.ini").c_str(), &st), 0);
  // The file is created with mode 0600, readable and writable only by its owner.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A platform whose file writes stop after a few bytes with a full disk.
class DiskFullEnv : public platform::EnvWrapper {
 public:
  DiskFullEnv() : EnvWrapper(platform::Env::Default()) {}
  platform::DosError OpenFile(std::string_view name, const platform::OpenOptions& options,
                              std::unique_ptr<platform::File>* result) override {
    platform::DosError err = target()->OpenFile(name, options, result);
    // Read-only opens are left unwrapped, so loading the existing file still works.
    if (err == platform::kDosOk && options.access != platform::Access::kRead) {
      *result = std::make_unique<FullFile>(std::move(*result));
    }
    return err;
  }

 private:
  class FullFile : public platform::FileWrapper {
   public:
    using FileWrapper::FileWrapper;
    platform::DosError Write(const void* buf, size_t n) override {
      // Up to 10 bytes reach the disk before the failure, leaving a partly written file behind for
      // the saving code to handle.
      if (n > 0) target()->Write(buf, n < 10 ? n : 10);
      return platform::kDosDiskFull;
    }
  };
};

TEST_F(IniFile, FailedWriteIsReportedAndLeavesTheOldFileWhole) {
  CopySample();
  std::string before = testutil::ReadFile(path);
  DiskFullEnv full;
  // SetDosEnv returns the environment it replaces so it can be put back.
  platform::Env* previous = SetDosEnv(&full);
  {
    MsgLog log;
    TIniData ini(path);
    ini.WriteString("General", "Name", "Bob");
    log.lines.clear();
    // The failed Save keeps Modified set, so the change can be saved later.
    EXPECT_FALSE(ini.Save());
    EXPECT_TRUE(ini.Modified);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, -1);
    // The report gives the path after "Error-Write: ", then " >" and the failure text.
    EXPECT_EQ(log.lines[0].second, "Error-Write: " + path + " >" + FailureText(39));
    // Restored before the destructor runs so its save can succeed.
    SetDosEnv(previous);
    // The partial write did not replace the old file, and nothing extra stays in the folder.
    EXPECT_EQ(testutil::ReadFile(path), before);
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>({"pellix.ini"}));
  }  // with the disk back, the destructor writes the change
  EXPECT_NE(testutil::ReadFile(path).find("Name=Bob"), std::string::npos);
}

// ---- parameter list ----

class ParamList : public ::testing::Test {
 protected:
  testutil::TempDir dir;
  std::string cfg = dir / "pellix.cfg";
};

// Entries come back in the list's stored order, which the tests show to be sorted.
std::vector<std::string> Lines(const TParamList& p) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < p.List.Count(); ++i) out.push_back(*p.List.StrAt(i));
  return out;
}

TEST_F(ParamList, ParametersAndFileLinesInTextOrder) {
  ASSERT_TRUE(testutil::WriteFile(cfg,
                                  "; only a comment\r\n"
                                  "debug=1\r\n"
                                  "Key Value ; a remark\r\n"
                                  "  spaced  \r\n"
                                  "\r\n"
                                  "INCLUDE other.cfg\r\n"
                                  "include missing.cfg\r\n"
                                  "zeta\r\n"));
  ASSERT_TRUE(testutil::WriteFile(dir / "other.cfg", "fromother=1\nINCLUDE third.cfg\n"));
  ASSERT_TRUE(testutil::WriteFile(dir / "third.cfg", "third=1\n"));
  // The list sorts by byte value (blank, '/', capitals, then lower case). "zeta" from both sources
  // appears once. The INCLUDE lines, the missing include, the comment-only line and the blank line
  // are dropped.
  TParamList p(cfg, {"/DEBUG", "zeta"});
  // A line is cut at ";" and then trimmed; one without ";" keeps its blanks.
  // An INCLUDE inside an included file is an ordinary line.
  EXPECT_EQ(Lines(p), std::vector<std::string>({"  spaced  ", "/DEBUG", "INCLUDE third.cfg",
                                                "Key Value", "debug=1", "fromother=1", "zeta"}));
  std::string value = "old";
  EXPECT_TRUE(p.GetParam("Debug", value));
  // The first matching line in sorted order wins, and "/DEBUG" has no value.
  EXPECT_EQ(value, "") << "/DEBUG sorts before debug=1";
  EXPECT_TRUE(p.GetParam("key", value));
  EXPECT_EQ(value, "Value");
  EXPECT_TRUE(p.GetParam("FROMOTHER", value));
  EXPECT_EQ(value, "1");
  // A failed lookup clears value.
  EXPECT_FALSE(p.GetParam("third", value));
  EXPECT_EQ(value, "");
}

TEST_F(ParamList, IncludeFoundAsGivenOrBesideTheFile) {
  std::filesystem::create_directory(dir / "sub");
  ASSERT_TRUE(testutil::WriteFile(dir / "sub/inc.cfg", "fromsub=1\n"));
  ASSERT_TRUE(testutil::WriteFile(dir / "abs.cfg", "fromabs=1\n"));
  ASSERT_TRUE(
      testutil::WriteFile(cfg, "INCLUDE sub\\inc.cfg\nInclude " + (dir / "abs.cfg") + "\n"));
  TParamList p(cfg, {});
  EXPECT_EQ(Lines(p), std::vector<std::string>({"fromabs=1", "fromsub=1"}));
}

TEST_F(ParamList, MissingFileGivesTheParametersOnly) {
  // Duplicate parameters are kept once.
  TParamList p(dir / "none.cfg", {"b", "a", "b"});
  EXPECT_EQ(Lines(p), std::vector<std::string>({"a", "b"}));
  TParamList empty(dir / "none.cfg", {});
  std::string value = "x";
  EXPECT_FALSE(empty.GetParam("a", value));
  EXPECT_EQ(value, "");
}

// A platform started with a command line of the test's choosing.
class CommandLineEnv : public platform::EnvWrapper {
 public:
  explicit CommandLineEnv(std::vector<std::string> args)
      : EnvWrapper(platform::Env::Default()), args_(std::move(args)) {}
  std::vector<std::string> CommandLineArgs() override { return args_; }

 private:
  std::vector<std::string> args_;
};

TEST_F(ParamList, TakesTheProcessCommandLine) {
  ASSERT_TRUE(testutil::WriteFile(cfg, "Zone 2\n"));
  CommandLineEnv env({"TOSS", "-NoZip"});
  platform::Env* previous = SetDosEnv(&env);
  // Without a parameter vector the constructor takes CommandLineEnv's arguments. The list is built
  // at once, so the environment can be restored straight after.
  TParamList p(cfg);
  SetDosEnv(previous);
  EXPECT_EQ(Lines(p), std::vector<std::string>({"-NoZip", "TOSS", "Zone 2"}));
  std::string value;
  // The leading '-' is dropped and the name ignores case.
  EXPECT_TRUE(p.GetParam("nozip", value));
  EXPECT_TRUE(p.GetParam("ZONE", value));
  EXPECT_EQ(value, "2");
}

TEST_F(ParamList, GetParamForms) {
  struct Case {
    const char* line;
    bool found;
    const char* value;
  } cases[] = {
      {"key=value", true, "value"},
      {"key:value", true, "value"},
      {"key value", true, "value"},
      {"/key:value", true, "value"},
      {"-key value", true, "value"},
      {"KEY = value ", true, "value"},
      {"/-Key:value", true, "value"},
      {"key", true, ""},
      {"Address 2:240/1", false, ""},
      {"key 2:240/1", true, "2:240/1"},
      {"key:", true, ""},
      {"key=a=b", true, "a=b"},
      {"keys=1", false, ""},
      {"mykey=1", false, ""},
      {"x:key", false, ""},
      {"=key", false, ""},
  };
  // A line matches when its name, after leading '/' and '-' are dropped, equals the key apart from
  // case and is followed by the end, '=', ':' or a blank. The value is the trimmed rest after that
  // first separator, so "key=a=b" gives "a=b" and "key 2:240/1" keeps its colon.
  for (const Case& c : cases) {
    TParamList p(dir / "none.cfg", {c.line});
    std::string value = "old";
    EXPECT_EQ(p.GetParam("Key", value), c.found) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
  }
}

TEST_F(ParamList, ValueIsCutToItsRoom) {
  TParamList p(dir / "none.cfg", {"path=/var/spool/fido"});
  std::string value;
  // The third argument limits the value's length: 4 keeps "/var".
  EXPECT_TRUE(p.GetParam("PATH", value, 4));
  EXPECT_EQ(value, "/var");
}

}  // namespace
