// The configuration object: start-up, library versions, the action word, own
// addresses, aliases, the directory check and the open-file budget.
#include <gtest/gtest.h>

#include <memory>

#include "config/areas.h"
#include "config/configuration.h"
#include "config/language.h"
#include "msgbase/open_base.h"
#include "tests/config/cfgtest.h"

namespace {

using cfgtest::ConfigDir;
using cfgtest::ReportSink;

// Each test starts from a fresh copy of the "basic" fixture with a newly written main ini.
class CfgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.CopyFixture("basic");
    dir.WriteMainIni();
  }
  // Clears both library version hooks so that a faked old library in one test cannot make later
  // starts fail.
  void TearDown() override { SetLibVersionProcs({}, {}); }

  // Tests that check a start-up outcome, such as the library check or the directory clashes, pass
  // 0 instead of the default mode.
  std::unique_ptr<TCfgBase> Build(uint16_t Mode = cmConfigProgram) {
    return std::make_unique<TCfgBase>(Mode);
  }

  ConfigDir dir;
  ReportSink sink;
};

TEST_F(CfgTest, ConfigurationDirectoryComesFromTheEnvironment) {
  auto cfg = Build(0);
  EXPECT_EQ(cfg->Status, csOk);
  // BasePath must equal the fixture's base folder, which the test name says reaches the
  // configuration through the environment.
  EXPECT_EQ(cfg->BasePath, dir.Base());
  // The test programs are built into tests/ of the build folder.
  EXPECT_EQ(cfg->ProgDir, std::filesystem::canonical(PELLIX_BINARY_DIR "/tests").string() + "/");
  // A live configuration registers itself as ActiveCfg, and destroying it sets ActiveCfg back to
  // null, as the reset below shows.
  EXPECT_EQ(ActiveCfg, cfg.get());
  EXPECT_TRUE(cfg->NetmailBase != nullptr);
  cfg.reset();
  EXPECT_EQ(ActiveCfg, nullptr);
}

// CurDir records the working directory at construction, and destruction returns to it even after
// the test has moved into work/.
TEST_F(CfgTest, TheCurrentDirectoryIsPutBackAtTheEnd) {
  std::string before = std::filesystem::current_path().string();
  auto cfg = Build();
  EXPECT_EQ(cfg->CurDir, before);
  std::filesystem::current_path(dir.Path("work"));
  cfg.reset();
  EXPECT_EQ(std::filesystem::current_path().string(), before);
}

// The version hook returns 101, so the start stops right after the log is opened; the log is
// removed afterwards only if this test created it.
TEST_F(CfgTest, WithoutTheVariableTheProgramDirectoryIsUsed) {
  // An old library stops the start right after the log was opened, so
  // nothing but the log is written into the program's directory.
  SetLibVersionProcs([] { return 101; }, {});
  std::string log = ProgramDir() + "PELLIX.LOG";
  bool hadLog = std::filesystem::exists(log);
  // The variable is set to an empty value, and the configuration then falls back to ProgramDir()
  // for BasePath.
  setenv("PELLIX", "", 1);
  auto cfg = Build();
  EXPECT_EQ(cfg->BasePath, ProgramDir());
  EXPECT_EQ(cfg->Status, csFatal);
  cfg.reset();
  if (!hadLog) std::filesystem::remove(log);
}

// Each case makes one library too old: PLLIB at 101 (with PLXLIB at 102) is refused with the PLLIB
// text, and PLXLIB at 101 (with PLLIB at 103) is refused with the PLXLIB text; 102 for both passes
// below.
TEST_F(CfgTest, OldLibrariesAreRefused) {
  const struct {
    int32_t pl, plx;
    std::string text;
  } cases[] = {
      {101, 102, "Wrong library version PLLIB.DLL"},
      {103, 101, "Wrong library version PLXLIB.DLL"},
  };
  for (const auto& c : cases) {
    // The lambdas hold c by reference, and each new case replaces them before the next Build, so
    // they are never called after c is gone.
    SetLibVersionProcs([&] { return c.pl; }, [&] { return c.plx; });
    sink.reports.clear();
    auto cfg = Build(0);
    EXPECT_EQ(cfg->Status, csFatal);
    ASSERT_TRUE(sink.Has(c.text)) << c.text;
    // The refusal must be the last report, with level -1 and detail 255.
    EXPECT_EQ(sink.reports.back().Level, -1);
    EXPECT_EQ(sink.reports.back().Detail, 255);
    EXPECT_EQ(cfg->LinkList, nullptr);  // stopped before the lists were loaded
    cfg.reset();
    // The same text must also appear in PELLIX.LOG as an ERROR line; the log is read only after
    // the configuration is destroyed.
    std::string log = dir.Read("PELLIX.LOG");
    EXPECT_NE(log.find("ERROR     > " + c.text + "\n"), std::string::npos);
  }
  SetLibVersionProcs([] { return 102; }, [] { return 102; });
  // With Debug=1 in [PLXFLAGS], both accepted library versions are expected among the reports.
  dir.WriteMainIni("[PLXFLAGS]\nDebug=1\n");
  sink.reports.clear();
  auto cfg = Build(0);
  EXPECT_EQ(cfg->Status, csOk);
  EXPECT_TRUE(sink.Has("PLLIB.DLL  Version 102"));
  EXPECT_TRUE(sink.Has("PLXLIB.DLL Version 102"));
}

// The hooks were cleared in TearDown, so this start uses the versions of the libraries that are
// actually installed.
TEST_F(CfgTest, TheInstalledLibrariesAreRecentEnough) {
  auto cfg = Build(0);
  EXPECT_EQ(cfg->Status, csOk);
}

TEST_F(CfgTest, ActionWord) {
  auto cfg = Build();
  DebugMode = false;
  // actDebug is not kept in the action word: it only switches the global DebugMode on.
  cfg->SetActions(actDebug | actToss);
  EXPECT_TRUE(DebugMode);
  EXPECT_EQ(cfg->Actions, actToss);
  EXPECT_EQ(cfg->TakeNextAction(), actToss);
  EXPECT_EQ(cfg->TakeNextAction(), 0u);

  // TakeNextAction hands out one action per call and removes it, in its own order (unzip, then
  // zip, then new day) rather than the order of the bits.
  cfg->SetActions(actZip | actUnzip | actNewDay);
  EXPECT_EQ(cfg->TakeNextAction(), actUnzip);
  EXPECT_EQ(cfg->TakeNextAction(), actZip);
  EXPECT_EQ(cfg->TakeNextAction(), actNewDay);

  // A bit with no known action is never taken and stays in Actions; ClearActions removes only the
  // bits it names.
  cfg->Actions = 0x80000000;
  EXPECT_EQ(cfg->TakeNextAction(), 0u);
  EXPECT_EQ(cfg->Actions, 0x80000000);
  cfg->SetActions(actScan | actMgr);
  cfg->ClearActions(actScan);
  EXPECT_EQ(cfg->Actions, 0x80000000 | actMgr);
  cfg->ClearAllActions();
  EXPECT_EQ(cfg->Actions, 0u);
  // DebugMode is global, so it is switched off again for the tests that follow.
  DebugMode = false;
}

// For 2:240/5 the first case has both a same-zone aka and same-net akas; the first same-net one,
// {2,240,1,0}, wins. With no same-net aka, the first same-zone one is picked. With neither, the
// result is false and picked is set to all zeros, which overwrites the 9s.
TEST_F(CfgTest, PickOwnAkaPrefersSameNetThenSameZone) {
  const struct {
    std::vector<TNetAddr> akas;
    bool found;
    TNetAddr picked;
  } cases[] = {
      {{{1, 1, 1, 0}, {2, 200, 1, 0}, {2, 240, 1, 0}, {2, 240, 2, 0}}, true, {2, 240, 1, 0}},
      {{{2, 200, 1, 0}, {2, 201, 1, 0}}, true, {2, 200, 1, 0}},
      {{{1, 1, 1, 0}, {3, 240, 1, 0}}, false, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    auto cfg = Build();
    // AkaList is emptied first so that only this case's addresses count as own addresses.
    FreeCollection(cfg->AkaList);
    for (const TNetAddr& a : c.akas) ASSERT_TRUE(cfg->AddAka(a));
    TNetAddr picked{9, 9, 9, 9};
    EXPECT_EQ(cfg->PickOwnAka(TNetAddr{2, 240, 5, 0}, picked), c.found);
    EXPECT_EQ(picked, c.picked);
  }
}

TEST_F(CfgTest, OwnAddresses) {
  auto cfg = Build();
  FreeCollection(cfg->AkaList);
  TNetAddr a;
  // An address with zone 0 is refused, and a refused first add leaves AkaList null instead of
  // creating an empty list.
  EXPECT_FALSE(cfg->AddAka(TNetAddr{0, 240, 1, 0}));
  EXPECT_EQ(cfg->AkaList, nullptr);
  EXPECT_FALSE(cfg->GetAka(1, a));
  EXPECT_EQ(cfg->AkaCount(), 0);
  EXPECT_TRUE(cfg->AddAka(TNetAddr{2, 240, 1, 0}));
  EXPECT_TRUE(cfg->AddAka(TNetAddr{2, 240, 1, 1}));
  // A duplicate address is refused, so the count stays at 2.
  EXPECT_FALSE(cfg->AddAka(TNetAddr{2, 240, 1, 1}));
  EXPECT_FALSE(cfg->AddAka(TNetAddr{0, 240, 1, 0}));
  EXPECT_EQ(cfg->AkaCount(), 2);
  // Indices 0 and 2 give the first and second entry here, and 3 is past the end.
  EXPECT_TRUE(cfg->GetAka(0, a));
  EXPECT_EQ(a, (TNetAddr{2, 240, 1, 0}));
  EXPECT_TRUE(cfg->GetAka(2, a));
  EXPECT_EQ(a, (TNetAddr{2, 240, 1, 1}));
  EXPECT_FALSE(cfg->GetAka(3, a));
  EXPECT_TRUE(cfg->IsOwnAka(TNetAddr{2, 240, 1, 1}));
  EXPECT_FALSE(cfg->IsOwnAka(TNetAddr{2, 240, 1, 2}));
}

// An empty name is refused, and names are stored upper-cased. Adding "Sysop" after "sysop" makes a
// second entry instead of replacing the first: entry 1 keeps test.echo as written, while the
// lookup of SYSOP yields LOCAL.CHAT.
TEST_F(CfgTest, AliasTable) {
  auto cfg = Build();
  EXPECT_FALSE(cfg->AddAlias("", "TEST.ECHO"));
  EXPECT_TRUE(cfg->AddAlias("sysop", "test.echo"));
  EXPECT_TRUE(cfg->AddAlias("Sysop", "LOCAL.CHAT"));
  // An alias whose area does not exist is still added but reported, and looking it up yields an
  // empty target.
  EXPECT_TRUE(cfg->AddAlias("robot", "NO.SUCH.AREA"));
  EXPECT_TRUE(sink.Has("The area of an alias does not exist: NO.SUCH.AREA"));
  std::string s;
  cfg->FindAlias("SYSOP", s);
  EXPECT_EQ(s, "LOCAL.CHAT");
  cfg->FindAlias("robot", s);
  EXPECT_EQ(s, "");
  cfg->AliasName(1, s);
  EXPECT_EQ(s, "SYSOP");
  cfg->AliasTarget(1, s);
  EXPECT_EQ(s, "test.echo");
  // Entries count from 1, so index 0 and any index past the count give an empty name.
  cfg->AliasName(0, s);
  EXPECT_EQ(s, "");
  cfg->AliasName(4, s);
  EXPECT_EQ(s, "");

  // With three entries already in the table, adding names 4 through MaxAliases brings it to the
  // asserted 100; an empty target is accepted, and the 101st add is refused.
  for (int i = 4; i <= MaxAliases; ++i) ASSERT_TRUE(cfg->AddAlias("name" + std::to_string(i), ""));
  EXPECT_EQ(cfg->AliasCount(), 100);
  EXPECT_FALSE(cfg->AddAlias("one.more", ""));
  cfg->AliasName(100, s);
  EXPECT_EQ(s, "NAME100");
}

TEST_F(CfgTest, AreaLookups) {
  auto cfg = Build();
  // Tag lookups ignore case and return the tag upper-cased; an empty tag finds nothing.
  EXPECT_EQ(cfg->FindAreaByTag(""), nullptr);
  ASSERT_NE(cfg->FindAreaByTag("far.echo"), nullptr);
  EXPECT_EQ(cfg->FindAreaByTag("far.echo")->GetTag(), "FAR.ECHO");
  EXPECT_EQ(cfg->FindAreaByNum(0), nullptr);
  // An area's number is its Nr field, so setting Nr to 7 makes number 7 find LOCAL.CHAT, while
  // numbers 0 and 8 find nothing.
  cfg->FindAreaByTag("LOCAL.CHAT")->Nr = 7;
  EXPECT_EQ(cfg->FindAreaByNum(7), cfg->FindAreaByTag("LOCAL.CHAT"));
  EXPECT_EQ(cfg->FindAreaByNum(8), nullptr);
  // FindLink compares the point as well: 2:240/200.1 is a link, but 2:240/200 is not.
  EXPECT_NE(cfg->FindLink(TNetAddr{2, 240, 200, 1}), nullptr);
  EXPECT_EQ(cfg->FindLink(TNetAddr{2, 240, 200, 0}), nullptr);
  EXPECT_EQ(cfg->NoOpQuery(1, 2, 3), 0);
}

// A tag is looked up again where the list changed since it was last found:
// an area taken out, one put before it, one renamed.
TEST_F(CfgTest, AreaLookupsFollowTheListsChanges) {
  auto cfg = Build();
  TAreaRec* far = cfg->FindAreaByTag("FAR.ECHO");
  TAreaRec* chat = cfg->FindAreaByTag("LOCAL.CHAT");
  ASSERT_NE(far, nullptr);
  ASSERT_NE(chat, nullptr);
  // The inserted area moves every other area's position, yet FAR.ECHO is still found by its tag.
  auto* early = new TAreaRec();
  early->Tag = "EARLY.ECHO";
  cfg->AreaList->AtInsert(0, early);
  EXPECT_EQ(cfg->FindAreaByTag("far.echo"), far);
  EXPECT_EQ(cfg->FindAreaByTag("EARLY.ECHO"), early);
  // Delete takes FAR.ECHO out of the list without freeing it, so the test deletes it at the end.
  cfg->AreaList->Delete(far);
  EXPECT_EQ(cfg->FindAreaByTag("FAR.ECHO"), nullptr);
  EXPECT_EQ(cfg->FindAreaByTag("LOCAL.CHAT"), chat);
  // Renaming through the pointer changes what a lookup matches: the old tag finds nothing, and the
  // new tag, in any case, finds the same record.
  chat->Tag = "LOCAL.TALK";
  EXPECT_EQ(cfg->FindAreaByTag("LOCAL.CHAT"), nullptr);
  EXPECT_EQ(cfg->FindAreaByTag("local.talk"), chat);
  delete far;
}

TEST_F(CfgTest, DirectorySetupIsChecked) {
  auto cfg = Build();
  cfg->CheckPathSetup();
  EXPECT_EQ(cfg->Status, csOk);
  ASSERT_NE(cfg->NetmailBase, nullptr);

  // A missing WorkPath sets csPathError and reports text 12 with the path and a mkdir -p hint.
  cfg->WorkPath = dir.Path("nowork/");
  cfg->CheckPathSetup();
  EXPECT_EQ(cfg->Status, csPathError);
  EXPECT_TRUE(sink.Has(LangText(12) + " -> " + dir.Path("nowork/") + " (mkdir -p " +
                       dir.Path("nowork/") + ")"));

  cfg->WorkPath = dir.Path("work/");
  // A folder that is missing is told apart from one that cannot be opened.
  dir.Write("bad.jhr", std::string(1024, 'x'));
  // A missing *.MSG folder, an empty path, or a missing JAM base all report text 22. The 1024-byte
  // bad.jhr filled with 'x' is a JAM header that exists but cannot be opened, which reports text
  // 11. Every case sets csNoNetmail.
  const struct {
    char type;
    std::string path;
    int32_t text;
  } netmail[] = {
      {'N', dir.Path("nonet/"), 22},
      {'N', "", 22},
      {'J', dir.Path("nojam"), 22},
      {'J', dir.Path("bad"), 11},
  };
  for (const auto& c : netmail) {
    cfg->NetmailBaseTyp = c.type;
    cfg->NetmailPath = c.path;
    sink.reports.clear();
    cfg->CheckPathSetup();
    EXPECT_EQ(cfg->Status, csNoNetmail) << c.path;
    EXPECT_TRUE(sink.Has(LangText(c.text) + " -> " + c.path)) << c.path;
  }
  // The two texts must differ, or the cases above could not tell a missing folder from one that
  // cannot be opened.
  EXPECT_NE(LangText(22), LangText(11));
  cfg->NetmailBaseTyp = 'N';
  cfg->NetmailPath = dir.Path("netmail/");

  // Directories compare as written, case and all; an empty one is never tested.
  std::filesystem::create_directories(dir.Path("In"));
  std::filesystem::create_directories(dir.Path("in"));
  // "In" and "in" are different directories on a case-sensitive file system, so Inbound and
  // Outbound do not clash.
  cfg->Inbound = dir.Path("In") + "/";
  cfg->Outbound = dir.Path("in") + "/";
  cfg->CheckPathSetup();
  EXPECT_EQ(cfg->Status, csOk);

  // Only warned about.
  cfg->LocalInbound = cfg->Inbound;
  // LocalInbound equal to both Inbound and UnsecInbound gives one warning for each, and the status
  // stays csOk.
  cfg->UnsecInbound = cfg->Inbound;
  sink.reports.clear();
  cfg->CheckPathSetup();
  EXPECT_TRUE(sink.Has("LOCALINBOUND is the same directory as INBOUND"));
  EXPECT_TRUE(sink.Has("LOCALINBOUND is the same directory as UNSECINBOUND"));
  EXPECT_EQ(cfg->Status, csOk);
}

// Each case gives the first key the directory of the second and expects csPathError, with exactly
// one error report, whose text is LangText(c.text).
TEST_F(CfgTest, ClashingDirectoriesStopTheStart) {
  // Two keys of [PLXPATH] naming the same directory, and the text reported.
  const struct {
    const char* first;
    const char* second;
    int32_t text;
  } clashes[] = {
      {"TmpOutbound", "WorkPath", 25},     {"InBound", "OutBound", 14},
      {"InBound", "TmpOutbound", 15},      {"InBound", "WorkPath", 13},
      {"UnsecInbound", "OutBound", 17},    {"UnsecInbound", "TmpOutbound", 18},
      {"UnsecInbound", "WorkPath", 16},    {"LocalInbound", "OutBound", 20},
      {"LocalInbound", "TmpOutbound", 21}, {"LocalInbound", "WorkPath", 19},
      {"TmpInbound", "OutBound", 23},      {"TmpInbound", "TmpOutbound", 24},
  };
  const std::string keys[] = {"InBound",    "UnsecInbound", "LocalInbound",
                              "TmpInbound", "OutBound",     "TmpOutbound"};
  // The six directories are made once; every case writes all the keys except the clashing one to
  // the main ini.
  for (const std::string& key : keys) std::filesystem::create_directories(dir.Path("d" + key));
  for (const auto& c : clashes) {
    // Every directory its own, then the second one's value given to the first.
    std::string lines;
    for (const std::string& key : keys)
      if (key != c.first) lines += key + "=" + dir.Path("d" + key) + "\n";
    std::string second(c.second);
    // WorkPath is not among the written keys, so the fixture's work folder stands for its value.
    lines += std::string(c.first) + "=" + dir.Path(second == "WorkPath" ? "work" : "d" + second);
    dir.WriteMainIni(lines + "\n");
    sink.reports.clear();
    auto cfg = Build(0);
    EXPECT_EQ(cfg->Status, csPathError) << c.first << " " << c.second;
    std::vector<std::string> errors;
    for (const cfgtest::Report& r : sink.reports)
      if (r.Level < 0 && r.Text.find("plxarea.ini") == std::string::npos) errors.push_back(r.Text);
    EXPECT_EQ(errors, std::vector<std::string>{LangText(c.text)}) << c.first << " " << c.second;
  }
}

TEST_F(CfgTest, ClosingAreasFreesTheBudgetFromTheEnd) {
  auto cfg = Build();
  ASSERT_EQ(cfg->AreaList->Count(), 3);
  const uint16_t before = OpenFileCount;
  // Opens an *.MSG base in a folder of its own and holds 5 files on the area, each of which counts
  // in OpenFileCount.
  auto open = [&](int32_t i) {
    TAreaRec* area = cfg->AreaList->AreaAt(i);
    area->Base = OpenOrCreateMsgBase('N', dir.Path("base" + std::to_string(i) + "/"), 0);
    ASSERT_NE(area->Base, nullptr);
    area->BaseFiles.Hold(5);
  };
  for (int32_t i = 0; i < 3; ++i) open(i);
  EXPECT_EQ(OpenFileCount, before + 15);
  // With 15 files open and 5 as the argument, areas 2 and 1 are closed from the end of the list
  // (10 files), and area 0 stays open.
  EXPECT_EQ(cfg->CloseOpenAreas(5, nullptr), 10);
  EXPECT_NE(cfg->AreaList->AreaAt(0)->Base, nullptr);
  EXPECT_EQ(cfg->AreaList->AreaAt(1)->Base, nullptr);
  EXPECT_EQ(cfg->AreaList->AreaAt(2)->Base, nullptr);
  EXPECT_EQ(OpenFileCount, before + 5);

  open(2);
  // With area 2 reopened (10 open) and 0 as the argument, area 0 is closed (5 files) while area 2,
  // the area passed in, is spared.
  EXPECT_EQ(cfg->CloseOpenAreas(0, cfg->AreaList->AreaAt(2)), 5);
  EXPECT_EQ(cfg->AreaList->AreaAt(0)->Base, nullptr);
  EXPECT_NE(cfg->AreaList->AreaAt(2)->Base, nullptr);
  EXPECT_EQ(OpenFileCount, before + 5);
}

TEST_F(CfgTest, PacketFilesAreListedWithTheirDirectory) {
  std::string in = dir.Path("in/");
  // A directory named dir.pkt and the file c.txt must both be skipped; .PKT matches in either
  // case.
  std::filesystem::create_directories(in + "dir.pkt");
  for (const char* name : {"b.PKT", "a.pkt", "c.txt"}) dir.Write("in/" + std::string(name), "x");
  // An empty path or a folder without packets gives null when no list is passed in.
  EXPECT_EQ(ListPktFiles("", nullptr), nullptr);
  EXPECT_EQ(ListPktFiles(dir.Path("work/"), nullptr), nullptr);
  std::unique_ptr<TStringCollection> list(ListPktFiles(in, nullptr));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 2);
  // Entries are full paths in name order.
  EXPECT_EQ(*list->StrAt(0), in + "a.pkt");
  EXPECT_EQ(*list->StrAt(1), in + "b.PKT");
  // When a list is passed in, that same list is returned even if nothing is added to it.
  EXPECT_EQ(ListPktFiles(dir.Path("work/"), list.get()), list.get());
  list->FreeAll();
}

TEST_F(CfgTest, OptionWords) {
  auto cfg = Build();
  cfg->Options = 0;
  cfg->SetOption(optKillDupes | optNoInfoMsg, true);
  // HasOption is true when any bit of the mask is set: KillDupes alone makes KillDupes|Multiline
  // true.
  EXPECT_TRUE(cfg->HasOption(optKillDupes | optMultiline));
  EXPECT_FALSE(cfg->HasOption(optMultiline));
  // Switching an option off clears only its own bits; the manager options in MgrOptions behave the
  // same way.
  cfg->SetOption(optKillDupes, false);
  EXPECT_EQ(cfg->Options, optNoInfoMsg);
  cfg->SetMgrOption(mgrSendStartMsg, true);
  EXPECT_TRUE(cfg->HasMgrOption(mgrSendStartMsg));
  cfg->SetMgrOption(mgrSendStartMsg, false);
  EXPECT_EQ(cfg->MgrOptions, 0u);
}

}  // namespace
