// The services of the tosser object: set-up, the local toss files, the bad
// and dupe area lookups, the open-file budget and the name tests.
#include "toss/tosser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/language.h"
#include "tests/toss/recording_toss.h"
#include "tests/toss/tossnode.h"

namespace {

using tossnode::Echo;
using tossnode::kJamArea;
using tossnode::Node;
using tossnode::RecordingToss;

class TossBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { node.Save(); }
  Node node;
};

TEST_F(TossBaseTest, ConfigurationModeWithoutNetmailFolderIsMinusFive) {
  node.Write("pellix.ini",
             "[PLXAKA]\nMainAka=2:240/1\n[PLXPATH]\nWorkPath=" + node.Dir("work") + "\n");
  cfgtest::ReportSink sink;
  // The configuration file written here replaces the one saved in SetUp. It holds a main address
  // and a work path but no netmail folder. A tosser built in configuration-program mode therefore
  // ends with Status csNoNetmail and reports language text 11 to the sink.
  TTossBase toss(cmConfigProgram);
  EXPECT_EQ(toss.Status, csNoNetmail);
  EXPECT_TRUE(sink.Has(LangText(11)));
}

TEST_F(TossBaseTest, TheErrorFileIsFoundInAnyCaseAndQueuedForTheSysop) {
  // The error file is written in upper case and found all the same. It becomes exactly one sysop
  // line: "@" followed by the file's path.
  node.Write("PELLIX.ERR", "an archiver failed\n");
  cfgtest::ReportSink sink;
  TTossBase toss(0);
  ASSERT_EQ(toss.SysopCount, 1);
  EXPECT_EQ(toss.SysopLines[0], "@" + node.Path("PELLIX.ERR"));
}

TEST_F(TossBaseTest, LocalTossNamesTakeTheNextFreeExtension) {
  // With extensions .000 to .002 taken, the next free name is .003.
  for (const char* ext : {"000", "001", "002"}) node.Write(std::string("work/localpkt.") + ext, "");
  cfgtest::ReportSink sink;
  TTossBase toss(0);
  std::string name;
  // NextLocalTossName creates the file it names, so the later listing sees four packets.
  toss.NextLocalTossName(name);
  EXPECT_EQ(name, node.Dir("work") + "localpkt.003");
  EXPECT_TRUE(std::filesystem::exists(name));  // reserved
  TStringCollection* list = toss.ListLocalPackets(node.Dir("work"));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 4);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(*list->StrAt(i), node.Dir("work") + "localpkt.00" + std::to_string(i));
  FreeCollection(list);
  // A folder holding no local packets gives nullptr, not an empty collection.
  EXPECT_EQ(toss.ListLocalPackets(node.Dir("in")), nullptr);
}

TEST_F(TossBaseTest, AMessageGoesIntoTheLocalTossFileAndReadsBack) {
  cfgtest::ReportSink sink;
  {
    TTossBase toss(0);
    auto m = Echo(kJamArea, "kept for later");
    uint16_t before = OpenFileCount;
    // Writing a message opens the local toss file, which raises OpenFileCount by one. Passing
    // nullptr closes it and brings the count back.
    EXPECT_TRUE(toss.WriteLocalToss(m.get()));
    EXPECT_EQ(OpenFileCount, before + 1);
    EXPECT_TRUE(toss.WriteLocalToss(nullptr));
    EXPECT_EQ(OpenFileCount, before);
  }
  TPktMsgBase pkt;
  pkt.SetPath(node.Dir("work") + "localpkt.000");
  ASSERT_EQ(pkt.OpenBase(), 0);
  TMemMsg msg(0);
  ASSERT_EQ(pkt.GetNextMsg(&msg), 0);
  EXPECT_EQ(msg.Subject, "kept for later");
  // GetNextMsg gives 1 after the last message. A Status of 0 then means the packet read to its
  // end.
  EXPECT_EQ(pkt.GetNextMsg(&msg), 1);
  EXPECT_EQ(pkt.Status, 0);
}

TEST_F(TossBaseTest, AllLocalTossNamesTakenStopsTheRunInsteadOfLooping) {
  for (int n = 0; n < LocalTossNames; ++n) {
    char ext[4];
    // Each extension is n as three hex digits. For example, n = 10 gives "00a" and n = 255 gives
    // "0ff", so every name the tosser could pick already exists.
    std::snprintf(ext, sizeof ext, "%03x", n);
    std::ofstream(node.Path(std::string("work/localpkt.") + ext));
  }
  cfgtest::ReportSink sink;
  TTossBase toss(0);
  // The name starts as "x" so that the check below proves NextLocalTossName clears it.
  std::string name = "x";
  toss.NextLocalTossName(name);
  EXPECT_EQ(name, "");
  auto m = Echo(kJamArea, "nowhere");
  EXPECT_FALSE(toss.WriteLocalToss(m.get()));
  EXPECT_TRUE(toss.AbortFlag);
  EXPECT_TRUE(sink.HasContaining("Every local toss file name is taken"));
  EXPECT_EQ(toss.LocalToss, nullptr);
}

TEST_F(TossBaseTest, BadAndDupeAreasAreFoundOnceAndKept) {
  cfgtest::ReportSink sink;
  TTossBase toss(0);
  // The first lookup finds the area of type B and keeps it in BadArea. Later calls return the same
  // pointer.
  TAreaRec* bad = toss.GetBadArea();
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->Tag, "BADMAIL");
  EXPECT_EQ(toss.BadArea, bad);
  ASSERT_NE(toss.GetDupeArea(), nullptr);
  EXPECT_EQ(toss.GetDupeArea()->Tag, "DUPES");
}

TEST_F(TossBaseTest, WithoutABadAreaTheLookupSearchesEachTime) {
  // Erasing the first default area, BADMAIL, leaves no bad area. The test saves again before
  // building the tosser.
  node.Areas.erase(node.Areas.begin());
  node.Save();
  cfgtest::ReportSink sink;
  TTossBase toss(0);
  EXPECT_EQ(toss.GetBadArea(), nullptr);
  EXPECT_EQ(toss.BadArea, nullptr);
  // An area of type B that turns up later is found.
  toss.AreaList->AreaAt(0)->Typ = 'B';
  EXPECT_EQ(toss.GetBadArea(), toss.AreaList->AreaAt(0));
}

TEST_F(TossBaseTest, AreaBasesOpenWithinTheBudget) {
  node.IniExtra = "MaxFilesOpen=20\n";
  node.Save();
  cfgtest::ReportSink sink;
  TTossBase toss(0);
  TAreaRec* jam = toss.FindAreaByTag(kJamArea);
  ASSERT_NE(jam, nullptr);
  // Another area holds its base open; the budget is nearly spent.
  TAreaRec* squish = toss.FindAreaByTag(tossnode::kSquishArea);
  auto m = Echo(tossnode::kSquishArea, "x");
  ASSERT_TRUE(squish->WriteMsg(m.get()));
  ASSERT_NE(squish->Base, nullptr);
  // With MaxFilesOpen=20, a count of 18 leaves almost no room. It is set again before the second
  // call because the writes in between change it.
  OpenFileCount = 18;
  TAbsMsgBase* base = toss.OpenAreaBase(jam);
  EXPECT_EQ(base, nullptr);  // a JAM base that does not exist yet is not created here
  // Writing a message creates the JAM base, and the nullptr write closes it again.
  jam->WriteMsg(m.get());
  jam->WriteMsg(nullptr);
  OpenFileCount = 18;
  base = toss.OpenAreaBase(jam);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(squish->Base, nullptr);  // closed to make room
  CloseMsgBase(base);
}

TEST_F(TossBaseTest, AnUnsetBudgetKeepsBasesOpen) {
  cfgtest::ReportSink sink;
  TTossBase toss(0);
  // Without a MaxFilesOpen line the budget is above 12.
  EXPECT_GT(toss.MaxFilesOpen, 12);
}

TEST_F(TossBaseTest, RobotNames) {
  cfgtest::ReportSink sink;
  TTossBase toss(0);
  struct {
    const char* Name;
    bool Robot;
  } cases[] = {
      {"AREAFIX", true},     {"areafix   ", true}, {"  Areamgr", true}, {"AREAFIX please", true},
      {"Pellix", true},      {"Sysop", false},     {"", false},         {"AREAFIXER", false},
      {"AREAMANAGER", true},
  };
  for (const auto& c : cases) EXPECT_EQ(toss.IsRobotName(c.Name), c.Robot) << c.Name;
}

TEST_F(TossBaseTest, AliasNamesComeFromTheAliasFile) {
  node.Write("plxalias.cfg", "Hans Muster, PELLIX.JAM\n");
  cfgtest::ReportSink sink;
  TTossBase toss(0);
  // The alias file's name matches regardless of case and surrounding spaces. Only part of the name
  // does not match.
  EXPECT_TRUE(toss.IsAliasName("  hans muster "));
  EXPECT_FALSE(toss.IsAliasName("Hans"));
}

}  // namespace
