// Areas taken over from AREAS.BBS and Squish configurations written by other
// programs: what each line makes of an area, and the lines that must change
// nothing.
#include "config/area_imports.h"

#include "config/area_exports.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/areas.h"
#include "config/configuration.h"
#include "config/language.h"
#include "config/links.h"
#include "config/list_io.h"
#include "tests/config/cfgtest.h"
#include "utils/strings.h"

namespace {

constexpr char kLinks[] =
    "[2:240/1]\nSysop=A\n[2:240/2]\nSysop=B\n[2:240/5]\nSysop=C\n[2:241/1]\nSysop=D\n";

// FIDO.GER (JAM, linked to 2:240/5), LOCAL.HUDSON (board 7, a local area)
// and KEEP (Squish, linked to 2:240/5).
constexpr char kAreas[] =
    "[FIDO.GER]\nPath=/jam/old\nBasetyp=J\nTyp=E\nMainaka=2:240/1\nLinkcount=1\nLink=2:240/5\n"
    "[LOCAL.HUDSON]\nNr=7\nBasetyp=H\nTyp=L\nLinkcount=0\n"
    "[KEEP]\nPath=/sq/keep\nBasetyp=S\nTyp=E\nLinkcount=1\nLink=2:240/5\n";

// Collects the link addresses of Area as strings into a set, so the checks ignore link order and
// duplicates; a null Area gives an empty set because the loop condition tests Area before reading
// its links.
std::set<std::string> LinksOf(TAreaRec* Area) {
  std::set<std::string> links;
  for (int32_t i = 0; Area && i < Area->Links->Count(); ++i)
    links.insert(AddrToAddrStr(Area->Links->LinkAt(i)->Addr));
  return links;
}

// Every test starts from a temporary directory that holds pellix.ini, the four links of kLinks and
// the three areas of kAreas. The configuration is built from these files, so the tests can expect
// exactly three areas before an import.
class AreaImportTest : public ::testing::Test {
 public:
  AreaImportTest() {
    // The files must be written before the TCfgBase below is built, since the tests expect it to
    // start with the three areas of kAreas.
    WriteMainIni("");
    dir.Write("plxlink.ini", kLinks);
    dir.Write("plxarea.ini", kAreas);
    cfg = std::make_unique<TCfgBase>(cmConfigProgram);
  }

  // Each call overwrites import.txt, so a case sees only its own text; Squish picks the Squish
  // reader, otherwise the AREAS.BBS reader.
  TImportResult Import(bool Squish, const std::string& Text) {
    dir.Write("import.txt", Text);
    return Squish ? ImportSquishCfg(cfg.get(), dir.Path("import.txt"))
                  : ImportAreasBbs(cfg.get(), dir.Path("import.txt"));
  }
  // The system is Aka (2:240/100; its links are those of kLinks).
  void WriteMainIni(const std::string& Extra, const std::string& Aka = "2:240/100") {
    // Extra is appended after the PLXPATH section, so a caller can add whole sections such as
    // [MAILBOX]. The netmail and work folders lie inside the test directory. Aka becomes the
    // system's MainAka, which is the own address the checks expect (2:240/100 by default).
    dir.Write("pellix.ini", "[PLXAKA]\nMainAka=" + Aka +
                                "\n[NETMAILFOLDER]\nBaseTyp=N\nPath=" + dir.Path("netmail/") +
                                "\n[PLXPATH]\nWorkPath=" + dir.Path("work/") + "\n" + Extra);
  }
  TAreaRec* Area(const std::string& Tag) { return cfg->FindAreaByTag(Tag); }
  // A configuration read afresh; what the last import changed is not written.
  void Reopen() {
    // The list's flag and each area's flag are cleared, so nothing the last case changed counts as
    // modified when the old configuration goes.
    cfg->AreaList->Modified = 0;
    for (int32_t i = 0; i < cfg->AreaList->Count(); ++i) cfg->AreaList->AreaAt(i)->Modified = 0;
    // The old configuration is destroyed before the new one is built, so the two never exist at
    // the same time.
    cfg.reset();
    cfg = std::make_unique<TCfgBase>(cmConfigProgram);
  }

  // Reports made during a test are checked through sink; dir is the configuration folder that
  // Import and WriteMainIni write into.
  cfgtest::ReportSink sink;
  cfgtest::ConfigDir dir;
  std::unique_ptr<TCfgBase> cfg;
};

using TLinks = std::set<std::string>;

// The words of Line between blanks, its line end dropped.
std::vector<std::string> Words(const std::string& Line) {
  // Splits on blanks and drops a trailing '\r' from a word, or the word itself if it is a lone
  // "\r". So "-$ 2:5000/1\r" gives {"-$", "2:5000/1"}, and a line ended with CR LF compares equal
  // to the same line ended with LF.
  std::vector<std::string> words;
  for (const std::string& w : SplitNonEmpty(Line, ' '))
    if (w != "\r") words.push_back(w.back() == '\r' ? w.substr(0, w.size() - 1) : w);
  return words;
}

// The file's text, with what the import must take and what it must refuse.
struct TImportCase {
  const char* Name;
  bool Squish;
  std::string Text;
  // Areas and Refused are the counts the import must report: lines taken as areas and lines
  // refused.
  int32_t Areas;
  int32_t Refused;
  // Check runs after the import and inspects the configuration through the fixture.
  std::function<void(AreaImportTest&)> Check;
};

// The check of a NetArea line "NETMAIL <Path> -P2:240/1": a netmail area
// with 2:240/1 as its own address and no links.
std::function<void(AreaImportTest&)> NetmailAreaAt(const std::string& Path) {
  // Path is captured by value because the returned check runs after this call has returned.
  return [Path](AreaImportTest& t) {
    TAreaRec* a = t.Area("NETMAIL");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Typ, 'N');
    EXPECT_EQ(a->BaseTyp, 'N');
    // The expected path ends in a separator, e.g. "/FD/MAIL" on the NetArea line becomes
    // "/FD/MAIL/".
    EXPECT_EQ(a->Path, Path);
    EXPECT_EQ(AddrToAddrStr(a->MainAka), "2:240/1");
    EXPECT_TRUE(LinksOf(a).empty());
  };
}

// Each case imported into the configuration as kAreas has it.
void RunImportCases(AreaImportTest& T, const std::vector<TImportCase>& Cases) {
  for (const TImportCase& c : Cases) {
    SCOPED_TRACE(c.Name);
    // Reopen drops what the previous case imported, so each case starts from the areas of kAreas
    // and the cases do not depend on one another.
    T.Reopen();
    ASSERT_EQ(T.cfg->AreaList->Count(), 3);
    // r.Read is expected true for every case because Import has just written the file.
    TImportResult r = T.Import(c.Squish, c.Text);
    EXPECT_TRUE(r.Read);
    EXPECT_EQ(r.Areas, c.Areas);
    EXPECT_EQ(r.Refused, c.Refused);
    c.Check(T);
  }
}

TEST_F(AreaImportTest, EachLineMakesItsArea) {
  // The prefix of an AREAS.BBS line picks the base: '!' gives JAM ('J'), '$' gives Squish ('S'), a
  // leading number gives Hudson ('H') with that board number, 'P' gives passthrough, and a bare
  // folder gives no base. The first line is read as an origin line unless it has the form of an
  // area line.
  const std::vector<TImportCase> cases = {
      {"JAM line: base, path and number set, the old links replaced", false,
       "origin\n!\\JAM\\FIDOGER FIDO.GER 2:240/1 2:240/2 2:240/99\n", 1, 0,
       [](AreaImportTest& t) {
         TAreaRec* a = t.Area("FIDO.GER");
         ASSERT_NE(a, nullptr);
         EXPECT_EQ(a->BaseTyp, 'J');
         // Backslashes become slashes: "\JAM\FIDOGER" is stored as "/JAM/FIDOGER".
         EXPECT_EQ(a->Path, "/JAM/FIDOGER");
         EXPECT_EQ(a->Nr, 0);
         // 2:240/99 is not among the links of kLinks, so only 2:240/1 and 2:240/2 remain; the old
         // link 2:240/5 is gone because the line's links replace the old ones.
         EXPECT_EQ(LinksOf(a), (TLinks{"2:240/1", "2:240/2"}));
         EXPECT_EQ(a->Typ, 'E');
       }},
      {"Hudson board number; a word that is no number keeps it; the type is kept", false,
       "=\n12 LOCAL.HUDSON\n12x NEW.HUDSON\n", 2, 0,
       [](AreaImportTest& t) {
         // The number on the line replaces board 7. The kept type 'L' shows that an existing area
         // keeps what the line does not say, while the new NEW.HUDSON gets the echo type 'E'.
         EXPECT_EQ(t.Area("LOCAL.HUDSON")->Nr, 12);
         EXPECT_EQ(t.Area("LOCAL.HUDSON")->BaseTyp, 'H');
         EXPECT_EQ(t.Area("LOCAL.HUDSON")->Typ, 'L');
         ASSERT_NE(t.Area("NEW.HUDSON"), nullptr);
         EXPECT_EQ(t.Area("NEW.HUDSON")->BaseTyp, 'H');
         EXPECT_EQ(t.Area("NEW.HUDSON")->Nr, 0);
         EXPECT_EQ(t.Area("NEW.HUDSON")->Typ, 'E');
       }},
      {"a folder makes the area but sets no base", false, "=\n/msg/fido FIDO\n", 1, 0,
       [](AreaImportTest& t) {
         ASSERT_NE(t.Area("FIDO"), nullptr);
         // The folder line adds FIDO with base 0 and an empty path.
         EXPECT_EQ(t.Area("FIDO")->BaseTyp, 0);
         EXPECT_EQ(t.Area("FIDO")->Path, "");
       }},
      {"short addresses after a full one; own address by the zone", false,
       "=\n$/sq/new NEW.SQ 2:240/2 5 241/1\nP PASS\n", 2, 0,
       [](AreaImportTest& t) {
         TAreaRec* a = t.Area("NEW.SQ");
         ASSERT_NE(a, nullptr);
         EXPECT_EQ(a->BaseTyp, 'S');
         // A short address takes its missing parts from the previous full one: "5" after 2:240/2
         // gives 2:240/5, and "241/1" gives 2:241/1.
         EXPECT_EQ(LinksOf(a), (TLinks{"2:240/2", "2:240/5", "2:241/1"}));
         // The own address is the system's Aka of the links' zone 2, i.e. 2:240/100.
         EXPECT_EQ(AddrToAddrStr(a->MainAka), "2:240/100");
         EXPECT_EQ(t.Area("PASS")->BaseTyp, 'P');
       }},
      {"a first line in area form is an area, not an origin line", false,
       "12 FIRST 2:240/1\n!/jam/second SECOND\n", 2, 0,
       [](AreaImportTest& t) {
         ASSERT_NE(t.Area("FIRST"), nullptr);
         // "12 FIRST 2:240/1" has the form of a Hudson line, so it is taken as area FIRST on board
         // 12, not as the origin line.
         EXPECT_EQ(t.Area("FIRST")->Nr, 12);
         EXPECT_EQ(LinksOf(t.Area("FIRST")), TLinks{"2:240/1"});
         ASSERT_NE(t.Area("SECOND"), nullptr);
       }},
      {"an origin line that begins with an address names no area", false,
       "2:240/1 ! Test Sysop\n$/sq/new NEW.SQ\n", 1, 0,
       [](AreaImportTest& t) {
         // Four areas: the three of kAreas plus NEW.SQ; the address at the start of the origin
         // line makes no area of the word "!".
         EXPECT_EQ(t.cfg->AreaList->Count(), 4);
         EXPECT_EQ(t.Area("!"), nullptr);
       }},
      {"origin line, comments, one-word lines: no area", false,
       "Default origin ! Test Sysop\n; comment\n=\nX ; comment\n   \n", 0, 1,
       [](AreaImportTest& t) {
         // None of these lines adds an area; exactly one of them counts as refused.
         EXPECT_EQ(t.cfg->AreaList->Count(), 3);
         EXPECT_EQ(t.Area("ORIGIN"), nullptr);
       }},
      {"overlong line, tag and path are refused whole", false,
       "=\n!/jam/" + std::string(300, 'x') + " LONG.LINE\n!/jam/x " + std::string(61, 'T') +
           "\n!/" + std::string(79, 'p') + " FIDO.GER 2:240/1\n!/" + std::string(78, 'p') +
           " FITS\n",
       1, 3,
       [](AreaImportTest& t) {
         // The 300-character line, the 61-character tag and the 80-character path "/"+79 are
         // refused; only FITS, whose path "/"+78 is 79 characters long, is added, giving four
         // areas.
         EXPECT_EQ(t.cfg->AreaList->Count(), 4);
         // The refused FIDO.GER line leaves both the old path and the old link in place.
         EXPECT_EQ(t.Area("FIDO.GER")->Path, "/jam/old");
         EXPECT_EQ(LinksOf(t.Area("FIDO.GER")), TLinks{"2:240/5"});
         EXPECT_EQ(t.Area("FITS")->Path.size(), 79u);
       }},
      {"Squish: an address after -p that is not ours is a link; own address picked", true,
       "EchoArea NEW.GER /SQUISH/FIDOGER -$ -P2:240/1 2:240/5\n", 1, 0,
       [](AreaImportTest& t) {
         TAreaRec* a = t.Area("NEW.GER");
         ASSERT_NE(a, nullptr);
         // 2:240/1 after -P is not the system's address, so it becomes a link like 2:240/5, and
         // the own address falls back to the Aka 2:240/100.
         EXPECT_EQ(AddrToAddrStr(a->MainAka), "2:240/100");
         EXPECT_EQ(a->Typ, 'E');
         // "-$" makes the area a Squish base; the EchoArea keyword gives type 'E'.
         EXPECT_EQ(a->BaseTyp, 'S');
         EXPECT_EQ(a->Path, "/SQUISH/FIDOGER");
         EXPECT_EQ(LinksOf(a), (TLinks{"2:240/1", "2:240/5"}));
       }},
      {"Squish: our address after -p is the area's own, the addresses after it its links", true,
       "EchoArea OWN.GER /sq/own -$ -p2:240/100 2:240/1 2:240/5\n", 1, 0,
       [](AreaImportTest& t) {
         TAreaRec* a = t.Area("OWN.GER");
         ASSERT_NE(a, nullptr);
         // "-p" works in lower case too; the address 2:240/100 is the system's own, so it becomes
         // MainAka and is not among the links.
         EXPECT_EQ(AddrToAddrStr(a->MainAka), "2:240/100");
         EXPECT_EQ(LinksOf(a), (TLinks{"2:240/1", "2:240/5"}));
       }},
      {"Squish: a netmail area takes its own address from -p", true,
       "NetArea NETMAIL /FD/MAIL -P2:240/1\n", 1, 0, NetmailAreaAt("/FD/MAIL/")},
      {"Squish: without -p the links stay; -$ at the end of the line", true,
       "EchoArea KEEP /sq/moved -$\n", 1, 0,
       [](AreaImportTest& t) {
         TAreaRec* a = t.Area("KEEP");
         EXPECT_EQ(a->BaseTyp, 'S');
         EXPECT_EQ(a->Path, "/sq/moved");
         // With no -p on the line, KEEP keeps its link 2:240/5 while its path is replaced.
         EXPECT_EQ(LinksOf(a), TLinks{"2:240/5"});
       }},
      {"Squish: passthrough, bad and dupe areas, tabs between the words", true,
       "Origin Foo\nEchoArea\tPASS\t-0 -p2:240/2 -x2:240/5\nBadArea BAD /msg/bad\n"
       "DupeArea DUPES /msg/dupes -$\nEchoAreaX FOO /x/y\n",
       3, 0,
       [](AreaImportTest& t) {
         // "-0" gives the passthrough base; the address after -x does not become a link, so only
         // 2:240/2 is linked.
         EXPECT_EQ(t.Area("PASS")->BaseTyp, 'P');
         EXPECT_EQ(LinksOf(t.Area("PASS")), TLinks{"2:240/2"});
         EXPECT_EQ(t.Area("BAD")->Typ, 'B');
         // BadArea gives type 'B' with a separator added to the path; DupeArea gives 'D', with the
         // Squish base from "-$".
         EXPECT_EQ(t.Area("BAD")->Path, "/msg/bad/");
         EXPECT_EQ(t.Area("DUPES")->Typ, 'D');
         EXPECT_EQ(t.Area("DUPES")->BaseTyp, 'S');
         // "EchoAreaX" is no keyword, so its line makes no area under either word; the Origin line
         // is skipped as well, leaving three areas.
         EXPECT_EQ(t.Area("FOO"), nullptr);
         EXPECT_EQ(t.Area("ECHOAREAX"), nullptr);
       }},
      {"Squish: a path too long for the record is refused", true,
       "EchoArea FIDO.GER /" + std::string(79, 'p') + " -$ -p2:240/1\nEchoArea\n", 0, 2,
       [](AreaImportTest& t) {
         // The 80-character path is refused and FIDO.GER keeps "/jam/old"; the bare "EchoArea"
         // line without a tag is the second refusal.
         EXPECT_EQ(t.Area("FIDO.GER")->Path, "/jam/old");
         EXPECT_EQ(t.cfg->AreaList->Count(), 3);
       }},
  };
  RunImportCases(*this, cases);
}

// Lines that would put a broken section or line into the list files, or a
// base where it does not belong: each is refused and changes nothing.
TEST_F(AreaImportTest, HostileLinesAreRefusedWhole) {
  // The NUL case passes the length 16 explicitly, so the string keeps the bytes after the embedded
  // NUL.
  const struct {
    const char* Name;
    bool Squish;
    std::string Text;
  } cases[] = {
      {"CR inside the tag", false, "!/jam/x BAD\rTAG\n"},
      {"NUL inside the tag", false, std::string("!/jam/x BAD\0TAG\n", 16)},
      {"] inside the tag", false, "!/jam/x [JINJ]\n"},
      {"CR inside the path", false, "!/jam/x\rPATH=/etc FIDO.GER\n"},
      {"a relative path", false, "!jam/fidoger FIDO.GER\n"},
      {"a drive letter", false, "$C:\\SQ\\FIDOGER FIDO.GER\n"},
      {"a path that climbs", false, "!/jam/../../etc/x FIDO.GER\n"},
      {"Squish: ] inside the tag", true, "EchoArea A]B /sq/x -$\n"},
      {"Squish: a relative path", true, "EchoArea FIDO.GER sq/x -$\n"},
      {"Squish: a path that climbs", true, "EchoArea FIDO.GER /sq/.. -$\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Reopen before each case, so an area that a faulty case had added cannot hide the next case's
    // result.
    Reopen();
    TImportResult r = Import(c.Squish, c.Text);
    EXPECT_EQ(r.Areas, 0);
    EXPECT_EQ(r.Refused, 1);
    EXPECT_EQ(cfg->AreaList->Count(), 3);
    EXPECT_EQ(Area("FIDO.GER")->Path, "/jam/old");
    // Besides the counts, the list must not be marked modified, so a refused line leaves nothing
    // to be written.
    EXPECT_FALSE(cfg->AreaList->IsModified());
  }
}

// Lists written on a DOS system name their bases by drive: BbsDrive and
// BbsRoot put them where the bulletin-board export puts that drive.
TEST_F(AreaImportTest, DosDrivePathsAreMappedThroughBbsDriveAndBbsRoot) {
  // With BbsDrive C: and BbsRoot /srv/fido/, "C:\JAM\FIDOGER" maps to "/srv/fido/JAM/FIDOGER"; a
  // lower-case "c:" is mapped the same way.
  WriteMainIni("[MAILBOX]\nBbsDrive=C:\nBbsRoot=/srv/fido/\n");
  const std::vector<TImportCase> cases = {
      {"AREAS.BBS: a JAM base on drive C, the old links replaced", false,
       "!C:\\JAM\\FIDOGER FIDO.GER 2:240/1 2:240/2\n", 1, 0,
       [](AreaImportTest& t) {
         TAreaRec* a = t.Area("FIDO.GER");
         EXPECT_EQ(a->BaseTyp, 'J');
         EXPECT_EQ(a->Path, "/srv/fido/JAM/FIDOGER");
         EXPECT_EQ(a->Nr, 0);
         EXPECT_EQ(LinksOf(a), (TLinks{"2:240/1", "2:240/2"}));
       }},
      {"Squish: a netmail folder on drive c, its own address after -P", true,
       "NetArea NETMAIL c:\\FD\\MAIL -P2:240/1\n", 1, 0, NetmailAreaAt("/srv/fido/FD/MAIL/")},
      {"Squish: an echo area on drive C with its links", true,
       "EchoArea NEW.GER C:\\SQUISH\\FIDOGER -$ -P2:240/1 2:240/5\n", 1, 0,
       [](AreaImportTest& t) {
         TAreaRec* a = t.Area("NEW.GER");
         ASSERT_NE(a, nullptr);
         EXPECT_EQ(a->Path, "/srv/fido/SQUISH/FIDOGER");
         EXPECT_EQ(LinksOf(a), (TLinks{"2:240/1", "2:240/5"}));
       }},
      {"another drive, a drive without a folder, a relative path: refused", false,
       "!D:\\JAM\\FIDOGER FIDO.GER\n!C:JAM B.GER\n!JAM\\FIDOGER C.GER\n", 0, 3,
       [](AreaImportTest& t) {
         EXPECT_EQ(t.Area("FIDO.GER")->Path, "/jam/old");
         EXPECT_EQ(t.cfg->AreaList->Count(), 3);
       }},
  };
  RunImportCases(*this, cases);
  // The report for the D: line carries the line number "1", the file, the tag and the path exactly
  // as written.
  EXPECT_TRUE(
      sink.Has(LangFormat(3601, {"1", dir.Path("import.txt"), "FIDO.GER", "D:\\JAM\\FIDOGER"})));
}

TEST_F(AreaImportTest, WithoutBbsDriveADosDrivePathIsRefusedWithTheWayOut) {
  // With no [MAILBOX] section there is no drive to map, so even drive C is refused.
  TImportResult r = Import(true, "NetArea NETMAIL C:\\FD\\MAIL -P2:240/1\n");
  EXPECT_EQ(r.Areas, 0);
  EXPECT_EQ(r.Refused, 1);
  EXPECT_EQ(Area("NETMAIL"), nullptr);
  EXPECT_TRUE(sink.Has(LangFormat(3601, {"1", dir.Path("import.txt"), "NETMAIL", "C:\\FD\\MAIL"})));
}

// Squish reads the address after -p as the area's own and the plain ones
// after it as its links; other converters write the line so.
TEST_F(AreaImportTest, SquishLineOfOtherConvertersGoesThereAndBack) {
  const std::string line =
      "EchoArea EDGE.TEST /srv/fido/squish/edge -$ -p2:5000/100 2:5000/1 2:5000/1.7";
  // This test uses its own system address and links: the hub 2:5000/1 and its point 2:5000/1.7.
  WriteMainIni("", "2:5000/100");
  dir.Write("plxlink.ini", "[2:5000/1]\nSysop=Hub\n[2:5000/1.7]\nSysop=Point\n");
  // Reopen makes the configuration read the pellix.ini and plxlink.ini just written.
  Reopen();
  TImportResult r = Import(true, line + "\n");
  EXPECT_EQ(r.Areas, 1);
  TAreaRec* a = Area("EDGE.TEST");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(AddrToAddrStr(a->MainAka), "2:5000/100");
  EXPECT_EQ(LinksOf(a), (TLinks{"2:5000/1", "2:5000/1.7"}));

  // Only the exported line carrying the tag is kept; comparing its words ignores blanks and line
  // ends, so the line must come out with the same words in the same order.
  std::vector<std::string> exported;
  for (const std::string& l :
       SplitNonEmpty(AreaExportText(TAreaExport::Squish, *cfg, *cfg->AreaList), '\n'))
    if (l.find("EDGE.TEST") != std::string::npos) exported.push_back(l);
  ASSERT_EQ(exported.size(), 1u);
  EXPECT_EQ(Words(exported[0]), Words(line));
}

TEST_F(AreaImportTest, ATagNamedTwiceKeepsTheFirstLineAndReportsTheSecond) {
  for (bool squish : {false, true}) {
    SCOPED_TRACE(squish ? "Squish" : "AREAS.BBS");
    Reopen();
    // The second line names the same tag in lower case, so it is the same area: the first line is
    // kept, the second is refused and reported as line "2".
    TImportResult r = Import(squish, squish ? "EchoArea FIDO.GER /sq/a -$ -p2:240/1\n"
                                              "EchoArea fido.ger /sq/b -$ -p2:240/2\n"
                                            : "$/sq/a FIDO.GER 2:240/1\n$/sq/b fido.ger 2:240/2\n");
    EXPECT_EQ(r.Areas, 1);
    EXPECT_EQ(r.Refused, 1);
    EXPECT_EQ(Area("FIDO.GER")->Path, "/sq/a");
    EXPECT_EQ(LinksOf(Area("FIDO.GER")), TLinks{"2:240/1"});
    EXPECT_TRUE(sink.Has(LangFormat(3451, {"2", dir.Path("import.txt"), "FIDO.GER"})));
  }
}

TEST_F(AreaImportTest, NewAreasAreReportedAndMarkedForWriting) {
  ASSERT_FALSE(cfg->AreaList->IsModified());
  Import(false, "=\n!/jam/new NEW.ECHO 2:240/2\n");
  // The report names only the new area; FIDO.GER, which was already there, gets no "add" report.
  EXPECT_TRUE(sink.Has("add Area NEW.ECHO"));
  EXPECT_TRUE(cfg->AreaList->IsModified());
  EXPECT_TRUE(sink.Lacks("add Area FIDO.GER"));
}

TEST_F(AreaImportTest, AMissingFileChangesNothing) {
  std::string missing = dir.Path("nothere.bbs");
  // The two readers report a missing file differently: AREAS.BBS appends the name after a blank,
  // Squish in parentheses.
  TImportResult r = ImportAreasBbs(cfg.get(), missing);
  EXPECT_FALSE(r.Read);
  EXPECT_TRUE(sink.Has(LangText(10) + " " + missing));
  r = ImportSquishCfg(cfg.get(), missing);
  EXPECT_FALSE(r.Read);
  EXPECT_TRUE(sink.Has(LangText(10) + " (" + missing + ")"));
  EXPECT_FALSE(cfg->AreaList->IsModified());
  // A null configuration gives Read false as well.
  EXPECT_FALSE(ImportAreasBbs(nullptr, missing).Read);
}

// What one area is, as far as an area list in another format can say.
struct TAreaState {
  char Typ, BaseTyp;
  std::string Path;
  uint16_t Nr;
  std::string MainAka;
  TLinks Links;
  // The defaulted == compares every field, including the set of links.
  bool operator==(const TAreaState&) const = default;
};

// Lets gtest print a differing state in full when EXPECT_EQ fails.
std::ostream& operator<<(std::ostream& Os, const TAreaState& A) {
  Os << A.Typ << " " << A.BaseTyp << " " << A.Path << " " << A.Nr << " " << A.MainAka;
  for (const std::string& l : A.Links) Os << " " << l;
  return Os;
}

// Replaces the three areas of kAreas with twelve that cover each base letter and each area type,
// all owned by the system Aka 2:240/100.
class AreaRoundTripTest : public AreaImportTest {
 public:
  AreaRoundTripTest() {
    Forget();
    Add("FIDO.GER", 'E', 'J', "/jam/fidoger", 0, {"2:240/1", "2:240/2"});
    Add("SQ.ECHO", 'E', 'S', "/sq/echo", 0, {"2:240/5", "2:241/1"});
    Add("HMB.ECHO", 'E', 'H', "", 12, {"2:240/2"});
    Add("PASS", 'E', 'P', "", 0, {"2:240/5"});
    Add("MSG.ECHO", 'E', 'N', "/msg/echo/", 0, {"2:240/5"});
    Add("NETMAIL", 'N', 'S', "/sq/net", 0, {});
    Add("BAD", 'B', 'N', "/msg/bad/", 0, {});
    Add("DUPES", 'D', 'S', "/sq/dupes", 0, {});
    Add("LOCAL", 'L', 'J', "/jam/local", 0, {});
    Add("EZY.ECHO", 'E', 'E', "", 30, {"2:240/2"});
    Add("JAM.BOARD", 'E', 'J', "/jam/board", 31, {"2:240/5"});
    Add("SQ.BOARD", 'E', 'S', "/sq/board", 32, {"2:240/5"});
  }

  void Forget() {
    // The areas are freed and the list's flag is cleared, so an import into the empty list starts
    // unmodified.
    cfg->AreaList->FreeAll();
    cfg->AreaList->Modified = 0;
  }
  void Add(const std::string& Tag, char Typ, char BaseTyp, const std::string& Path, uint16_t Nr,
           const std::vector<std::string>& Links) {
    auto* a = new TAreaRec();
    a->Tag = Tag;
    a->Typ = Typ;
    a->BaseTyp = BaseTyp;
    a->Path = Path;
    a->Nr = Nr;
    a->MainAka = {2, 240, 100, 0};
    // The links are looked up in the configuration, so the area holds the configuration's own link
    // objects.
    for (const std::string& l : Links) a->Links->Insert(cfg->FindLink(AddrOf(l)));
    cfg->AreaList->Insert(a);
  }
  std::map<std::string, TAreaState> State() {
    std::map<std::string, TAreaState> state;
    for (int32_t i = 0; i < cfg->AreaList->Count(); ++i) {
      TAreaRec* a = cfg->AreaList->AreaAt(i);
      state[a->Tag] = {a->Typ, a->BaseTyp, a->Path, a->Nr, AddrToAddrStr(a->MainAka), LinksOf(a)};
    }
    return state;
  }
  // The list exported in Form and imported into an empty area list, or
  // into the list itself.
  std::map<std::string, TAreaState> RoundTrip(TAreaExport Form, bool IntoEmptyList = true) {
    std::string file = dir.Path("export.txt");
    EXPECT_TRUE(ExportAreaFile(Form, *cfg, file, cfg->AreaList));
    if (IntoEmptyList) Forget();
    TImportResult r = Form == TAreaExport::Squish ? ImportSquishCfg(cfg.get(), file)
                                                  : ImportAreasBbs(cfg.get(), file);
    EXPECT_EQ(r.Refused, 0);
    return State();
  }
};

TEST_F(AreaRoundTripTest, OurAreasBbsReimportsToTheSameAreas) {
  std::map<std::string, TAreaState> before = State();
  std::map<std::string, TAreaState> after = RoundTrip(TAreaExport::AreasBbs);
  // AREAS.BBS has no form for a *.MSG folder and no area type: new areas
  // come back as echo areas, and an area without links gets no own address.
  EXPECT_EQ(after.count("MSG.ECHO") + after.count("BAD"), 0u);
  // The only areas missing are MSG.ECHO and BAD.
  EXPECT_EQ(after.size(), before.size() - 2);
  for (auto& [tag, state] : after) {
    SCOPED_TRACE(tag);
    TAreaState expected = before.at(tag);
    expected.Typ = 'E';
    // For example NETMAIL (type 'N', Squish, no links) comes back as 'E', 'S', "/sq/net", 0,
    // "0:0/0" with no links.
    if (expected.Links.empty()) expected.MainAka = "0:0/0";
    // Nor Ezycom boards apart from Hudson ones, nor the board numbers of
    // JAM and Squish areas.
    if (expected.BaseTyp == 'E') expected.BaseTyp = 'H';
    if (expected.BaseTyp == 'J' || expected.BaseTyp == 'S') expected.Nr = 0;
    EXPECT_EQ(state, expected);
  }
}

TEST_F(AreaRoundTripTest, OurAreasBbsReimportedIntoTheListChangesNothing) {
  std::map<std::string, TAreaState> before = State();
  // Imported into the list it came from, every area keeps even what AREAS.BBS cannot carry, such
  // as its type, own address and board number.
  EXPECT_EQ(RoundTrip(TAreaExport::AreasBbs, false), before);
}

TEST_F(AreaRoundTripTest, OurSquishListReimportsToTheSameAreas) {
  std::map<std::string, TAreaState> before = State();
  std::map<std::string, TAreaState> after = RoundTrip(TAreaExport::Squish);
  // The Squish list holds no JAM, Hudson or local areas.
  EXPECT_EQ(after.count("FIDO.GER") + after.count("HMB.ECHO") + after.count("LOCAL") +
                after.count("EZY.ECHO") + after.count("JAM.BOARD"),
            0u);
  // Seven areas remain: SQ.ECHO, PASS, MSG.ECHO, NETMAIL, BAD, DUPES and SQ.BOARD; their types,
  // bases, paths, own addresses and links all come back.
  EXPECT_EQ(after.size(), before.size() - 5);
  for (auto& [tag, state] : after) {
    SCOPED_TRACE(tag);
    TAreaState expected = before.at(tag);
    expected.Nr = 0;  // nor board numbers
    EXPECT_EQ(state, expected);
  }
}

}  // namespace
