// The area list by template and the reset of the area statistics.
#include <gtest/gtest.h>

#include <string>

#include "config/areas.h"
#include "config/configuration.h"
#include "tests/common/testutil.h"
#include "tests/config/outtest.h"

namespace {

using outtest::Node;

// Two areas: a JAM echo with every listed field set, and a Hudson local area with only the tag,
// board, base and type set. HmbPath gives the Hudson area's path column.
class AreaListTest : public ::testing::Test {
 protected:
  AreaListTest() : node("", ""), list(10, 10) {
    node.cfg->HmbPath = "/bbs/hmb/";
    auto* echo = new TAreaRec();
    echo->Tag = "TEST.ECHO";
    echo->Nr = 5;
    echo->Path = "/msg/test";
    echo->BaseTyp = 'J';
    echo->Group = 'A';
    echo->Typ = 'E';
    echo->MainAka = {2, 240, 1, 0};
    echo->Uplink = {2, 240, 100, 0};
    echo->Desc = "A test echo";
    echo->Origin = "Somewhere";
    echo->RuleFile = "/rules/test.txt";
    echo->LastMsgRcvd = DMYtoDate(24, 12, 2025);
    list.Insert(echo);
    auto* hudson = new TAreaRec();
    hudson->Tag = "LOCAL";
    hudson->Nr = 12;
    hudson->BaseTyp = 'H';
    hudson->Typ = 'L';
    list.Insert(hudson);
  }
  // The areas were made with new and inserted as pointers, so the fixture frees them.
  ~AreaListTest() override { list.FreeAll(); }

  // Writes the list in Template to areas.txt and returns the file's text; a non-empty Name becomes
  // a "; " comment line in front.
  std::string Export(const std::string& Template, const std::string& Name = "") {
    list.ExportAreaList(Name, Template, node.dir.Path("areas.txt"));
    return node.dir.Read("areas.txt");
  }

  Node node;
  TAreaList list;
};

// Every placeholder keeps the width it has in the template, brackets and
// blanks included.
TEST_F(AreaListTest, EveryPlaceholderFillsItsOwnWidth) {
  std::string tmpl =
      "[NAME        ]|[ desc ]|[rule          ]|[PATH       ]|[TYP]|[BASE]|[NR]|[AKA      ]|"
      "[UPLINK        ]|[GROUP]|[origin  ]|[LASTMSG ]|[FOO]|[]";
  // Examples: "[ desc ]" is 8 wide, so the description is cut to "A test e". The unknown "[FOO]"
  // becomes five blanks, and "[]" stays as written. The Hudson area shows HmbPath as its path,
  // "0:0/0" for the unset addresses and "01.01.00" for the unset date.
  std::string golden =
      "; Pellix areas\n"
      "TEST.ECHO     |A test e|/rules/test.txt |/msg/test    |E    |J     |5   |2:240/1    |"
      "2:240/100       |A      |Somewhere |24.12.25  |     |[]\n"
      "LOCAL         |        |                |/bbs/hmb/    |L    |H     |12  |0:0/0      |"
      "0:0/0           |       |          |01.01.00  |     |[]\n";
  EXPECT_EQ(Export(tmpl, "Pellix areas"), golden);
}

TEST_F(AreaListTest, PlaceholdersOfTheTemplateKeepTheirColumns) {
  // "[name]" is 6 wide, so "TEST.ECHO" becomes "TEST.E" and "LOCAL" is padded to 6; "[nr]" is 4
  // wide, giving "5   ".
  EXPECT_EQ(Export("[name]-[nr]"), "TEST.E-5   \nLOCAL -12  \n");
  // An unclosed placeholder runs to the end of the template.
  EXPECT_EQ(Export("x [name"), "x TEST.\nx LOCAL\n");
}

TEST_F(AreaListTest, MissingNameOrTemplateIsReported) {
  // Each missing input gives its own report; with an empty template no file is created.
  list.ExportAreaList("", "[NAME]", "");
  EXPECT_TRUE(node.sink.Has("   no Filename"));
  list.ExportAreaList("", "", node.dir.Path("areas.txt"));
  EXPECT_TRUE(node.sink.Has("   no Template"));
  EXPECT_FALSE(node.dir.Exists("areas.txt"));
  list.ExportAreaList("", "[NAME]", node.dir.Path("nodir/areas.txt"));
  EXPECT_TRUE(node.sink.Has("   File I/O error " + node.dir.Path("nodir/areas.txt")));
}

TEST_F(AreaListTest, StatisticsStartAnewWhereThereWasFlow) {
  TAreaRec* echo = list.AreaAt(0);
  TAreaRec* local = list.AreaAt(1);
  // Only the echo has flow; the local area has none and a valid StatDate, so it must be left alone
  // and stay unmodified.
  echo->Flow = 7;
  echo->TodayFlow = 2;
  echo->StatDate = DMYtoDate(1, 1, 2020);
  local->StatDate = DMYtoDate(1, 1, 2020);
  echo->Modified = local->Modified = 0;
  list.ResetStatistics();
  EXPECT_EQ(echo->Flow, 0);
  EXPECT_EQ(echo->TodayFlow, 0);
  EXPECT_EQ(echo->StatDate, Today());
  EXPECT_EQ(echo->Modified, 1);
  EXPECT_EQ(local->StatDate, DMYtoDate(1, 1, 2020));
  EXPECT_EQ(local->Modified, 0);
  // An invalid StatDate is reset to today even without flow.
  local->StatDate = InvalidDate;
  list.ResetStatistics();
  EXPECT_EQ(local->StatDate, Today());
  EXPECT_TRUE(node.sink.Has("Reset Area Statistic"));
}

}  // namespace
