// Archiver commands, plxzip.ini, and packing and unpacking with the real
// archivers of the system.
#include "config/archivers.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "support/archive_type.h"
#include "tests/common/testutil.h"
#include "tests/config/outtest.h"

namespace {

using outtest::Node;
namespace fs = std::filesystem;

// The result depends only on Seed: mostly 'a' to 'c', with about one byte in seven taken from
// gen(), so any byte value can appear, and the same contents come back on every run.
std::string RandomBytes(size_t N, unsigned Seed) {
  std::mt19937 gen(Seed);
  std::string s(N, '\0');
  for (char& c : s) c = static_cast<char>(gen() % 7 == 0 ? gen() : 'a' + gen() % 3);
  return s;
}

class ExecTest : public ::testing::Test {
 protected:
  // An empty plxlink.ini and no extra ini lines are enough; in/ and tmp/ receive archives and
  // unpacked files.
  ExecTest() : node("", "") {
    fs::create_directories(Dir("in"));
    fs::create_directories(Dir("tmp"));
  }
  // ExecTimeLimit is global; it is set back to 1800 so that a test which lowers it does not change
  // later tests.
  ~ExecTest() override { ExecTimeLimit = 1800; }

  std::string Dir(const std::string& Name) const { return node.dir.Path(Name); }
  // An empty result means the command was refused; the tests below use that to see which templates
  // and names are turned down.
  std::string Command(int Packer, const std::string& Archive, const std::string& Files,
                      bool ListFile, bool Add) {
    std::string cmd;
    BuildPackerCommand(node.cfg.get(), Packer, Archive, Files, ListFile, Add, cmd);
    return cmd;
  }
  // Two packets in the temporary outbound and the list file naming them.
  std::vector<std::string> MakePackets() {
    std::vector<std::string> names = {Dir("tmpout/0000abcd.pkt"), Dir("tmpout/0000abce.pkt")};
    for (size_t i = 0; i < names.size(); ++i) {
      // Sizes are 5000 and 5777 bytes, with seeds 0 and 1; contents keeps each packet's bytes, by
      // index, for the checks after unpacking.
      contents.push_back(RandomBytes(5000 + 777 * i, static_cast<unsigned>(i)));
      node.dir.Write("tmpout/" + fs::path(names[i]).filename().string(), contents[i]);
    }
    // The list file holds one full path per line.
    node.dir.Write("work/packlst.plx", names[0] + "\n" + names[1] + "\n");
    return names;
  }

  Node node;
  std::vector<std::string> contents;
};

TEST_F(ExecTest, TemplatesAreFilledInWordByWord) {
  // The packer tables are indexed from zero and the archive types from one, hence the "- 1".
  TPackerRec& lha = node.cfg->DosPackers[atLha - 1];
  lha = {"lha a -m %a %f", "lha e -m %a %p/", "@"};
  // With Add false the Extract template is used: %a gives the archive, and %p gives the target
  // folder with a "/" after it.
  EXPECT_EQ(Command(atLha, "/in/x.mo0", "/in/tmp", false, false), "lha e -m /in/x.mo0 /in/tmp/");
  // An empty target folder becomes "./".
  EXPECT_EQ(Command(atLha, "/in/x.mo0", "", false, false), "lha e -m /in/x.mo0 ./");
  // With a list file, %f becomes the list sign joined to the list's name.
  EXPECT_EQ(Command(atLha, "/o/a.mo0", "/w/list", true, true), "lha a -m /o/a.mo0 @/w/list");
  lha.Extract = "lha x%X %a %p %";
  // An unknown letter after % and a trailing % both come out as "%%".
  EXPECT_EQ(Command(atLha, "/in/x.mo0", "/t", false, false), "lha x%% /in/x.mo0 /t %%");
  lha.Extract = "e %";
  // A template of just "e %" gives no command, and neither do the packer numbers 0 and 11.
  EXPECT_EQ(Command(atLha, "/in/x.mo0", "/t", false, false), "");
  EXPECT_EQ(Command(0, "/in/x.mo0", "/t", false, false), "");
  EXPECT_EQ(Command(11, "/in/x.mo0", "/t", false, false), "");
}

TEST_F(ExecTest, WinDefinitionTakesOverOnlyForItsDirection) {
  node.cfg->DosPackers[atZip - 1] = {"dosadd %a %f", "dosext %a %p", "@"};
  node.cfg->WinPackers[atZip - 1] = {"winadd %a %f", "", "!"};
  // The Windows Add template and its '!' list sign are used, but its empty Extract leaves the DOS
  // one in force.
  EXPECT_EQ(Command(atZip, "/a.zip", "/l", true, true), "winadd /a.zip !/l");
  EXPECT_EQ(Command(atZip, "/a.zip", "/t", false, false), "dosext /a.zip /t");
}

TEST_F(ExecTest, PackerPathGoesInFrontUnlessTheTemplateNamesADirectory) {
  node.cfg->PackerPath = "/pk/";
  TPackerRec& zip = node.cfg->DosPackers[atZip - 1];
  zip = {"pkzip -a %A %F", "", "@"};
  // PackerPath goes in front of the program word, and %A and %F are filled in as %a and %f are.
  EXPECT_EQ(Command(atZip, "/o/a.zip", "/p.pkt", false, true), "/pk/pkzip -a /o/a.zip /p.pkt");
  zip.Add = "/bin/pkzip -a %A %F";
  EXPECT_EQ(Command(atZip, "/o/a.zip", "/p.pkt", false, true), "/bin/pkzip -a /o/a.zip /p.pkt");
}

// Names from outside stay single arguments and are never taken for options.
TEST_F(ExecTest, OutsideNamesAreRefusedWhereAnArchiverCouldMisreadThem) {
  TPackerRec& zip = node.cfg->DosPackers[atZip - 1];
  // "-o%a" joins the archive name to other text, so the command is refused and reported.
  zip = {"zip -q %a %f", "unzip -o%a", ""};
  EXPECT_EQ(Command(atZip, "/in/a.zip", "/t", false, false), "");
  EXPECT_TRUE(node.sink.HasContaining("%A and %F must stand alone"));
  zip.Extract = "unzip %a -d %p";
  // A name that starts with '-', at the front or after a folder, or that holds a backslash is
  // refused, whether it is the archive or one of the files.
  EXPECT_EQ(Command(atZip, "-rf.zip", "/t", false, false), "");
  EXPECT_EQ(Command(atZip, "/in/-x.zip", "/t", false, false), "");
  EXPECT_EQ(Command(atZip, "/in/a\\b.zip", "/t", false, false), "");
  EXPECT_TRUE(node.sink.Has("File name refused: /in/-x.zip"));
  EXPECT_EQ(Command(atZip, "/o/a.zip", "/x/-T.pkt", false, true), "");
  // A blank and a ';' inside a name do not refuse it; the name stays one word.
  EXPECT_EQ(Command(atZip, "/in/a b;c.zip", "/t", false, false), "unzip /in/a b;c.zip -d /t");
}

TEST_F(ExecTest, ListWithoutListSignGivesEveryFileItsOwnWord) {
  std::vector<std::string> names = MakePackets();
  // With no list sign, the list file is read and each name in it becomes its own word.
  node.cfg->DosPackers[atZip - 1] = {"zip -q %a %f", "", ""};
  EXPECT_EQ(Command(atZip, "/o/a.zip", Dir("work/packlst.plx"), true, true),
            "zip -q /o/a.zip " + names[0] + " " + names[1]);
}

TEST_F(ExecTest, PlxzipIniRoundTrip) {
  // The tables are cleared so that only the entries set here reach the file.
  node.cfg->DosPackers = {};
  node.cfg->PackerPath = "/opt/pk/";
  node.cfg->DosPackers[atZip - 1] = {"zip %a %f", "unzip %a -d %p", ""};
  node.cfg->DosPackers[atLzh - 1] = {"lzh-add %a %f", "lzh-ext %a", "@"};
  node.cfg->Os2Packers[atArj - 1] = {"arj2 a %a %f", "", "!"};
  node.cfg->WinPackers[atRar - 1] = {"", "unrar x %a", "@"};
  node.cfg->WritePackerIni();
  std::string text = node.dir.Read("plxzip.ini");
  EXPECT_NE(text.find("[GLOB_PACKERDEF]\nPACKERPATH=/opt/pk/\n"), std::string::npos) << text;
  // DOS sections carry the bare type name, while OS/2 and Windows ones carry a prefix.
  EXPECT_NE(text.find("[ZIP]\nExtract=unzip %a -d %p\nAdd=zip %a %f\nListSign=\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[OS2_ARJ]"), std::string::npos);
  EXPECT_NE(text.find("[WIN_RAR]"), std::string::npos);
  // An added hand-written section uses an upper-case key, backslashes and a nine-character list
  // sign.
  node.dir.Write("plxzip.ini", text + "[SQZ]\nADD=c:\\sqz\\sqz a %a %f\nListSign=123456789\n");
  node.cfg->DosPackers = {};
  node.cfg->ReadPackerIni();
  EXPECT_EQ(node.cfg->PackerPath, "/opt/pk/");
  EXPECT_EQ(node.cfg->DosPackers[atZip - 1].Extract, "unzip %a -d %p");
  // LHA and LZH share one section: the second one written wins.
  EXPECT_EQ(node.cfg->DosPackers[atLha - 1].Add, "lzh-add %a %f");
  EXPECT_EQ(node.cfg->Os2Packers[atArj - 1].ListSign, "!");
  EXPECT_EQ(node.cfg->WinPackers[atRar - 1].Extract, "unrar x %a");
  EXPECT_EQ(node.cfg->DosPackers[atSqz - 1].Add, "c:/sqz/sqz a %a %f");
  // The list sign is cut to eight characters, so 123456789 becomes 12345678.
  EXPECT_EQ(node.cfg->DosPackers[atSqz - 1].ListSign, "12345678");
  // The DOS ARJ entry was cleared and is not in the file, so it stays empty.
  EXPECT_EQ(node.cfg->DosPackers[atArj - 1].Add, "");
}

TEST_F(ExecTest, DefaultsComeFromTheSearchPath) {
  // No plxzip.ini: the object took the defaults.
  EXPECT_EQ(node.cfg->DosPackers[atZip - 1].Add, "/usr/bin/zip -q -j %a %f");
  EXPECT_EQ(node.cfg->DosPackers[atArj - 1].ListSign, "!");
  EXPECT_EQ(node.cfg->DosPackers[atSqz - 1].Add, "");
  EXPECT_EQ(node.cfg->DosPackers[atSqz - 1].ListSign, "@");
  // PATH is put back right after SetDefaultPackers, before any check can end the test.
  std::string path = getenv("PATH");
  setenv("PATH", "/nonexistent", 1);
  node.cfg->SetDefaultPackers();
  setenv("PATH", path.c_str(), 1);
  // With no zip on the path, Add stays empty and the zip pair is reported; zoo is never mentioned.
  EXPECT_EQ(node.cfg->DosPackers[atZip - 1].Add, "");
  EXPECT_TRUE(node.sink.Has("Packer zip or unzip not found"));
  EXPECT_FALSE(node.sink.HasContaining("zoo"));
}

// A run that neither makes nor opens an archive does not look for the
// archivers; the first archive to be made does.
TEST_F(ExecTest, DefaultsAreLookedUpWhenFirstNeeded) {
  std::string path = getenv("PATH");
  setenv("PATH", "/nonexistent", 1);
  // CompileAll runs with the bad path and reports nothing; the lookup waits for the first command
  // that BuildPackerCommand builds.
  node.cfg->CompileAll();
  EXPECT_FALSE(node.sink.HasContaining("not found"));
  std::string cmd = Command(atZip, Dir("out/a.zip"), Dir("tmpout/a.pkt"), false, true);
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(cmd, "");
  EXPECT_TRUE(node.sink.Has("Packer zip or unzip not found"));
}

// A search path longer than 255 characters is searched to its end; none
// at all is the usual one.
TEST_F(ExecTest, DefaultsFoundAtTheEndOfALongSearchPath) {
  std::string path = getenv("PATH");
  // The 300-character entry comes first, and /usr/bin after it is still searched.
  setenv("PATH", (std::string(300, 'x') + ":/usr/bin").c_str(), 1);
  node.cfg->DosPackers = {};
  node.cfg->SetDefaultPackers();
  EXPECT_EQ(node.cfg->DosPackers[atZip - 1].Add, "/usr/bin/zip -q -j %a %f");
  // No PATH at all, as under a bare cron job: the usual directories.
  unsetenv("PATH");
  node.cfg->DosPackers = {};
  node.cfg->SetDefaultPackers();
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(node.cfg->DosPackers[atZip - 1].Add, "/usr/bin/zip -q -j %a %f");
}

// Packets packed by each real archiver come back byte for byte.
class RealArchiverTest : public ExecTest, public ::testing::WithParamInterface<TArcType> {};

TEST_P(RealArchiverTest, PackedPacketsUnpackUnchanged) {
  TArcType type = GetParam();
  std::vector<std::string> names = MakePackets();
  std::string archive = Dir("out/0000fff0.mo0");
  // true means that the third argument names a list file; packing removes the listed packets.
  ASSERT_EQ(PackFiles(type, archive, Dir("work/packlst.plx"), true), 0);
  EXPECT_FALSE(fs::exists(names[0]));
  EXPECT_FALSE(fs::exists(names[1]));
  // An LZH archive is detected as LHA.
  EXPECT_EQ(DetectArcType(archive), type == atLzh ? atLha : type);
  // One more packet into the same archive.
  node.dir.Write("tmpout/0000abcf.pkt", "third");
  ASSERT_EQ(PackFiles(type, archive, Dir("tmpout/0000abcf.pkt"), false), 0);
  // Unpacking removes the archive it was given, so a copy is unpacked and the original stays in
  // out/.
  fs::copy_file(archive, Dir("in/0000fff0.mo0"));
  ASSERT_EQ(UnpackArchive(Dir("in/0000fff0.mo0"), Dir("in/tmp/")), 0);
  EXPECT_FALSE(fs::exists(Dir("in/0000fff0.mo0")));
  EXPECT_TRUE(testutil::ReadFile(Dir("in/tmp/0000abcd.pkt")) == contents[0]);
  EXPECT_TRUE(testutil::ReadFile(Dir("in/tmp/0000abce.pkt")) == contents[1]);
  EXPECT_EQ(testutil::ReadFile(Dir("in/tmp/0000abcf.pkt")), "third");
  // Exactly three files come out, so nothing else is left beside the packets.
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir("in/tmp")), fs::directory_iterator()), 3);
  EXPECT_EQ(node.cfg->Status, csOk);
}

// A damaged archive is reported as the archiver failure and kept.
TEST_P(RealArchiverTest, CorruptArchiveIsKept) {
  TArcType type = GetParam();
  MakePackets();
  std::string archive = Dir("in/0000fff0.mo0");
  ASSERT_EQ(PackFiles(type, archive, Dir("work/packlst.plx"), true), 0);
  // A few bytes inside the first packet's compressed data: every archiver
  // finds that by its check sum. (lhasa takes an archive cut short, or one
  // with a damaged header, for its end and reports success.)
  std::string bytes = testutil::ReadFile(archive);
  // The eight bytes starting at a quarter of the archive's length are inverted.
  for (size_t i = bytes.size() / 4; i < bytes.size() / 4 + 8; ++i)
    bytes[i] = static_cast<char>(~bytes[i]);
  node.dir.Write("in/0000fff0.mo0", bytes);
  EXPECT_NE(UnpackArchive(archive, Dir("in/tmp/")), 0);
  EXPECT_EQ(node.cfg->Status, csArcError);
  // After the failure, the damaged archive is still there with the same bytes.
  EXPECT_TRUE(testutil::ReadFile(archive) == bytes);
}

INSTANTIATE_TEST_SUITE_P(Archivers, RealArchiverTest,
                         ::testing::Values(atZip, atArj, atLha, atLzh, atArc),
                         [](const auto& info) {
                           // The parameter name joins the extension and the type number, and the
                           // number keeps types that share an extension apart.
                           return ArcExtOfType(info.param) + std::to_string(info.param);
                         });

// A name with a blank, a ";" and "$(...)" is one plain argument: nothing
// that a shell would make of it ever runs.
TEST_F(ExecTest, ShellTextInANameRunsNothing) {
  MakePackets();
  std::string name = "a b;touch pwned1;$(touch pwned2).mo0";
  std::string archive = Dir("in/" + name);
  ASSERT_EQ(PackFiles(atZip, archive, Dir("work/packlst.plx"), true), 0);
  ASSERT_TRUE(fs::exists(archive));
  ASSERT_EQ(UnpackArchive(archive, Dir("in/tmp/")), 0);
  EXPECT_TRUE(testutil::ReadFile(Dir("in/tmp/0000abcd.pkt")) == contents[0]);
  // The folders checked are the archive's folder, the unpack folder, the configuration folder and
  // the current one.
  for (const std::string& d : {Dir("in"), Dir("in/tmp"), Dir(""), fs::current_path().string()}) {
    EXPECT_FALSE(fs::exists(d + "/pwned1")) << d;
    EXPECT_FALSE(fs::exists(d + "/pwned2")) << d;
  }
}

// An unpacked packet never replaces a packet of the same name.
TEST_F(ExecTest, UnpackedFilesNeverReplaceOthers) {
  MakePackets();
  // The archive is made with zip under another extension; unpacking works from the archive's
  // contents.
  std::string archive = Dir("in/0000fff0.su0");
  ASSERT_EQ(PackFiles(atZip, archive, Dir("work/packlst.plx"), true), 0);
  fs::create_directories(Dir("in/tmp"));
  node.dir.Write("in/tmp/0000abcd.pkt", "older");
  ASSERT_EQ(UnpackArchive(archive, Dir("in/tmp/")), 0);
  EXPECT_EQ(testutil::ReadFile(Dir("in/tmp/0000abcd.pkt")), "older");
  // Because of the name clash, "-1" goes before the extension, and the older file stays untouched.
  EXPECT_TRUE(testutil::ReadFile(Dir("in/tmp/0000abcd-1.pkt")) == contents[0]);
  EXPECT_TRUE(testutil::ReadFile(Dir("in/tmp/0000abce.pkt")) == contents[1]);
}

// An archive whose erase a power cut took is unpacked again: a packet that
// is there already with the same bytes is not put beside itself.
TEST_F(ExecTest, APacketUnpackedBeforeIsNotUnpackedTwice) {
  MakePackets();
  std::string archive = Dir("in/0000fff0.su0");
  ASSERT_EQ(PackFiles(atZip, archive, Dir("work/packlst.plx"), true), 0);
  // A successful unpack removes the archive, so its bytes are saved first to put it back.
  const std::string copy = testutil::ReadFile(archive);
  ASSERT_EQ(UnpackArchive(archive, Dir("in/tmp/")), 0);
  node.dir.Write("in/0000fff0.su0", copy);
  ASSERT_EQ(UnpackArchive(archive, Dir("in/tmp/")), 0);
  std::vector<std::string> unpacked;
  for (const auto& e : fs::directory_iterator(Dir("in/tmp")))
    unpacked.push_back(e.path().filename().string());
  std::sort(unpacked.begin(), unpacked.end());
  // Only the two packets remain, with no "-1" copies beside them.
  EXPECT_EQ(unpacked, (std::vector<std::string>{"0000abcd.pkt", "0000abce.pkt"}));
  EXPECT_FALSE(fs::exists(archive));
}

TEST_F(ExecTest, UnknownArchiveIsReportedAndKept) {
  node.dir.Write("in/x.mo0", "not an archive");
  // The call returns csArcError, yet Status stays csOk, unlike the archiver failures above, and no
  // plxunp.0 is left behind.
  EXPECT_EQ(UnpackArchive(Dir("in/x.mo0"), ""), csArcError);
  EXPECT_TRUE(node.sink.Has("Unknown packer for " + Dir("in/x.mo0")));
  EXPECT_EQ(node.cfg->Status, csOk);
  EXPECT_TRUE(fs::exists(Dir("in/x.mo0")));
  EXPECT_FALSE(fs::exists(Dir("in/plxunp.0")));
}

TEST_F(ExecTest, FailedPackKeepsThePackets) {
  std::vector<std::string> names = MakePackets();
  // "false" exits with 1, and PackFiles returns that code and keeps the packets.
  node.cfg->DosPackers[atZip - 1].Add = "false %a %f";
  EXPECT_EQ(PackFiles(atZip, Dir("out/a.mo0"), Dir("work/packlst.plx"), true), 1);
  EXPECT_EQ(node.cfg->Status, csArcError);
  EXPECT_TRUE(fs::exists(names[0]));
  EXPECT_TRUE(fs::exists(names[1]));
  node.cfg->DosPackers[atZip - 1].Add = "";
  // An empty Add template gives -1 and a report, and no program is run.
  EXPECT_EQ(PackFiles(atZip, Dir("out/a.mo0"), names[0], false), -1);
  EXPECT_TRUE(node.sink.Has("No compression program configured"));
}

// An archiver that hangs is ended at the end of the wait and counts as failed.
TEST_F(ExecTest, ArchiverRunningTooLongIsEnded) {
  std::vector<std::string> names = MakePackets();
  // The script sleeps 60 seconds against a one-second limit; the 20-second bound shows it was
  // ended, not waited for.
  node.dir.Write("hang", "#!/bin/sh\nsleep 60\n");
  fs::permissions(Dir("hang"), fs::perms::owner_all);
  node.cfg->DosPackers[atZip - 1].Add = Dir("hang") + " %a %f";
  ExecTimeLimit = 1;
  int64_t start = platform::Env::Default()->NowMicros();
  EXPECT_EQ(PackFiles(atZip, Dir("out/a.mo0"), names[0], false), ExecStillActive);
  EXPECT_LT(platform::Env::Default()->NowMicros() - start, 20 * 1000000);
  EXPECT_EQ(node.cfg->Status, csArcError);
  EXPECT_TRUE(fs::exists(names[0]));
  EXPECT_TRUE(node.sink.HasContaining("stopped after"));
}

TEST_F(ExecTest, ExecAndWaitStartsTheProgramWithItsWords) {
  // The exit code of the program comes back as the result, and a program that is not found gives
  // kDosFileNotFound.
  EXPECT_EQ(ExecAndWait("false", ""), 1);
  EXPECT_EQ(ExecAndWait("touch", Dir("made")), 0);
  EXPECT_TRUE(fs::exists(Dir("made")));
  EXPECT_EQ(ExecAndWait("no-such-archiver", "x"), platform::kDosFileNotFound);
}

}  // namespace
