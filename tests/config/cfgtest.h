// Shared pieces of the configuration tests: a configuration directory in a
// scratch folder, a fixed clock, and a sink that records what MsgOut reports.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "platform/env.h"
#include "tests/common/testutil.h"

namespace cfgtest {

// The language source lies beside every program, so it lies beside the test
// programs too; the shipped source is put there when it is missing or older.
inline void InstallLanguageSource() {
  std::string shipped = std::string(PELLIX_SOURCE_DIR) + "/config/lang/plxlng.cfg";
  std::string here = ProgramDir() + "plxlng.cfg";
  std::string text = testutil::ReadFile(shipped);
  ASSERT_FALSE(text.empty()) << shipped;
  if (testutil::ReadFile(here) != text) {
    ASSERT_EQ(platform::WriteFileAtomic(platform::Env::Default(), here, text), 0);
  }
}

// One report that reached MsgOut.
struct Report {
  int16_t Level;
  std::string Text;
  uint16_t Detail;
};

// Starts the configuration unit afresh, then records every report and passes
// it on to the log, as a program window does.
class ReportSink {
 public:
  ReportSink() {
    InitCfgUnit();
    MsgOut = [this](int16_t Level, std::string_view Text, uint16_t Detail) {
      if (probing_) {
        probing_ = false;
        return;
      }
      reports.push_back({Level, std::string(Text), Detail});
      CfgMsgOut(Level, Text, Detail);
    };
  }
  ~ReportSink() { InitCfgUnit(); }

  bool Has(std::string_view Text) const {
    for (const Report& r : reports)
      if (r.Text == Text) return true;
    return false;
  }
  bool HasContaining(std::string_view Part) const {
    for (const Report& r : reports)
      if (r.Text.find(Part) != std::string::npos) return true;
    return false;
  }
  // Whether MsgOut still leads here (something may have put another sink in
  // its place); a report that was not seen proves nothing otherwise.
  ::testing::AssertionResult Installed() {
    probing_ = true;
    MsgOut(0, "", 0);
    bool reached = !probing_;
    probing_ = false;
    if (reached) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "MsgOut no longer reaches the report sink";
  }
  // Text was not reported, and the sink would have seen it.
  ::testing::AssertionResult Lacks(std::string_view Text) {
    ::testing::AssertionResult live = Installed();
    if (!live) return live;
    for (const Report& r : reports)
      if (r.Text.find(Text) != std::string::npos)
        return ::testing::AssertionFailure() << "reported: " << r.Text;
    return ::testing::AssertionSuccess();
  }

  std::vector<Report> reports;

 private:
  bool probing_ = false;
};

// The local clock stopped at a chosen moment.
class FixedClockEnv : public platform::EnvWrapper {
 public:
  FixedClockEnv() : EnvWrapper(platform::Env::Default()) { previous_ = SetDosEnv(this); }
  ~FixedClockEnv() override { SetDosEnv(previous_); }

  // Unix seconds of a local date and time.
  int64_t Local(int year, int month, int day, int hour, int minute, int second = 0) {
    platform::LocalTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    int64_t secs = 0;
    EXPECT_TRUE(target()->FromLocalTime(t, &secs));
    return secs;
  }
  void Set(int64_t unix_seconds) { now_ = unix_seconds; }
  int64_t NowMicros() override { return now_ * 1000000; }

 private:
  int64_t now_ = 0;
  platform::Env* previous_;
};

// A configuration directory with pellix.ini naming a work folder and a *.MSG
// netmail folder inside it; PELLIX points at it while the object lives.
class ConfigDir {
 public:
  ConfigDir() {
    InstallLanguageSource();
    std::filesystem::create_directories(dir.path() + "/work");
    std::filesystem::create_directories(dir.path() + "/netmail");
    setenv("PELLIX", dir.path().c_str(), 1);
  }
  ~ConfigDir() { unsetenv("PELLIX"); }

  std::string Path(const std::string& name) const { return dir.path() + "/" + name; }
  std::string Base() const { return dir.path() + "/"; }

  // pellix.ini with the folders above, the own address 2:240/1 and Extra
  // (more lines; a section header in Extra starts a new section).
  void WriteMainIni(const std::string& Extra = "") const {
    Write("pellix.ini",
          "[PLXAKA]\nMainAka=2:240/1\n[NETMAILFOLDER]\nBaseTyp=N\nPath=" + Path("netmail/") +
              "\n[PLXPATH]\nWorkPath=" + Path("work/") + "\n" + Extra);
  }
  // Copies the files of tests/fixtures/config/<name>/ into the directory.
  void CopyFixture(const std::string& name) const {
    std::string from = std::string(PELLIX_FIXTURES) + "/config/" + name;
    for (const auto& e : std::filesystem::directory_iterator(from))
      std::filesystem::copy_file(e.path(), Path(e.path().filename().string()),
                                 std::filesystem::copy_options::overwrite_existing);
  }
  void Write(const std::string& name, const std::string& text) const {
    ASSERT_TRUE(testutil::WriteFile(Path(name), text)) << name;
  }
  std::string Read(const std::string& name) const { return testutil::ReadFile(Path(name)); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }
  void SetTime(const std::string& name, int64_t unix_seconds) const {
    ASSERT_EQ(platform::Env::Default()->SetModTime(Path(name), unix_seconds), 0) << name;
  }
  int64_t Time(const std::string& name) const {
    platform::DirEntry e;
    EXPECT_EQ(platform::Env::Default()->Stat(Path(name), &e), 0) << name;
    return e.mtime;
  }

  testutil::TempDir dir{testutil::TempDir::kNode};
};

}  // namespace cfgtest
