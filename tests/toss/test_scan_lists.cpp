// SCAN by the export lists of message editors (USEECHOMAILBBS): each list
// walks what it names; a list appended to meanwhile loses nothing; an entry
// whose base could not be opened stays for the next scan.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/toss/scan_node.h"
#include "toss/actions.h"

namespace {

using scannode::SubjectsByLink;
using scannode::WriteLocal;
using tossnode::A;
using tossnode::ArgsEnv;
using tossnode::kDown3;
using tossnode::kJamArea;
using tossnode::kSquishArea;
using tossnode::Node;

using Subjects = std::vector<std::string>;

// A node that scans by lists: JAMLOG, the echotoss log, the Hudson and the
// Ezycom base in folders of its own.
class ScanLists : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"jamlog", "hudson", "ezycom"})
      std::filesystem::create_directories(node.Path(d));
    node.IniExtra = "[PLXFLAGS]\nUseEchoMailBBS=1\n";
  }
  void Save() {
    node.Save();
    std::string ini = node.Read("pellix.ini");
    ini.insert(ini.find("[PLXPATH]\n") + 10,
               "JamLog=" + node.Dir("jamlog") + "\nEchoTossLog=" + node.Path("echotoss.log") +
                   "\nHmbPath=" + node.Dir("hudson") + "\nEzyMsgBase=" + node.Dir("ezycom") + "\n");
    node.Write("pellix.ini", ini);
  }
  void Scan(const std::vector<std::string>& Args = {"SCAN"}) {
    ArgsEnv env(Args);
    TTossActions toss(0);
    ASSERT_EQ(toss.Status, csOk);
    toss.DoScan();
  }
  // The numbered subjects "n1".."nCount" written into the JAM area.
  void WriteNumbered(int Count) {
    for (int i = 1; i <= Count; ++i)
      WriteLocal('J', node.AreaBase(kJamArea), "n" + std::to_string(i));
  }
  Subjects SentToDown3() { return SubjectsByLink(node)[A(kDown3)]; }
  bool Exists(const std::string& Name) const { return std::filesystem::exists(node.Path(Name)); }

  Node node;
  cfgtest::ReportSink sink;
};

TEST_F(ScanLists, AJamListLineWalksTheMessageAndItsNeighbours) {
  Save();
  WriteNumbered(15);
  WriteLocal('S', node.AreaBase(kSquishArea), "not listed");
  // Blanks around the words, a line without a number and an empty line.
  node.Write("jamlog/ECHOMAIL.JAM",
             "  " + node.AreaBase(kJamArea) + "   12 \r\n" + node.AreaBase(kJamArea) + " x\n\n");
  Scan();
  EXPECT_EQ(SentToDown3(), (Subjects{"n11", "n12", "n13"}));
  EXPECT_FALSE(Exists("jamlog/ECHOMAIL.JAM"));
  EXPECT_FALSE(Exists("jamlog/echomail.jam.scan"));
  EXPECT_FALSE(Exists("jamlog/echomail.jam.kept"));

  // -ALL walks the bases all the same.
  Scan({"SCAN", "-ALL"});
  EXPECT_EQ(SentToDown3().size(), 16u);
}

TEST_F(ScanLists, AnEntryWhoseBaseCannotBeOpenedStaysUntilItCan) {
  Save();
  node.Write("jamlog/echomail.jam", node.AreaBase(kJamArea) + " 1\n/no/such/area 3\n");
  Scan();
  EXPECT_TRUE(SentToDown3().empty());
  EXPECT_FALSE(Exists("jamlog/echomail.jam"));
  // The entry of the unknown area is dropped, the other kept.
  EXPECT_EQ(node.Read("jamlog/echomail.jam.kept"), node.AreaBase(kJamArea) + " 1\n");

  WriteNumbered(1);
  Scan();
  EXPECT_EQ(SentToDown3(), Subjects{"n1"});
  EXPECT_FALSE(Exists("jamlog/echomail.jam.kept"));
}

// A tosser that appends an entry to ECHOMAIL.JAM while it forwards, as an
// editor writing at the same time would.
class AppendingToss : public TTossActions {
 public:
  AppendingToss(std::string List, std::string Line)
      : TTossActions(0), list_(std::move(List)), line_(std::move(Line)) {}
  void ForwardEchomail(TAreaRec* Area, TMemMsg* Msg, TLinkRec* FromLink) override {
    if (!line_.empty()) {
      testutil::WriteFile(list_, testutil::ReadFile(list_) + line_);
      line_.clear();
    }
    TTossActions::ForwardEchomail(Area, Msg, FromLink);
  }

 private:
  std::string list_, line_;
};

TEST_F(ScanLists, AnEntryAppendedWhileTheListIsReadWaitsForTheNextScan) {
  Save();
  WriteNumbered(6);
  const std::string list = node.Path("jamlog/echomail.jam");
  const std::string late = node.AreaBase(kJamArea) + " 5\n";
  node.Write("jamlog/echomail.jam", node.AreaBase(kJamArea) + " 1\n");
  {
    ArgsEnv env({"SCAN"});
    AppendingToss toss(list, late);
    ASSERT_EQ(toss.Status, csOk);
    toss.DoScan();
  }
  // From the first message the walk takes the two after it.
  EXPECT_EQ(SentToDown3(), (Subjects{"n1", "n2", "n3"}));
  EXPECT_EQ(testutil::ReadFile(list), late);
  Scan();
  EXPECT_EQ(SentToDown3(), (Subjects{"n1", "n2", "n3", "n4", "n5", "n6"}));
}

TEST_F(ScanLists, TheEchotossLogNamesWholeAreas) {
  Save();
  WriteNumbered(2);
  WriteLocal('S', node.AreaBase(kSquishArea), "squish");
  node.Write("echotoss.log", std::string(kSquishArea) + "\r\n\r\nNO.SUCH.TAG\r\n");
  Scan();
  EXPECT_EQ(SentToDown3(), Subjects{"squish"});
  EXPECT_FALSE(Exists("echotoss.log"));
  EXPECT_FALSE(Exists("echotoss.log.kept"));
}

// The marks name Ezycom boards, also where Hudson areas (listed first) use
// the same board numbers.
TEST_F(ScanLists, MsgexprtMarksWalkTheirBoardsAndAreCleared) {
  for (uint16_t board : {2, 4})
    node.Areas.push_back({"BOARD" + std::to_string(board) + ".HMB",
                          'H',
                          'E',
                          {kDown3},
                          "Nr=" + std::to_string(board) + "\n"});
  for (uint16_t board = 1; board <= 4; ++board)
    node.Areas.push_back(
        {"EZY." + std::to_string(board), 'E', 'E', {kDown3}, "Nr=" + std::to_string(board) + "\n"});
  Save();
  for (uint16_t board = 1; board <= 4; ++board) {
    WriteLocal('E', node.Dir("ezycom"), "board " + std::to_string(board), board);
    WriteLocal('H', node.Dir("hudson"), "hudson " + std::to_string(board), board);
  }
  node.Write("ezycom/msgexprt.bbs", std::string("\0\1\0\1", 4));
  Scan();
  EXPECT_EQ(SentToDown3(), (Subjects{"board 2", "board 4"}));
  EXPECT_EQ(node.Read("ezycom/msgexprt.bbs"), std::string(4, '\0'));
}

// A word w of a Hudson list names the first message numbered w + 1 or above,
// on whichever board it lies.
TEST_F(ScanLists, HudsonListWordsNameMessagesOfTheWholeBase) {
  node.Areas.push_back({"HMB.ONE", 'H', 'E', {kDown3}, "Nr=1\n"});
  node.Areas.push_back({"HMB.TWO", 'H', 'E', {kDown3}, "Nr=2\n"});
  Save();
  WriteLocal('H', node.Dir("hudson"), "one a", 1);
  WriteLocal('H', node.Dir("hudson"), "two a", 2);
  WriteLocal('H', node.Dir("hudson"), "one b", 1);
  node.Write("hudson/ECHOMAIL.BBS", std::string("\1\0", 2));
  Scan();
  EXPECT_EQ(SentToDown3(), Subjects{"two a"});
  EXPECT_FALSE(Exists("hudson/ECHOMAIL.BBS"));
}

TEST_F(ScanLists, HudsonListsStayWhenTheBaseCannotBeOpened) {
  Save();
  node.Write("hudson/ECHOMAIL.BBS", std::string("\0\0", 2));
  Scan();
  EXPECT_EQ(node.Read("hudson/ECHOMAIL.BBS"), std::string("\0\0", 2));
  EXPECT_TRUE(sink.HasContaining("Hudson Messagebase defekt"));
}

}  // namespace
