// Own addresses, aliases, uplinks and groups of the configuration object.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/areas.h"
#include "config/configuration.h"
#include "config/groups.h"
#include "platform/env.h"
#include "support/file_helpers.h"
#include "support/record_collections.h"
#include "tests/common/testutil.h"
#include "tests/config/cfgtest.h"
#include "tests/config/listtest.h"

namespace {

// Every test here starts from CfgDirTest, so it has the basic fixture files, a freshly written
// pellix.ini, a built object and an empty report list; the helpers below turn the object's lists
// into strings that can be compared whole.
class CfgListsTest : public listtest::CfgDirTest {
 protected:
  // GetAka counts from 1 and returns false past the last address, so the loop stops at the first
  // gap; with only MainAka from pellix.ini this gives {"2:240/1"}.
  std::vector<std::string> Akas() {
    std::vector<std::string> out;
    TNetAddr a;
    for (int32_t i = 1; cfg->GetAka(i, a); ++i) out.push_back(AddrToAddrStr(a));
    return out;
  }
  // Alias indexes also run from 1 to AliasCount; an alias whose target is empty comes out as
  // "NAME=", as WRITER and PLAIN do in the alias test.
  std::vector<std::string> Aliases() {
    std::vector<std::string> out;
    for (int32_t i = 1; i <= cfg->AliasCount(); ++i) {
      std::string name, target;
      cfg->AliasName(i, name);
      cfg->AliasTarget(i, target);
      out.push_back(name + "=" + target);
    }
    return out;
  }
  // Unlike the alias and address helpers, Index is zero-based here, and the cast relies on
  // UplinkList holding only TUplinkRec items.
  TUplinkRec& Uplink(int32_t Index) {
    return *static_cast<TUplinkRec*>(cfg->UplinkList->At(Index));
  }
  // The same for GroupList, whose items are taken as TGroupRec.
  TGroupRec& Group(int32_t Index) { return *static_cast<TGroupRec*>(cfg->GroupList->At(Index)); }
};

// ---- PLXAKA.CFG ----

TEST_F(CfgListsTest, AkaFileTakesTheAddressLines) {
  // The lines cover a trailing ';' comment, a comma after the address, a zoneless address, a
  // four-character line, a comment, an empty line and an address padded with blanks; only full
  // addresses are expected to be taken.
  dir.Write("PLXAKA.CFG",
            "2:240/1 ; main\r\n2:240/2,comment\n240/3\n1:2/\n; a comment\n\n  3:33/3.1  \n");
  cfg->ReadAkaCfg();
  EXPECT_EQ(Akas(), (std::vector<std::string>{"2:240/1", "2:240/2", "3:33/3.1"}));
  EXPECT_TRUE(sink.Has("Error in PLXAKA.CFG, line: 240/3"));
  EXPECT_EQ(sink.reports.size(), 1u);  // the four-character line is skipped silently
  EXPECT_EQ(cfg->Status, csOk);
}

TEST_F(CfgListsTest, MissingAkaFileKeepsTheAddresses) {
  // With no PLXAKA.CFG, the main address from pellix.ini stays the only one.
  std::filesystem::remove(dir.Path("PLXAKA.CFG"));
  cfg->ReadAkaCfg();
  EXPECT_EQ(Akas(), (std::vector<std::string>{"2:240/1"}));
}

TEST_F(CfgListsTest, UnreadableAkaFileIsFatal) {
  // As a file without read permission.
  listtest::RefusingEnv env(
      [](std::string_view Name, const platform::OpenOptions&) {
        // Only the open of PLXAKA.CFG is refused, whatever its folder; the previous environment
        // comes back when env goes out of scope.
        return Name.ends_with("PLXAKA.CFG");
      },
      platform::kDosAccessDenied);
  // A missing file is harmless, but a refused open is fatal, and it leaves not even the main
  // address.
  cfg->ReadAkaCfg();
  EXPECT_EQ(cfg->Status, csFatal);
  EXPECT_EQ(cfg->AkaCount(), 0);
}

// ---- plxalias.cfg ----

TEST_F(CfgListsTest, AliasFileIsReadAndWrittenBack) {
  // The lines cover an alias with an area and a comment, the name "ab", an unknown area, a comment
  // and an alias without an area; the expected list is upper-cased and has no entry for "ab".
  dir.Write("plxalias.cfg",
            "sysop, test.echo ; the sysop\nab, test.echo\nWriter,no.such\n; comment\nplain\n");
  cfg->ReadAliasCfg();
  const std::vector<std::string> expected{"SYSOP=TEST.ECHO", "WRITER=", "PLAIN="};
  EXPECT_EQ(Aliases(), expected);
  EXPECT_TRUE(sink.Has("The area of an alias does not exist: NO.SUCH"));

  // The written file drops comments and has no comma for empty targets, and reading it again must
  // give the very same list.
  cfg->WriteAliasCfg();
  EXPECT_EQ(dir.Read("plxalias.cfg"), "SYSOP, TEST.ECHO\nWRITER\nPLAIN\n");
  cfg->ReadAliasCfg();
  EXPECT_EQ(Aliases(), expected);
}

TEST_F(CfgListsTest, AliasFileStopsAtOneHundredAliases) {
  std::string text;
  // The file holds 105 distinct names from name0 upward; only the first 100 are kept, so the last
  // one is NAME99.
  for (int i = 0; i < 105; ++i) text += "name" + std::to_string(i) + "\n";
  dir.Write("plxalias.cfg", text);
  cfg->ReadAliasCfg();
  ASSERT_EQ(cfg->AliasCount(), 100);
  std::string last;
  cfg->AliasName(100, last);
  EXPECT_EQ(last, "NAME99");
}

// ---- uplinks ----

TEST_F(CfgListsTest, OldUplinkFileIsConvertedOnce) {
  // Without plxuplnk.ini, ReadUplinkIni falls back to the old PLXUPLNK.CFG, which is split on
  // commas and blanks alike.
  std::filesystem::remove(dir.Path("plxuplnk.ini"));
  dir.Write("PLXUPLNK.CFG",
            "; zone, uplink, group, manager, list, levels\n"
            "2,2:240/1,A,,c:\\list.txt,10,20\n"
            "1 1:100/5 B AreaFix, echoes.lst ,x,7\n"
            "zone,2:240/9,C\n");
  // The list read when the object was built is dropped, so the count below shows only what this
  // read found.
  FreeCollection(cfg->UplinkList);
  cfg->ReadUplinkIni();
  ASSERT_EQ(cfg->UplinkList->Count(), 2);
  const TUplinkRec& a = Uplink(0);
  EXPECT_EQ(a.Zone, 2);
  EXPECT_EQ(a.Addr, (TNetAddr{2, 240, 1, 0}));
  EXPECT_EQ(a.Group, 'A');
  EXPECT_EQ(a.Mgr, "Areamgr");
  // Backslashes in the list file name become forward slashes.
  EXPECT_EQ(a.EchoListFile, "c:/list.txt");
  EXPECT_EQ(a.ReadLevel, 10);
  EXPECT_EQ(a.WriteLevel, 20);
  EXPECT_EQ(a.SortKey, 2 * 256 + 11);
  const TUplinkRec& b = Uplink(1);
  EXPECT_EQ(b.Addr, (TNetAddr{1, 100, 5, 0}));
  EXPECT_EQ(b.Group, 'B');
  EXPECT_EQ(b.Mgr, "AreaFix");
  EXPECT_EQ(b.EchoListFile, "echoes.lst");
  // The level "x" reads as 0, and the field after it is still taken as the write level 7.
  EXPECT_EQ(b.ReadLevel, 0);
  EXPECT_EQ(b.WriteLevel, 7);

  // The conversion wrote plxuplnk.ini, which is read from now on.
  ASSERT_TRUE(dir.Exists("plxuplnk.ini"));
  // Keys are written in upper case in a fixed order, and the area limits appear as 0 when the old
  // file had none.
  EXPECT_NE(dir.Read("plxuplnk.ini")
                .find("[UpLink1]\nZONE=2\nAKA=2:240/1\nGROUP=A\nMGR=Areamgr\n"
                      "ECHOLISTFILE=c:/list.txt\nREADLEVEL=10\nWRITELEVEL=20\nAREAMAXMSGS=0\n"
                      "AREAMINMSGS=0\nAREADAYSOLD=0\n"),
            std::string::npos)
      << dir.Read("plxuplnk.ini");
  std::vector<std::string> first;
  for (int32_t i = 0; i < 2; ++i) first.push_back(AddrToAddrStr(Uplink(i).Addr) + Uplink(i).Mgr);
  // The old file now holds something else, yet the second read gives the same uplinks, so
  // plxuplnk.ini is what gets read.
  dir.Write("PLXUPLNK.CFG", "9,9:9/9,Z\n");
  FreeCollection(cfg->UplinkList);
  cfg->ReadUplinkIni();
  std::vector<std::string> second;
  for (int32_t i = 0; i < cfg->UplinkList->Count(); ++i)
    second.push_back(AddrToAddrStr(Uplink(i).Addr) + Uplink(i).Mgr);
  EXPECT_EQ(second, first);
}

TEST_F(CfgListsTest, DeletedUplinksStayDeleted) {
  // The object was built before this write, so its one uplink comes from the fixture's
  // plxuplnk.ini; the old file is there to show that an emptied list does not bring it back.
  dir.Write("PLXUPLNK.CFG", "2,2:240/1,A\n");
  ASSERT_EQ(cfg->UplinkList->Count(), 1);
  // FreeAll empties the list but keeps it; writing it must still leave a plxuplnk.ini, and the
  // previous text must go to plxuplnk.bak.
  cfg->UplinkList->FreeAll();
  cfg->WriteUplinkIni();
  EXPECT_TRUE(dir.Exists("plxuplnk.ini"));
  EXPECT_NE(dir.Read("plxuplnk.bak").find("[UpLink1]"), std::string::npos);

  FreeCollection(cfg->UplinkList);
  cfg->ReadUplinkIni();
  EXPECT_EQ(cfg->UplinkList->Count(), 0);
}

TEST_F(CfgListsTest, UplinkSectionsAreTakenWhateverTheirNames) {
  // The sections cover a repeated name, a section with ZONE=0, lower-case keys, a two-letter group
  // and a manager name over twenty characters; only three records are expected, so the ZONE=0
  // section is left out.
  dir.Write("plxuplnk.ini",
            "[UpLink1]\nZONE=2\nAKA=2:240/1\nAREAMAXMSGS=100\nAREAMINMSGS=10\nAREADAYSOLD=30\n"
            "[Off]\nZONE=0\nAKA=2:240/2\n"
            "[anything]\nzone=1\naka=1:100/5\ngroup=BC\nmgr=AVeryLongManagerNameBeyondTwenty\n"
            "[UpLink1]\nZONE=3\nAKA=3:3/3\n");
  FreeCollection(cfg->UplinkList);
  cfg->ReadUplinkIni();
  ASSERT_EQ(cfg->UplinkList->Count(), 3);
  // With no MGR and no GROUP, the manager becomes "AreaMgr" and the group a blank.
  EXPECT_EQ(Uplink(0).Mgr, "AreaMgr");
  EXPECT_EQ(Uplink(0).Group, ' ');
  EXPECT_EQ(Uplink(0).AreaMaxMsgs, 100);
  EXPECT_EQ(Uplink(0).AreaMinMsgs, 10);
  EXPECT_EQ(Uplink(0).AreaDaysOld, 30);
  EXPECT_EQ(Uplink(1).Addr, (TNetAddr{1, 100, 5, 0}));
  EXPECT_EQ(Uplink(1).Group, 'B');
  // The group keeps only its first letter, and the manager is cut to twenty characters.
  EXPECT_EQ(Uplink(1).Mgr, "AVeryLongManagerName");
  EXPECT_EQ(Uplink(2).Addr, (TNetAddr{3, 3, 3, 0}));
}

TEST_F(CfgListsTest, WrittenUplinksReadBackIntoEqualRecords) {
  // Every field, SortKey included, goes into one string, so any field that is lost or changed on
  // the way through the file shows up as a mismatch.
  auto fields = [](const TUplinkRec& u) {
    return std::to_string(u.Zone) + "|" + AddrToAddrStr(u.Addr) + "|" + u.Group + "|" + u.Mgr +
           "|" + u.EchoListFile + "|" + std::to_string(u.ReadLevel) + "|" +
           std::to_string(u.WriteLevel) + "|" + std::to_string(u.AreaMaxMsgs) + "|" +
           std::to_string(u.AreaMinMsgs) + "|" + std::to_string(u.AreaDaysOld) + "|" +
           std::to_string(u.SortKey);
  };
  auto* u = new TUplinkRec();
  u->Zone = 3;
  u->Addr = {3, 33, 4, 5};
  u->Group = 'C';
  u->Mgr = "AreaFix";
  u->EchoListFile = "/lists/three.lst";
  u->ReadLevel = 11;
  u->WriteLevel = 12;
  u->AreaMaxMsgs = 13;
  u->AreaMinMsgs = 14;
  u->AreaDaysOld = 15;
  // SortKey is filled from the other fields before insertion, so the record read back can match it
  // field for field.
  u->SetSortKey();
  cfg->UplinkList->Insert(u);
  std::vector<std::string> before;
  for (int32_t i = 0; i < cfg->UplinkList->Count(); ++i) before.push_back(fields(Uplink(i)));
  // The second record is the one uplink the fixture already holds.
  ASSERT_EQ(before.size(), 2u);

  cfg->WriteUplinkIni();
  FreeCollection(cfg->UplinkList);
  cfg->ReadUplinkIni();
  std::vector<std::string> after;
  for (int32_t i = 0; i < cfg->UplinkList->Count(); ++i) after.push_back(fields(Uplink(i)));
  EXPECT_EQ(after, before);
}

TEST_F(CfgListsTest, ListFilesThatCannotBeWrittenStayInPlace) {
  // Both files are saved before the writes, so after the refused writes they can be compared byte
  // for byte.
  const std::string uplinks = dir.Read("plxuplnk.ini");
  const std::string groups = dir.Read("plxgroup.ini");
  dir.Write("PLXUPLNK.CFG", "9,9:9/9,Z\n");
  cfg->UplinkList->FreeAll();
  cfg->GroupList->FreeAll();
  {
    // Only opens that make a new file are refused, as on a full disk; the block ends the refusal
    // before the files are read back.
    listtest::RefusingEnv full(listtest::NewFile, platform::kDosDiskFull);
    cfg->WriteUplinkIni();
    cfg->WriteGroupIni();
  }
  // The refused writes leave both files as they were, neither emptied nor replaced.
  EXPECT_EQ(dir.Read("plxuplnk.ini"), uplinks);
  EXPECT_EQ(dir.Read("plxgroup.ini"), groups);
  // So the old uplink file is not converted again.
  FreeCollection(cfg->UplinkList);
  cfg->ReadUplinkIni();
  ASSERT_EQ(cfg->UplinkList->Count(), 1);
  EXPECT_EQ(Uplink(0).Addr, (TNetAddr{1, 100, 5, 0}));
}

// ---- groups ----

TEST_F(CfgListsTest, GroupsAreReadInTagOrderAndDuplicatesDropped) {
  // Group1 sets every field, with a backslash path, a lower-case stat area and base type; Group2
  // has a non-numeric format; Group3 repeats the tag A; the tags are not in order.
  dir.Write("plxgroup.ini",
            "[Group1]\nTag=C\nDesc=Third\nAreaPath=c:\\echo\nRulePath=/rules\nStatArea=stats\n"
            "RuleListFile=rules.lst\nRuleListDate=20240301\nRuleListFormat=2\nStartArea=300\n"
            "UpLink=2:240/100\nAreaBaseTyp=j\n"
            "[Group2]\nTag=A\nDesc=First\nRuleListFormat=x\n"
            "[Group3]\nTag=A\nDesc=Again\n"
            "[Group4]\nTag=B\nDesc=Second\n");
  FreeCollection(cfg->GroupList);
  cfg->ReadGroupIni();
  ASSERT_EQ(cfg->GroupList->Count(), 3);
  // The second A section (Desc=Again) is reported and dropped, and the first one is kept.
  EXPECT_TRUE(sink.Has("Group defined twice in plxgroup.ini: A"));
  EXPECT_EQ(Group(0).Desc.Get(), "First");
  // A format that is not a number reads as 0.
  EXPECT_EQ(Group(0).RuleListFormat, 0);
  EXPECT_EQ(Group(1).Desc.Get(), "Second");
  const TGroupRec& c = Group(2);
  // Paths get forward slashes and a trailing slash, and the stat area is upper-cased.
  EXPECT_EQ(c.AreaPath.Get(), "c:/echo/");
  EXPECT_EQ(c.RulePath.Get(), "/rules/");
  EXPECT_EQ(c.StatArea.Get(), "STATS");
  EXPECT_EQ(c.RuleListDate, 20240301);
  EXPECT_EQ(c.RuleListFormat, 2);
  EXPECT_EQ(c.StartArea, 300);
  EXPECT_EQ(c.Uplink, (TNetAddr{2, 240, 100, 0}));
  EXPECT_EQ(c.AreaBaseTyp, 'J');  // type letters in any case

  std::string desc;
  cfg->GroupDesc('B', desc);
  EXPECT_EQ(desc, "Second");
  // An unknown tag gives an empty description, which overwrites what desc held before.
  cfg->GroupDesc('Q', desc);
  EXPECT_EQ(desc, "");

  // Written in tag order, and read back into equal records.
  cfg->WriteGroupIni();
  std::string text = dir.Read("plxgroup.ini");
  // Sections are renumbered in tag order, a blank line follows each one, unset fields are left
  // out, and the keys follow a fixed order of their own.
  EXPECT_NE(text.find("[Group1]\nTag=A\nDesc=First\n\n[Group2]\nTag=B\nDesc=Second\n\n"
                      "[Group3]\nTag=C\nDesc=Third\nAreaBaseTyp=J\nAreaPath=c:/echo/\n"
                      "StartArea=300\nUpLink=2:240/100\nRulePath=/rules/\n"
                      "RuleListFile=rules.lst\nRuleListFormat=2\nRuleListDate=20240301\n"
                      "StatArea=STATS\n"),
            std::string::npos)
      << text;
  auto fields = [](const TGroupRec& g) {
    return std::string(1, g.Tag) + "|" + g.Desc.Get() + "|" + AddrToAddrStr(g.Uplink) + "|" +
           g.AreaBaseTyp + "|" + g.AreaPath.Get() + "|" + std::to_string(g.StartArea) + "|" +
           g.RulePath.Get() + "|" + g.StatArea.Get() + "|" + g.RuleListFile.Get() + "|" +
           std::to_string(g.RuleListDate) + "|" + std::to_string(g.RuleListFormat);
  };
  std::vector<std::string> before;
  for (int32_t i = 0; i < 3; ++i) before.push_back(fields(Group(i)));
  FreeCollection(cfg->GroupList);
  cfg->GroupDesc('C', desc);  // reads the file first
  EXPECT_EQ(desc, "Third");
  // The list that GroupDesc read holds the same three groups in the same order, each equal field
  // for field.
  ASSERT_EQ(cfg->GroupList->Count(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(fields(Group(i)), before[i]);
}

TEST_F(CfgListsTest, ListWritersKeepTheOldFileAsBak) {
  // The fixture data is written unchanged, so each .bak holds the previous text and each new file
  // the same entries.
  cfg->WriteGroupIni();
  cfg->WriteUplinkIni();
  EXPECT_NE(dir.Read("plxgroup.bak").find("Desc=Sample echoes"), std::string::npos);
  EXPECT_NE(dir.Read("plxuplnk.bak").find("MGR=AreaFix"), std::string::npos);
  EXPECT_NE(dir.Read("plxgroup.ini").find("Desc=Sample echoes"), std::string::npos);
  EXPECT_NE(dir.Read("plxuplnk.ini").find("MGR=AreaFix"), std::string::npos);
}

}  // namespace
