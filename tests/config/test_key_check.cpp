// The start-up check of the configuration's values: a wrong value is named
// with the file, the line, what it may be and what it is read as, and the run
// goes on with it read so; switches written "=0" (on, as any value) are named
// and the run goes on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "config/areas.h"
#include "config/configuration.h"
#include "config/key_check.h"
#include "config/links.h"
#include "config/list_io.h"
#include "msgbase/message.h"
#include "support/file_helpers.h"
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

// A wrong value is named once with the file, the line, what it may be and
// what it is read as; it then means what the readers make of it, for its
// link or area alone. Only a main address without which the node has none
// stops the run (and the netmail folder, which the path check stops on).
TEST_F(KeyCheckTest, AWrongValueIsNamedWithWhatItIsReadAs) {
  const std::string address = "a whole address, zone:net/node or zone:net/node.point";
  const TNetAddr link100{2, 240, 100, 0};
  const struct {
    const char* file;
    const char* from;  // empty: the text is appended to pellix.ini
    const char* to;
    std::string report;  // %F is the file
    int32_t status;
    std::function<void(TCfgBase&)> then;  // the value as the run has it
  } cases[] = {
      {"pellix.ini", "MainAka=2:240/1", "MainAka=2:5020",
       "Wrong value MainAka=2:5020 in [PLXAKA] of %F line 2: it may be " + address +
           "; it is read as no own address: the run stops",
       csFatal, nullptr},
      {"pellix.ini", "MainAka=2:240/1", "MainAka=2:240/1\nAka=240/2",
       "Wrong value Aka=240/2 in [PLXAKA] of %F line 3: it may be " + address +
           "; it is read as no own address: it is left out",
       csOk, [](TCfgBase& c) { EXPECT_EQ(c.AkaCount(), 1); }},
      {"pellix.ini", "BaseTyp=N", "BaseTyp=B",
       "Wrong value BaseTyp=B in [NETMAILFOLDER] of %F line 4: it may be one letter of: J JAM, "
       "S Squish, N *.MSG, H Hudson, E Ezycom, R .HDR/.DAT, L HTML, K packet; it is read as B, "
       "no message base: the netmail folder cannot be opened and the run stops",
       csNoNetmail, nullptr},
      {"pellix.ini", "", "[MAILER]\nMailer=BINKD\n",
       "Wrong value Mailer=BINKD in [MAILER] of %F line 9: it may be one of: BT, BINKLEY, FD, "
       "FRONTDOOR, IM, INTERMAIL, MC, MCMAIL, XEN, XENIA, TMAIL, TMAIL_BINKLEYMODE; it is read as "
       "no mailer: ArcMail is announced by a file-attach netmail in the netmail folder, which "
       "binkd does not send",
       csOk, [](TCfgBase& c) { EXPECT_EQ(c.Mailer, 0); }},
      {"pellix.ini", "", "[PLXFLAGS]\nMultiline=yes\n",
       "Wrong value Multiline=yes in [PLXFLAGS] of %F line 9: it may be 1 (on) or 0 (off); it is "
       "read as off",
       csOk, [](TCfgBase& c) { EXPECT_FALSE(c.HasOption(optMultiline)); }},
      {"pellix.ini", "", "[PLXLIMITS]\nMinDiskSpace=10MB\n",
       "Wrong value MinDiskSpace=10MB in [PLXLIMITS] of %F line 9: it may be a whole number from "
       "0 to 200000000; it is read as 0",
       csOk, [](TCfgBase& c) { EXPECT_EQ(c.MinDiskSpace, 0); }},
      {"pellix.ini", "", "[PLXLIMITS]\nMaxMsgSize=-1\n",
       "Wrong value MaxMsgSize=-1 in [PLXLIMITS] of %F line 9: it may be a whole number from 0 "
       "to 4000000; it is read as the default, " + std::to_string(kDefaultMsgSizeLimit),
       csOk, [](TCfgBase&) { EXPECT_EQ(MsgSizeLimit, kDefaultMsgSizeLimit); }},
      {"plxlink.ini", "level=10", "level=high",
       "Wrong value level=high in [2:240/100] of %F line 7: it may be a whole number from 0 to "
       "65535; it is read as 0",
       csOk, [link100](TCfgBase& c) { EXPECT_EQ(c.FindLink(link100)->Level, 0); }},
      {"plxlink.ini", "Capability=2+", "Capability=3",
       "Wrong value Capability=3 in [2:240/100] of %F line 14: it may be one of: 2, 2+, *; it is "
       "read as not set: packets of type 2+",
       csOk, [link100](TCfgBase& c) { EXPECT_EQ(c.FindLink(link100)->Capability, 0); }},
      {"plxlink.ini", "packer=Z", "packer=Q",
       "Wrong value packer=Q in [2:240/100] of %F line 8: it may be one letter of: Z zip, J arj, "
       "A arc, L lha, R rar, O zoo, S sqz, U uc2, H hyp; it is read as Q, no packer: the link's "
       "packets wait unpacked",
       csOk, [link100](TCfgBase& c) { EXPECT_EQ(c.FindLink(link100)->Packer, 'Q'); }},
      {"plxlink.ini", "packer=Z", "packer=zoo",
       "Wrong value packer=zoo in [2:240/100] of %F line 8: it may be one letter of: Z zip, "
       "J arj, A arc, L lha, R rar, O zoo, S sqz, U uc2, H hyp; it is read as Z",
       csOk, [link100](TCfgBase& c) { EXPECT_EQ(c.FindLink(link100)->Packer, 'Z'); }},
      {"plxlink.ini", "arcmailstatus=N", "arcmailstatus=xyz",
       "Wrong value arcmailstatus=xyz in [2:240/100] of %F line 10: it may be one letter of: "
       "H hold, D direct, C crash, N normal; it is read as normal (no hold, direct or crash)",
       csOk, [link100](TCfgBase& c) { EXPECT_EQ(c.FindLink(link100)->MailStatus & 0xF, 0); }},
      {"plxlink.ini", "useaka=2:240/1", "useaka=2:240/9",
       "Wrong value useaka=2:240/9 in [2:240/100] of %F line 4: it may be a whole address that "
       "is one of the node's own (MainAka or Aka in pellix.ini); it is read as 2:240/9",
       csOk, nullptr},
      {"plxlink.ini", "[1:100/5]", "[1:100]",
       "Wrong section [1:100] of %F line 28: the name may be " + address +
           "; it is read as 1:0/100",
       csOk, [](TCfgBase& c) { EXPECT_NE(c.FindLink(TNetAddr{1, 0, 100, 0}), nullptr); }},
      {"plxarea.ini", "Basetyp=J", "Basetyp=X",
       "Wrong value Basetyp=X in [TEST.ECHO] of %F line 4: it may be one letter of: J JAM, "
       "S Squish, N *.MSG, H Hudson, E Ezycom, R .HDR/.DAT, L HTML, K packet, P passthrough; it "
       "is read as X, no message base: the area's mail is kept in the local packets until its "
       "base type is corrected",
       csOk, [](TCfgBase& c) { EXPECT_NE(c.FindAreaByTag("TEST.ECHO"), nullptr); }},
      {"plxarea.ini", "Typ=E", "Typ=X",
       "Wrong value Typ=X in [TEST.ECHO] of %F line 6: it may be one letter of: E echomail, "
       "L local, N netmail, B bad, D dupes, P passthrough, * requested; it is read as X, a kind "
       "of area no program knows",
       csOk, nullptr},
      {"plxarea.ini", "Uplink=1:100/5", "Uplink=100/5",
       "Wrong value Uplink=100/5 in [FAR.ECHO] of %F line 34: it may be " + address +
           "; it is read as none",
       csOk, [](TCfgBase& c) { EXPECT_EQ(c.FindAreaByTag("FAR.ECHO")->Uplink.Zone, 0); }},
      {"plxarea.ini", "Writelevel=0", "Maxmsgs=lots",
       "Wrong value Maxmsgs=lots in [TEST.ECHO] of %F line 9: it may be a whole number from 0 "
       "to 65535; it is read as 0",
       csOk, [](TCfgBase& c) { EXPECT_EQ(c.FindAreaByTag("TEST.ECHO")->MaxMsgs, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    dir.CopyFixture("basic");
    dir.WriteMainIni();
    sink.reports.clear();
    { auto clean = std::make_unique<TCfgBase>(0); ASSERT_EQ(clean->Status, csOk); }
    EXPECT_TRUE(sink.Lacks("Wrong "));
    if (*c.from)
      Edit(c.file, c.from, c.to);
    else
      dir.Write(c.file, dir.Read(c.file) + c.to);
    std::string report = c.report;
    report.replace(report.find("%F"), 2, dir.Path(c.file));
    sink.reports.clear();
    auto run = std::make_unique<TCfgBase>(0);
    EXPECT_EQ(run->Status, c.status);
    EXPECT_TRUE(sink.Has(report));
    // Once, and only the wrong value: a wrong own address does not make
    // every UseAka wrong.
    int wrong = 0;
    for (const auto& r : sink.reports) wrong += r.Text.starts_with("Wrong ");
    EXPECT_EQ(wrong, 1);
    EXPECT_EQ(sink.Has("The values named above cannot be used: correct them and run again"),
              c.status == csFatal);
    if (c.then) c.then(*run);
    run.reset();
    MsgSizeLimit = kDefaultMsgSizeLimit;
    sink.reports.clear();
    auto program = std::make_unique<TCfgBase>(cmConfigProgram);
    EXPECT_EQ(program->Status, csOk);
    EXPECT_TRUE(sink.Has(report));
  }
}

// Every base letter the configuration program offers (and K, a packet) is
// taken without a word: P, *, B and D give an area no base, which the toss
// treats as a base that is not available.
TEST_F(KeyCheckTest, EveryBaseLetterOfTheConfigurationProgramIsTaken) {
  for (const char* letter : {"N", "S", "J", "E", "L", "P", "*", "B", "D", "K", "h", "r"}) {
    SCOPED_TRACE(letter);
    dir.CopyFixture("basic");
    Edit("plxarea.ini", "Basetyp=J", std::string("Basetyp=") + letter);
    sink.reports.clear();
    auto cfg = std::make_unique<TCfgBase>(0);
    EXPECT_EQ(cfg->Status, csOk);
    EXPECT_TRUE(sink.Lacks("Wrong "));
    TAreaRec* area = cfg->FindAreaByTag("TEST.ECHO");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->BaseTyp, UpLetter(letter[0]));
  }
}

// The netmail folder with a base type of another kind is named as such, not
// as a missing folder.
TEST_F(KeyCheckTest, TheNetmailFolderOfAnotherKindIsNamed) {
  const struct {
    const char* letter;
    std::string said;
  } cases[] = {
      {"J", "The netmail folder %P is no JAM base (BaseTyp=J in [NETMAILFOLDER] of pellix.ini): "
            "it holds a *.MSG base; set BaseTyp=N"},
      {"S", "The netmail folder %P is no Squish base (BaseTyp=S in [NETMAILFOLDER] of "
            "pellix.ini): it holds a *.MSG base; set BaseTyp=N"},
      {"B", "BaseTyp=B in [NETMAILFOLDER] of pellix.ini names no kind of message base: the "
            "netmail folder %P cannot be opened (a *.MSG folder is BaseTyp=N)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letter);
    Edit("pellix.ini", "BaseTyp=N", std::string("BaseTyp=") + c.letter);
    std::string said = c.said;
    said.replace(said.find("%P"), 2, dir.Path("netmail/"));
    sink.reports.clear();
    auto cfg = std::make_unique<TCfgBase>(0);
    EXPECT_EQ(cfg->Status, csNoNetmail);
    EXPECT_TRUE(sink.Has(said));
    EXPECT_TRUE(sink.Lacks("The netmail folder does not exist"));
    cfg.reset();
    dir.WriteMainIni();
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

// An area list that gives no area is named with its reason on every run,
// and a name that leads to a device, a FIFO or a huge file is not read at
// all (no run waits on it or fills its memory).
TEST(AreaListCheck, AnAreaListThatGivesNoAreaIsNamedOnEveryRun) {
  const uint64_t large = kConfigFileMax + 1;
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;  // puts it in place of plxarea.ini
    std::string why;
    bool unread;  // named as a configuration file that is not read
  } cases[] = {
      {"missing", [](const std::string& F) { std::filesystem::remove(F); }, "does not exist",
       false},
      {"empty", [](const std::string& F) { testutil::WriteFile(F, ""); }, "holds no area", false},
      {"comments only", [](const std::string& F) { testutil::WriteFile(F, "; none yet\n"); },
       "holds no area", false},
      {"folder",
       [](const std::string& F) {
         std::filesystem::remove(F);
         std::filesystem::create_directory(F);
       },
       "is a folder", true},
      {"link loop",
       [](const std::string& F) {
         std::filesystem::remove(F);
         std::filesystem::create_symlink(F, F);
       },
       "cannot be reached (a link loop, or a name on its path that is no folder)", true},
      {"fifo",
       [](const std::string& F) {
         std::filesystem::remove(F);
         ASSERT_EQ(mkfifo(F.c_str(), 0644), 0);
       },
       "is not a plain file (a device or a FIFO)", true},
      {"device",
       [](const std::string& F) {
         std::filesystem::remove(F);
         std::filesystem::create_symlink("/dev/zero", F);
       },
       "is not a plain file (a device or a FIFO)", true},
      {"too large",
       [large](const std::string& F) {
         testutil::WriteFile(F, "[BIG.ECHO]\nPath=echo/big\nBasetyp=J\nTyp=E\n");
         std::filesystem::resize_file(F, large);
       },
       "is larger than " + std::to_string(kConfigFileMax) + " bytes", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReportSink sink;
    ConfigDir dir;
    dir.CopyFixture("basic");
    dir.WriteMainIni();
    const std::string ini = dir.Path("plxarea.ini");
    c.make(ini);
    const std::string noAreas = "No area is configured: " + ini + " " + c.why +
                                ". Every echomail counts as for an unknown area until the list "
                                "is mended";
    const std::string unread = "The configuration file " + ini + " " + c.why + ": it is not read";
    for (int run = 1; run <= 2; ++run) {
      sink.reports.clear();
      auto cfg = std::make_unique<TCfgBase>(0);
      EXPECT_EQ(cfg->Status, csOk) << run;
      int named = 0;
      for (const auto& r : sink.reports) named += r.Text == noAreas && r.Level < 0;
      EXPECT_EQ(named, 1) << run;
      EXPECT_EQ(sink.Has(unread), c.unread) << run;
      EXPECT_TRUE(cfg->AreaList == nullptr || cfg->AreaList->Count() == 0);
    }
  }
}

// A list that cannot be read in place of one that was compiled: the run
// goes on with the compiled areas, and nothing of them is written over.
// Once the name is free again, the list is made again from them.
TEST(AreaListCheck, AnUnreadableListLeavesTheCompiledAreasInUse) {
  ReportSink sink;
  ConfigDir dir;
  dir.CopyFixture("basic");
  dir.WriteMainIni();
  { auto cfg = std::make_unique<TCfgBase>(0); ASSERT_EQ(cfg->Status, csOk); }
  const std::string ini = dir.Path("plxarea.ini");
  std::filesystem::remove(ini);
  ASSERT_EQ(mkfifo(ini.c_str(), 0644), 0);
  for (int run = 1; run <= 2; ++run) {
    sink.reports.clear();
    auto cfg = std::make_unique<TCfgBase>(0);
    ASSERT_EQ(cfg->Status, csOk);
    EXPECT_NE(cfg->FindAreaByTag("TEST.ECHO"), nullptr) << run;
    EXPECT_TRUE(sink.HasContaining(ini + " is not a plain file"));
    EXPECT_TRUE(sink.Lacks("No area is configured"));
  }
  std::filesystem::remove(ini);
  { auto cfg = std::make_unique<TCfgBase>(0); ASSERT_EQ(cfg->Status, csOk); }
  EXPECT_NE(dir.Read("plxarea.ini").find("[TEST.ECHO]"), std::string::npos);
}

}  // namespace
