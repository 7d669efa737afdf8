// The start-up check of the configuration's values: values no program can use
// stop the run with the file, the line and what they may be; switches written
// "=0" (on, as any value) are named and the run goes on.
#include <gtest/gtest.h>

#include <memory>

#include "config/configuration.h"
#include "config/key_check.h"
#include "config/links.h"
#include "tests/config/cfgtest.h"

namespace {

using cfgtest::ConfigDir;
using cfgtest::ReportSink;

class KeyCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.CopyFixture("basic");
    dir.WriteMainIni();
  }

  // Replaces the first From of the fixture's file Name by To.
  void Edit(const std::string& Name, const std::string& From, const std::string& To) {
    std::string text = dir.Read(Name);
    size_t at = text.find(From);
    ASSERT_NE(at, std::string::npos) << From;
    dir.Write(Name, text.replace(at, From.size(), To));
  }

  ConfigDir dir;
  ReportSink sink;
};

TEST(WholeAddress, NeedsZoneNetAndNode) {
  const struct {
    const char* text;
    bool whole;
  } cases[] = {
      {"2:5020/999", true},         {"2:5020/999.1", true},   {"2:5020/999@fidonet", true},
      {" 2:5020/0 ; main", true},   {"2:5020", false},        {"5020/999", false},
      {"999", false},               {"0:5020/999", false},    {"2:5020/99999", false},
      {"2:5020/999.x", false},      {"2:5020/", false},       {"2:/999", false},
      {"2:5020/999.1.2", false},    {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(WholeAddress(c.text), c.whole) << c.text;
}

// Each value as the issue found it passing without a word: the report names
// the file, the line, the value and what it may be, and the run stops before
// it touches any mail. The configuration program goes on, so the sysop can
// mend the value there.
TEST_F(KeyCheckTest, ValuesNoProgramCanUseStopTheRun) {
  const std::string address = "a whole address, zone:net/node or zone:net/node.point";
  const struct {
    const char* file;
    const char* from;
    const char* to;
    std::string report;  // after "of <file> line "
  } cases[] = {
      {"pellix.ini", "MainAka=2:240/1", "MainAka=2:5020",
       "Wrong value MainAka=2:5020 in [PLXAKA] of %F line 2: it may be " + address},
      {"pellix.ini", "BaseTyp=N", "BaseTyp=K",
       "Wrong value BaseTyp=K in [NETMAILFOLDER] of %F line 4: it may be one letter of: N *.MSG, "
       "J JAM, S Squish, H Hudson, E Ezycom, R .HDR/.DAT"},
      {"plxarea.ini", "Basetyp=J", "Basetyp=K",
       "Wrong value Basetyp=K in [TEST.ECHO] of %F line 4: it may be one letter of: J JAM, "
       "S Squish, N *.MSG, H Hudson, E Ezycom, R .HDR/.DAT, L HTML, P passthrough"},
      {"plxarea.ini", "Typ=E", "Typ=X",
       "Wrong value Typ=X in [TEST.ECHO] of %F line 6: it may be one letter of: E echomail, "
       "L local, N netmail, B bad, D dupes, P passthrough, * requested"},
      {"plxarea.ini", "Uplink=1:100/5", "Uplink=100/5",
       "Wrong value Uplink=100/5 in [FAR.ECHO] of %F line 34: it may be " + address},
      {"plxlink.ini", "useaka=2:240/1", "useaka=2:240/9",
       "Wrong value useaka=2:240/9 in [2:240/100] of %F line 4: it may be a whole address that "
       "is one of the node's own (MainAka or Aka in pellix.ini)"},
      {"plxlink.ini", "packer=Z", "packer=Q",
       "Wrong value packer=Q in [2:240/100] of %F line 8: it may be one letter of: Z zip, J arj, "
       "A arc, L lha, R rar, O zoo, S sqz, U uc2, H hyp"},
      {"plxlink.ini", "packer=Z", "packer=zoo",
       "Wrong value packer=zoo in [2:240/100] of %F line 8: it may be one letter of: Z zip, "
       "J arj, A arc, L lha, R rar, O zoo, S sqz, U uc2, H hyp"},
      {"plxlink.ini", "[1:100/5]", "[1:100]",
       "Wrong section [1:100] of %F line 28: the name may be " + address},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    dir.CopyFixture("basic");
    dir.WriteMainIni();
    sink.reports.clear();
    { auto clean = std::make_unique<TCfgBase>(0); ASSERT_EQ(clean->Status, csOk); }
    EXPECT_TRUE(sink.Lacks("Wrong "));
    Edit(c.file, c.from, c.to);
    std::string report = c.report;
    report.replace(report.find("%F"), 2, dir.Path(c.file));
    sink.reports.clear();
    auto run = std::make_unique<TCfgBase>(0);
    EXPECT_EQ(run->Status, csFatal);
    EXPECT_TRUE(sink.Has(report));
    // Only the wrong value: a wrong own address does not make every UseAka wrong.
    int wrong = 0;
    for (const auto& r : sink.reports) wrong += r.Text.starts_with("Wrong ");
    EXPECT_EQ(wrong, 1);
    EXPECT_TRUE(sink.Has("The values named above cannot be used: correct them and run again"));
    run.reset();
    sink.reports.clear();
    auto program = std::make_unique<TCfgBase>(cmConfigProgram);
    EXPECT_EQ(program->Status, csOk);
    EXPECT_TRUE(sink.Has(report));
  }
}

// Any value switches a link's right and Debug on, "0" too: each "=0" is named
// once per run, with the way out, and the run goes on with the right on.
TEST_F(KeyCheckTest, SwitchesWrittenZeroAreNamedOnceAndTheRunGoesOn) {
  Edit("plxlink.ini", "CheckPktPWD=1", "CheckPktPWD=0");
  Edit("plxlink.ini", "Capability=2\n", "Capability=2\nPassive=0\n");
  dir.WriteMainIni("[PLXFLAGS]\nDebug=0\n");
  auto cfg = std::make_unique<TCfgBase>(0);
  ASSERT_EQ(cfg->Status, csOk);
  const std::string expected[] = {
      "Debug=0 in [PLXFLAGS] of " + dir.Path("pellix.ini") +
          " line 9 switches Debug on, as any value does: to leave it off, remove the line",
      "CheckPktPWD=0 in [2:240/100] of " + dir.Path("plxlink.ini") +
          " line 12 switches CheckPktPWD on, as any value does: to leave it off, remove the line",
      "Passive=0 in [2:240/200.1] of " + dir.Path("plxlink.ini") +
          " line 27 switches Passive on, as any value does: to leave it off, remove the line",
  };
  // The COMPILE word compiles everything again, and names nothing twice.
  EXPECT_EQ(cfg->CompileEverything(), 0);
  for (const std::string& text : expected) {
    int times = 0;
    for (const auto& r : sink.reports) times += r.Text == text && r.Level < 0;
    EXPECT_EQ(times, 1) << text;
  }
  EXPECT_EQ(cfg->Debug, 1);
  EXPECT_TRUE(cfg->FindLink(TNetAddr{2, 240, 100, 0})->HasFlag(lfCheckPktPwd));
  EXPECT_FALSE(cfg->FindLink(TNetAddr{2, 240, 200, 1})->HasFlag(lfActive));
  DebugMode = false;
}

}  // namespace
