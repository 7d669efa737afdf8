// The area lists written for message editors and other tossers: the line of
// each kind of area in each form, the automatic export, and a failed write
// that must leave the old file.
#include "config/area_exports.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "config/areas.h"
#include "config/configuration.h"
#include "config/language.h"
#include "platform/env.h"
#include "tests/common/testutil.h"
#include "tests/config/outtest.h"
#include "utils/dates.h"

namespace {

// Four links chosen for shortening: 2:240/1 and 2:240/5 share zone and net, 2:241/1 shares only
// the zone, and 1:240/5 is in another zone.
constexpr char kLinks[] =
    "[2:240/1]\nSysop=A\n[2:240/5]\nSysop=B\n[2:241/1]\nSysop=C\n[1:240/5]\nSysop=D\n";

// Splits Text at CR LF; a lone LF is a fault of the writer and shows up as
// part of a line.
std::vector<std::string> CrLfLines(const std::string& Text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = Text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(Text.substr(start, end - start));
  // Text that does not end in CR LF leaves bytes after the last match, and this check fails on
  // them.
  EXPECT_EQ(start, Text.size()) << "text after the last CR LF";
  return lines;
}

std::string Padded(const std::string& Text, size_t Width) {
  // Text longer than Width is kept whole, not cut. For example, Padded("P PASS", 40) is the 6
  // characters followed by 34 spaces.
  return Text + std::string(Width > Text.size() ? Width - Text.size() : 0, ' ');
}

class AreaExportTest : public ::testing::Test {
 public:
  // The node gets an empty configuration text and the four links. The Hudson and Ezycom paths are
  // set so that the GoldEd headers have paths to name.
  AreaExportTest() : node("", kLinks) {
    node.cfg->HmbPath = "/bbs/hmb/";
    node.cfg->EzyMsgBase = "/bbs/ezy/";
  }
  // The list owns the areas Add puts into it, so they are freed with the fixture.
  ~AreaExportTest() override { list.FreeAll(); }

  // A new area of the list, linked to Links.
  TAreaRec& Add(const std::string& Tag, char BaseTyp, char Typ, const std::string& Path,
                std::vector<TNetAddr> Links = {}) {
    auto* area = new TAreaRec();
    area->Tag = Tag;
    area->BaseTyp = BaseTyp;
    area->Typ = Typ;
    area->Path = Path;
    for (const TNetAddr& a : Links) {
      // An address that is not one of kLinks gives no link. The check fails on it, and the area is
      // kept without that link.
      TLinkRec* link = node.Link(a);
      EXPECT_NE(link, nullptr) << AddrToAddrStr(a);
      if (link) area->Links->Insert(link);
    }
    list.Insert(area);
    return *area;
  }

  std::vector<std::string> Lines(TAreaExport Form) {
    return CrLfLines(AreaExportText(Form, *node.cfg, list));
  }

  outtest::Node node;
  TAreaList list{10, 10};
};

// Whether Line names Tag as a word of its own (quoted or not): a path of the
// node's random temporary folder may hold the same letters.
bool NamesTag(const std::string& Line, const std::string& Tag) {
  std::istringstream in(Line);
  for (std::string word; in >> word;) {
    if (word.size() >= 2 && word.front() == '"' && word.back() == '"')
      word = word.substr(1, word.size() - 2);
    // Quotes are stripped only when the word both starts and ends with one. In "EchoArea  \"NET\"
    // NET /mail/net", both "NET" words match, but the line is still counted once.
    if (word == Tag) return true;
  }
  return false;
}

// One area, one form, and the line it must give (empty: no line at all).
struct TLineCase {
  const char* Name;
  TAreaExport Form;
  std::function<void(AreaExportTest&)> Setup;
  std::string Line;
};

TEST_F(AreaExportTest, EachAreaGivesItsLine) {
  // The own address is also the first link, so a line that gives the area's address can be told
  // apart from a link by its place in the line.
  const TNetAddr own{2, 240, 1, 0};
  const std::vector<TLineCase> cases = {
      {"AREAS.BBS Hudson, links shortened by zone and net", TAreaExport::AreasBbs,
       [&](AreaExportTest& t) {
         // The expected links trace the shortening: 2:240/1 is written in full, 2:240/5 shares
         // zone and net so only "5" remains, and 2:241/1 shares the zone so "241/1" remains.
         t.Add("ECHO1", 'H', 'E', "", {{2, 240, 1, 0}, {2, 240, 5, 0}, {2, 241, 1, 0}}).Nr = 5;
       },
       Padded("5 ECHO1", 40) + "  2:240/1 5 241/1 "},
      {"AREAS.BBS another zone is written in full", TAreaExport::AreasBbs,
       [](AreaExportTest& t) {
         // The zone changes from 1 to 2, so the second link is written in full as well as the
         // first.
         t.Add("ZONES", 'H', 'E', "", {{1, 240, 5, 0}, {2, 240, 1, 0}}).Nr = 1;
       },
       Padded("1 ZONES", 40) + "  1:240/5 2:240/1 "},
      {"AREAS.BBS JAM", TAreaExport::AreasBbs,
       [](AreaExportTest& t) { t.Add("FIDO.GER", 'J', 'E', "/jam/fidoger"); },
       Padded("!/jam/fidoger FIDO.GER", 40) + "  "},
      {"AREAS.BBS Squish", TAreaExport::AreasBbs,
       [](AreaExportTest& t) {
         t.Add("SQ", 'S', 'E', "/sq/area", {{2, 240, 5, 0}});
       },
       Padded("$/sq/area SQ", 40) + "  2:240/5 "},
      {"AREAS.BBS passthrough", TAreaExport::AreasBbs,
       [](AreaExportTest& t) { t.Add("PASS", 'P', 'E', ""); }, Padded("P PASS", 40) + "  "},
      {"AREAS.BBS Ezycom board", TAreaExport::AreasBbs,
       [](AreaExportTest& t) { t.Add("ECHO.EZY", 'E', 'E', "").Nr = 12; },
       Padded("12 ECHO.EZY", 40) + "  "},
      {"AREAS.BBS leaves *.MSG out", TAreaExport::AreasBbs,
       [](AreaExportTest& t) { t.Add("MSGS", 'N', 'E', "/msg/x/"); }, ""},
      {"TimEd *.MSG folder without its slash", TAreaExport::TimEd,
       [&](AreaExportTest& t) { t.Add("NET", 'N', 'E', "/mail/net/").MainAka = own; },
       "EchoArea  \"NET\" NET /mail/net -P2:240/1"},
      {"TimEd *.MSG folder configured without a slash is not its parent", TAreaExport::TimEd,
       [](AreaExportTest& t) { t.Add("NET", 'N', 'L', "/mail/net").Desc = "Local"; },
       "LocalArea \"Local\" NET /mail/net"},
      {"TimEd Hudson", TAreaExport::TimEd,
       [](AreaExportTest& t) { t.Add("HMB", 'H', 'N', "").Nr = 3; }, "NetArea   \"HMB\" HMB 3 -H"},
      {"TimEd JAM and Squish", TAreaExport::TimEd,
       [](AreaExportTest& t) { t.Add("SQ", 'S', 'B', "/sq/bad"); },
       "EchoArea  \"SQ\" SQ /sq/bad -$"},
      {"TimEd leaves passthrough out", TAreaExport::TimEd,
       [](AreaExportTest& t) { t.Add("PASS", 'P', 'E', ""); }, ""},
      {"GoldEd Hudson echo, board in three columns", TAreaExport::GoldEd,
       [](AreaExportTest& t) { t.Add("ECHO7", 'H', 'E', "").Nr = 7; },
       "AREA ECHO7 \"ECHO7\" HE   7"},
      {"GoldEd netmail on JAM", TAreaExport::GoldEd,
       [&](AreaExportTest& t) { t.Add("NM", 'J', 'N', "/jam/nm").MainAka = own; },
       "AREA NM \"NM\" JN /jam/nm 2:240/1"},
      {"GoldEd *.MSG", TAreaExport::GoldEd,
       [](AreaExportTest& t) { t.Add("FOLDER", 'N', 'E', "/msg/folder/").Desc = "A folder"; },
       "AREA FOLDER \"A folder\" FE /msg/folder"},
      {"GoldEd leaves passthrough out", TAreaExport::GoldEd,
       [](AreaExportTest& t) { t.Add("PASS", 'P', 'E', ""); }, ""},
      {"GoldEd 2.5 Ezycom 12", TAreaExport::GoldEd25,
       [&](AreaExportTest& t) {
         TAreaRec& a = t.Add("ECHO.EZY", 'E', 'E', "");
         a.Nr = 12;
         a.Group = 'A';
         a.MainAka = own;
       },
       "AREADEF ECHO.EZY \"ECHO.EZY\"  A Echo Ezycom  12 2:240/1 (Loc)"},
      {"GoldEd 2.5 without an own address or a group", TAreaExport::GoldEd25,
       [](AreaExportTest& t) { t.Add("LOC", 'S', 'L', "/sq/loc"); },
       "AREADEF LOC \"LOC\"  0 Local Squish /sq/loc . (Loc)"},
      {"GoldEd 2.5 *.MSG netmail", TAreaExport::GoldEd25,
       [](AreaExportTest& t) { t.Add("NM", 'N', 'N', "/msg/nm/").Group = 'B'; },
       "AREADEF NM \"NM\"  B Net Fido /msg/nm . (Loc)"},
      {"Squish leaves Hudson out", TAreaExport::Squish,
       [](AreaExportTest& t) { t.Add("HMB", 'H', 'E', "").Nr = 1; }, ""},
      {"Squish leaves local areas out", TAreaExport::Squish,
       [](AreaExportTest& t) { t.Add("LOC", 'S', 'L', "/sq/loc"); }, ""},
      {"Squish netmail on Squish", TAreaExport::Squish,
       [](AreaExportTest& t) { t.Add("NETMAIL", 'S', 'N', "/sq/net"); },
       Padded("NetArea", 15) + " " + Padded("NETMAIL", 20) + " " + Padded("/sq/net", 15) + " -$ "},
      {"Squish *.MSG bad area", TAreaExport::Squish,
       [](AreaExportTest& t) { t.Add("BAD", 'N', 'B', "/msg/bad/"); },
       Padded("BadArea", 15) + " " + Padded("BAD", 20) + " " + Padded("/msg/bad", 15) + " "},
      {"Squish passthrough with links", TAreaExport::Squish,
       [](AreaExportTest& t) {
         t.Add("PASS", 'P', 'E', "", {{2, 240, 5, 0}, {2, 241, 1, 0}});
       },
       Padded("EchoArea", 15) + " " + Padded("PASS", 20) + " -0 -p2:240/1 2:240/5 2:241/1 "},
      {"Squish: -p is the area's own address, also without links", TAreaExport::Squish,
       [](AreaExportTest& t) {
         // MainAka alone gives the -p switch. The area has no links to supply an address.
         t.Add("OWN", 'S', 'E', "/sq/own").MainAka = {2, 241, 9, 0};
       },
       Padded("EchoArea", 15) + " " + Padded("OWN", 20) + " " + Padded("/sq/own", 15) +
           " -$ -p2:241/9 "},
  };
  for (const TLineCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The list is emptied before each case, so AreaAt(0) is that case's only area. Lines of the
    // header or the netmail folder never name its tag and are filtered out.
    list.FreeAll();
    c.Setup(*this);
    std::vector<std::string> lines = Lines(c.Form);
    std::vector<std::string> areaLines;
    for (const std::string& l : lines)
      if (NamesTag(l, list.AreaAt(0)->Tag)) areaLines.push_back(l);
    if (c.Line.empty()) {
      // gtest streams the message only when the expectation fails, so front() is read only when
      // areaLines is not empty.
      EXPECT_TRUE(areaLines.empty()) << areaLines.front();
    } else {
      ASSERT_EQ(areaLines.size(), 1u);
      EXPECT_EQ(areaLines[0], c.Line);
    }
  }
}

TEST_F(AreaExportTest, HeadersOfEachForm) {
  node.cfg->JamLog = "/bbs/jamlog/";
  std::string created = "; created by Pellix/32 2.50   " + DateToString(Today());
  using V = std::vector<std::string>;
  // An empty list still gives the three header lines in AREAS.BBS form.
  EXPECT_EQ(Lines(TAreaExport::AreasBbs), (V{created, ";", "="}));
  std::string netmail = node.cfg->NetmailPath;
  ASSERT_FALSE(netmail.empty());
  EXPECT_EQ(Lines(TAreaExport::TimEd),
            (V{created, ";", "NetArea \"NetFolder\" NetFolder " + netmail + " -Apk", ";"}));
  EXPECT_EQ(Lines(TAreaExport::GoldEd),
            (V{created, ";", "HUDSONPATH /bbs/hmb/", "EZYCOMMSGBASE /bbs/ezy/",
               "AREA NETMAIL \"Netmail\" FN " + netmail + " PVT"}));
  EXPECT_EQ(Lines(TAreaExport::GoldEd25),
            (V{created, ";", "HUDSONPATH  /bbs/hmb/", "HUDSONSYSPATH /bbs/hmb/",
               "JAMPATH /bbs/jamlog/", "EZYCOMMSGBASE /bbs/ezy/",
               "AREADEF NETMAIL \"Netmail\" 0 Net Fido " + netmail + " .  (Loc Pvt)"}));
  // The Squish form writes nothing at all for an empty list, not even the header.
  EXPECT_EQ(Lines(TAreaExport::Squish), V{});
}

TEST_F(AreaExportTest, TimEdNetmailFolderByItsBaseType) {
  const std::vector<std::pair<char, std::string>> cases = {
      {'J', " -J"}, {'S', " -$"}, {'H', " 0 -H"}, {'E', ""}, {'X', ""}};
  for (const auto& [typ, suffix] : cases) {
    SCOPED_TRACE(typ);
    // Reports are cleared for each case, so Has sees only what this base type produced.
    node.sink.reports.clear();
    node.cfg->NetmailBaseTyp = typ;
    // Index 2 is the netmail line, which follows the created line and ";".
    EXPECT_EQ(Lines(TAreaExport::TimEd)[2],
              "NetArea \"NetFolder\" NetFolder " + node.cfg->NetmailPath + suffix + " -Apk");
    EXPECT_EQ(node.sink.Has(LangText(2302)), typ == 'X');
  }
}

TEST_F(AreaExportTest, AreasBbsOfAnEmptyListIsNotWritten) {
  std::string file = node.dir.Path("areas.bbs");
  // For an empty list, the AREAS.BBS export still returns success but writes no file. The Squish
  // export of the same empty list does create one.
  EXPECT_TRUE(ExportAreaFile(TAreaExport::AreasBbs, *node.cfg, file, &list));
  EXPECT_FALSE(node.dir.Exists("areas.bbs"));
  EXPECT_TRUE(ExportAreaFile(TAreaExport::Squish, *node.cfg, file, &list));
  EXPECT_TRUE(node.dir.Exists("areas.bbs"));
}

TEST_F(AreaExportTest, AutoExportWritesTheSwitchedOnListsAndGoldEdInItsNewForm) {
  TCfgBase& cfg = *node.cfg;
  cfg.AreasBbs = node.dir.Path("areas.bbs");
  cfg.TimEdCfg = node.dir.Path("timed.cfg");
  cfg.GoldEdCfg = node.dir.Path("golded.cfg");
  cfg.SquishCfg = node.dir.Path("squish.cfg");
  // The configuration may come without an area list, so one is created for the single JAM area.
  if (!cfg.AreaList) cfg.AreaList = new TAreaList(10, 10);
  auto* area = new TAreaRec();
  area->Tag = "FIDO.GER";
  area->BaseTyp = 'J';
  area->Typ = 'E';
  area->Path = "/jam/fidoger";
  cfg.AreaList->Insert(area);

  // Only the GoldEd option is on, so only golded.cfg is written, and it holds the AREADEF lines of
  // the GoldEd 2.5 form.
  cfg.SetOption(optAutoExportGoldEdCfg, true);
  cfg.AutoExport();
  EXPECT_NE(node.dir.Read("golded.cfg").find("AREADEF FIDO.GER"), std::string::npos);
  for (const char* other : {"areas.bbs", "timed.cfg", "squish.cfg"})
    EXPECT_FALSE(node.dir.Exists(other)) << other;

  cfg.SetOption(optAutoExportAreasBBS | optAutoExportTimEdCfg | optAutoExportSquishCfg, true);
  // The Squish option stays on, but its file name is empty, so no squish.cfg may appear.
  cfg.SquishCfg.clear();
  cfg.AutoExport();
  EXPECT_NE(node.dir.Read("areas.bbs").find("!/jam/fidoger FIDO.GER"), std::string::npos);
  EXPECT_NE(node.dir.Read("timed.cfg").find("FIDO.GER /jam/fidoger -J"), std::string::npos);
  EXPECT_FALSE(node.dir.Exists("squish.cfg"));
}

// Every file opened for writing fails its writes, as on a full disk.
class FullDiskEnv : public platform::EnvWrapper {
 public:
  // The wrapper installs itself as the DOS environment and restores the previous one when
  // destroyed. Writes therefore fail only while the object lives.
  FullDiskEnv() : EnvWrapper(platform::Env::Default()) { previous_ = SetDosEnv(this); }
  ~FullDiskEnv() override { SetDosEnv(previous_); }
  platform::DosError OpenFile(std::string_view Name, const platform::OpenOptions& Options,
                              std::unique_ptr<platform::File>* Result) override {
    platform::DosError rc = EnvWrapper::OpenFile(Name, Options, Result);
    // Only opens that are not read-only get the broken writer, so the old file can still be read.
    if (rc == platform::kDosOk && Options.access != platform::Access::kRead)
      *Result = std::make_unique<BrokenWrite>(std::move(*Result));
    return rc;
  }

 private:
  class BrokenWrite : public platform::FileWrapper {
   public:
    using FileWrapper::FileWrapper;
    // Every write fails as a full disk would, whatever the size.
    platform::DosError Write(const void*, size_t) override { return platform::kDosDiskFull; }
  };
  platform::Env* previous_;
};

TEST_F(AreaExportTest, AFailedWriteIsReportedAndKeepsTheOldFile) {
  Add("FIDO.GER", 'J', 'E', "/jam/fidoger", {{2, 240, 5, 0}});
  const std::string old = "; the list the editor reads now\r\n=\r\n!/jam/old OLD\r\n";
  for (TAreaExport form : {TAreaExport::AreasBbs, TAreaExport::TimEd, TAreaExport::GoldEd,
                           TAreaExport::GoldEd25, TAreaExport::Squish}) {
    SCOPED_TRACE(static_cast<int>(form));
    node.dir.Write("list.cfg", old);
    node.sink.reports.clear();
    {
      // The block ends the full disk before the file is read back, so the check reads it through
      // the normal environment.
      FullDiskEnv full;
      EXPECT_FALSE(ExportAreaFile(form, *node.cfg, node.dir.Path("list.cfg"), &list));
    }
    EXPECT_EQ(node.dir.Read("list.cfg"), old);
    // The AREAS.BBS export reports language text 2300, while every other form reports a fixed
    // English message.
    std::string expected = form == TAreaExport::AreasBbs
                               ? LangFormat(2300, {node.dir.Path("list.cfg")})
                               : node.dir.Path("list.cfg") + " cannot be written";
    bool reported = false;
    // A report counts only if it is an error (negative Level), starts with the expected text, and
    // has no space before a closing parenthesis.
    for (const cfgtest::Report& r : node.sink.reports)
      reported = reported || (r.Level < 0 && r.Text.starts_with(expected) &&
                              r.Text.find(" )") == std::string::npos);  // the cause unpadded
    EXPECT_TRUE(reported) << expected;
    size_t files = 0;
    // Counts every entry whose name starts with "list". Anything besides list.cfg itself is a file
    // the failed export left behind.
    for (const auto& e : std::filesystem::directory_iterator(node.dir.dir.path()))
      files += e.path().filename().string().starts_with("list") ? 1 : 0;
    EXPECT_EQ(files, 1u) << "a temporary file was left behind";
  }
  // With the full disk gone, the same export succeeds and replaces the old list.
  EXPECT_TRUE(ExportAreaFile(TAreaExport::AreasBbs, *node.cfg, node.dir.Path("list.cfg"), &list));
  EXPECT_NE(node.dir.Read("list.cfg").find("FIDO.GER"), std::string::npos);
}

}  // namespace
