// The writers of the list files: one program's changes carried into the file
// as another program left it, the comments of the sysop kept, the .bak
// keeping the sysop's last version, and the compiled form never written from
// a list that another program changed meanwhile.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/list_io.h"
#include "config/list_merge.h"
#include "support/ini_file.h"
#include "tests/common/testutil.h"

namespace {

// The image of an ini text, as a program that read it holds it.
TListImage ImageOfText(const std::string& Text) {
  testutil::TempDir dir;
  std::string name = dir / "list.ini";
  testutil::WriteFile(name, Text);
  return ImageOf(TIniData(name));
}

// The merged file without its first (stamp) line.
std::string Merged(const std::string& Disk, const std::string& Base, const std::string& Mine,
                   bool& Foreign) {
  static const TListKeys kKeys{{"LINK"}, "LINKCOUNT", "LINK"};
  std::string text = MergeListText(Disk, ImageOfText(Base), ImageOfText(Mine), kKeys, Foreign);
  EXPECT_TRUE(HasValidListStamp(text)) << text;
  return text.substr(text.find('\n') + 1);
}

struct MergeCase {
  const char* Name;
  const char* Base;  // the file as this program read it
  const char* Mine;  // the list as this program writes it
  const char* Disk;  // the file as it stands when it is written
  const char* Want;  // the file written, after its stamp line
  bool Foreign;      // another program's changes are in it
};

const MergeCase kCases[] = {
    {"another_program_added_an_area", "[A]\nDesc=a\n\n", "[A]\nDesc=a\n\n[MINE]\nDesc=m\n\n",
     "[A]\nDesc=a\n\n[THEIRS]\nDesc=t\n\n", "[A]\nDesc=a\n\n[THEIRS]\nDesc=t\n\n[MINE]\nDesc=m\n\n",
     true},
    {"both_connected_and_disconnected_links", "[A]\nLinkcount=2\nLink=2:1/1\nLink=2:1/2\n\n",
     "[A]\nLinkcount=3\nLink=2:1/1\nLink=2:1/2\nLink=2:1/3\n\n",
     "[A]\nLinkcount=2\nLink=2:1/1\nLink=2:1/4\n\n",
     "[A]\nLinkcount=3\nLink=2:1/1\nLink=2:1/4\nLink=2:1/3\n\n", true},
    {"one_deleted_an_area_the_other_changed_another",
     "[A]\nDesc=a\n\n[B]\nDesc=b\n\n[C]\nDesc=c\n\n", "[A]\nDesc=a\n\n[C]\nDesc=c\n\n",
     "[A]\nDesc=a\n\n[B]\nDesc=b\n\n[C]\nDesc=changed\n\n", "[A]\nDesc=a\n\n[C]\nDesc=changed\n\n",
     true},
    {"an_area_changed_here_and_deleted_there", "[A]\nDesc=a\n\n[B]\nDesc=b\n\n",
     "[A]\nDesc=new\n\n[B]\nDesc=b\n\n", "[B]\nDesc=b\n\n", "[B]\nDesc=b\n\n[A]\nDesc=new\n\n",
     false},
    {"different_keys_of_one_area", "[A]\nDesc=a\nMaxmsgs=10\n\n", "[A]\nDesc=mine\nMaxmsgs=10\n\n",
     "[A]\nDesc=a\nMaxmsgs=99\n\n", "[A]\nDesc=mine\nMaxmsgs=99\n\n", true},
    {"one_key_changed_by_both_takes_this_programs", "[A]\nDesc=a\n\n", "[A]\nDesc=mine\n\n",
     "[A]\nDesc=theirs\n\n", "[A]\nDesc=mine\n\n", false},
    {"keys_this_program_does_not_know_stay", "[A]\nDesc=a\n\n", "[A]\nDesc=mine\n\n",
     "[A]\nDESC=a\nFuture=1\n\n", "[A]\nDESC=mine\nFuture=1\n\n", true},
    {"comments_stay_with_their_sections", "[A]\nDesc=a\n\n[B]\nDesc=b\n\n",
     "[A]\nDesc=mine\n\n[B]\nDesc=b\n\n",
     "; areas of my node\n; kept by hand\n\n; the first area\n[A]\nDesc=a\n; why it is here\n"
     "\n; the second\n[B]\n; a note\nDesc=b\n",
     "; areas of my node\n; kept by hand\n\n; the first area\n[A]\n; why it is here\nDesc=mine\n"
     "\n; the second\n[B]\n; a note\nDesc=b\n\n",
     false},
    {"nothing_changed_here_leaves_the_file", "[A]\nDesc=a\n\n", "[A]\nDesc=a\n\n",
     "; created 01.01.26, check 00000000\n[A]\nDesc=a\n; end\n", "[A]\nDesc=a\n\n; end\n", false},
};

class ListMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(ListMerge, KeepsBothProgramsChanges) {
  const MergeCase& c = GetParam();
  bool foreign = !c.Foreign;
  EXPECT_EQ(Merged(c.Disk, c.Base, c.Mine, foreign), c.Want);
  EXPECT_EQ(foreign, c.Foreign);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListMerge, ::testing::ValuesIn(kCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ListStamp, TellsAFileEditedByHand) {
  std::string body = "[A]\nDesc=a\n\n";
  std::string file = ListStampLine(body) + body;
  EXPECT_TRUE(HasValidListStamp(file));
  std::string edited = file;
  edited.replace(edited.find("=a"), 2, "=b");
  EXPECT_FALSE(HasValidListStamp(edited));
  EXPECT_FALSE(HasValidListStamp(body));
  EXPECT_FALSE(HasValidListStamp("; created 01.01.26\n" + body));
}

class ListFileWrite : public ::testing::Test {
 protected:
  std::string Name() const { return dir / "plxarea.ini"; }
  std::string Bak() const { return dir / "plxarea.bak"; }
  // Writes Mine as a program that read the file as it stands now.
  bool WriteAsReader(const std::string& Mine) {
    TListFileState state;
    state.Remember(ImageOf(TIniData(Name())), StampOf(Name()));
    return WriteListMerged(Name(), state, ImageOfText(Mine), TListKeys{});
  }
  testutil::TempDir dir;
};

TEST_F(ListFileWrite, TheBakKeepsTheSysopsLastVersion) {
  const std::string original = "; my areas\n[A]\nDesc=a\n";
  testutil::WriteFile(Name(), original);
  ASSERT_TRUE(WriteAsReader("[A]\nDesc=first\n"));
  EXPECT_EQ(testutil::ReadFile(Bak()), original);
  // A second change by a program keeps the sysop's file in the .bak.
  ASSERT_TRUE(WriteAsReader("[A]\nDesc=second\n"));
  EXPECT_EQ(testutil::ReadFile(Bak()), original);
  std::string now = testutil::ReadFile(Name());
  EXPECT_NE(now.find("; my areas\n"), std::string::npos) << now;
  EXPECT_NE(now.find("Desc=second"), std::string::npos) << now;
  // The sysop edits the file: that version is the one kept next.
  std::string edited = now;
  edited.replace(edited.find("second"), 6, "by hand");
  testutil::WriteFile(Name(), edited);
  ASSERT_TRUE(WriteAsReader("[A]\nDesc=third\n"));
  EXPECT_EQ(testutil::ReadFile(Bak()), edited);
}

TEST_F(ListFileWrite, AListMadeAfreshReplacesTheFilesSections) {
  testutil::WriteFile(Name(), "; mine\n\n[OLD]\nDesc=o\n\n[A]\nDesc=a\nLink=2:1/1\nLink=2:1/2\n");
  TListFileState fresh;
  ASSERT_TRUE(WriteListMerged(Name(), fresh, ImageOfText("[A]\nDesc=a\nLink=2:1/2\n"),
                              TListKeys{{"LINK"}, "", ""}));
  std::string text = testutil::ReadFile(Name());
  EXPECT_EQ(text.substr(text.find('\n') + 1), "; mine\n\n[A]\nDesc=a\nLink=2:1/2\n\n");
}

TEST_F(ListFileWrite, TheCompiledFormWaitsForAListChangedMeanwhile) {
  testutil::WriteFile(Name(), "[A]\nDesc=a\n");
  TListFileState state;
  state.Remember(ImageOf(TIniData(Name())), StampOf(Name()));
  int written = 0;
  TFileStamp given;
  auto write = [&](const TFileStamp& Source) {
    given = Source;
    return ++written > 0;
  };
  EXPECT_TRUE(WriteCompiledOf(Name(), state, write));
  EXPECT_EQ(written, 1);
  // The compiled form is told which list file it is made from.
  EXPECT_EQ(given, StampOf(Name()));
  // Another program writes the list: its change is compiled at the next start.
  testutil::WriteFile(Name(), "[A]\nDesc=changed\n\n[B]\n");
  EXPECT_FALSE(WriteCompiledOf(Name(), state, write));
  EXPECT_EQ(written, 1);
}

// The lock lies in the folder of the list, whichever way the folder is
// reached: a second writer through the folder's real path or through a link
// to it waits, then gives up.
TEST_F(ListFileWrite, ASecondWriterWaitsForTheLockAndThenGivesUp) {
  TListLock held(Name());
  ASSERT_TRUE(held.Held());
  EXPECT_TRUE(std::filesystem::exists(dir / "plxlist.lck"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "plxlist.lck"));
  testutil::TempDir other;
  std::filesystem::create_directory_symlink(dir.path(), other / "node");
  for (const std::string& name : {Name(), other / "node/plxarea.ini"}) {
    TListLock second(name, 200);
    EXPECT_FALSE(second.Held()) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(other / "nodeplxlist.lck"));
}

}  // namespace
