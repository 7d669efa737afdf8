// Our area lists beside those of an independent writer: Debian's crashexport
// on a crashmail node with the same areas as ours. The lists must name the
// same areas with the same tags, paths, base types, groups and descriptions;
// the differences that come from the formats themselves are listed in each
// test. An AREAS.BBS that crashexport writes must import into our area list.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/area_exports.h"
#include "config/area_imports.h"
#include "config/areas.h"
#include "config/configuration.h"
#include "config/links.h"
#include "tests/common/testutil.h"
#include "tests/config/cfgtest.h"
#include "utils/strings.h"

namespace {

// One area of both nodes. Base: J JAM, N *.MSG, P passthrough (no base).
struct TNodeArea {
  std::string Tag;
  char Typ;  // E echo, B bad, D dupes, L local
  char Base;
  std::string Dir;  // below the node's folder; empty for passthrough
  char Group;       // 0: none
  std::string Desc;
  std::string Aka;
  std::vector<std::string> Links;
};

const std::vector<TNodeArea> kAreas = {
    {"BAD", 'B', 'N', "bad", 0, "Bad messages", "2:240/1", {}},
    {"DUPES", 'D', 'J', "dupes", 0, "Dupe messages", "2:240/1", {}},
    {"FIDO.GER",
     'E',
     'J',
     "jam/fidoger",
     'A',
     "German echo",
     "2:240/1",
     {"2:240/5", "2:240/6", "2:241/1"}},
    {"TEST.MSG", 'E', 'N', "msg/test", 'B', "A test echo", "2:240/1", {"2:240/5"}},
    {"PASS.THRU", 'E', 'P', "", 0, "Passed through", "2:240/1", {"2:240/5", "1:100/2"}},
    {"US.ECHO", 'E', 'J', "jam/us", 0, "", "1:100/1", {"1:100/2"}},
    {"LOCAL.ONE", 'L', 'J', "jam/local", 0, "Local area", "2:240/1", {}},
};
const char* const kLinks[] = {"2:240/5", "2:240/6", "2:241/1", "1:100/2"};

std::string Norm(const std::string& Addr) {
  TNetAddr a{};
  EXPECT_TRUE(AddrStrToAddr(Addr, a)) << Addr;
  return AddrToAddrStr(a);
}

std::string NoSlash(std::string Path) {
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  return Path;
}

// The lines of a list that are not comments or empty, without CR.
std::vector<std::string> Content(const std::string& Text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < Text.size()) {
    size_t end = Text.find('\n', start);
    if (end == std::string::npos) end = Text.size();
    std::string line = Text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!Trim(line).empty() && line[0] != ';') lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Words(const std::string& Line) {
  std::vector<std::string> words;
  for (size_t i = 0; i < Line.size();) {
    while (i < Line.size() && Line[i] == ' ') ++i;
    size_t start = i;
    if (i < Line.size() && Line[i] == '"') {
      i = Line.find('"', i + 1);
      i = i == std::string::npos ? Line.size() : i + 1;
    } else {
      while (i < Line.size() && Line[i] != ' ') ++i;
    }
    if (i > start) words.push_back(Line.substr(start, i - start));
  }
  return words;
}

// ---- what a line of each form says, read independently of our importer ----

struct TBbsEntry {
  std::string Location;
  std::set<std::string> Links;
};

// AREAS.BBS: the origin line first, then "<location> <tag> <links>" with the
// links perhaps shortened by zone and net.
std::map<std::string, TBbsEntry> ReadAreasBbs(const std::string& Text) {
  std::map<std::string, TBbsEntry> areas;
  std::vector<std::string> lines = Content(Text);
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> w = Words(lines[i]);
    TBbsEntry& e = areas[w.at(1)];
    e.Location = w[0];
    TNetAddr prev{};
    for (size_t n = 2; n < w.size(); ++n) {
      prev.Point = 0;
      EXPECT_TRUE(AddrStrToAddr(w[n], prev)) << w[n];
      e.Links.insert(AddrToAddrStr(prev));
    }
  }
  return areas;
}

struct TEditorEntry {
  std::string Kind;  // ECHO, NET, LOCAL
  std::string Desc;
  std::string Group;
  std::string Format;  // JAM or MSG
  std::string Path;
  std::string Aka;  // empty: none
  bool operator==(const TEditorEntry&) const = default;
};

std::ostream& operator<<(std::ostream& Os, const TEditorEntry& E) {
  return Os << E.Kind << " " << E.Desc << " " << E.Group << " " << E.Format << " " << E.Path << " "
            << E.Aka;
}

// GoldEd's AREADEF lines: tag, "desc", group, kind, format, path, address.
std::map<std::string, TEditorEntry> ReadGoldEd(const std::string& Text) {
  const std::map<std::string, std::string> formats = {
      {"JAM", "JAM"}, {"FTS1", "MSG"}, {"FIDO", "MSG"}};
  std::map<std::string, TEditorEntry> areas;
  for (const std::string& line : Content(Text)) {
    std::vector<std::string> w = Words(line);
    if (w[0] != "AREADEF") continue;
    EXPECT_GE(w.size(), 8u) << line;
    if (w.size() < 8) continue;
    TEditorEntry& e = areas[w[1]];
    e.Desc = w[2].substr(1, w[2].size() - 2);
    e.Group = w[3];
    e.Kind = StUpcase(w[4]);
    e.Format = formats.count(StUpcase(w[5])) ? formats.at(StUpcase(w[5])) : w[5];
    e.Path = NoSlash(w[6]);
    e.Aka = w[7] == "." ? "" : Norm(w[7]);
  }
  return areas;
}

// TimEd: kind, "desc", tag, path, -J for JAM, -P and the address.
std::map<std::string, TEditorEntry> ReadTimEd(const std::string& Text) {
  std::map<std::string, TEditorEntry> areas;
  for (const std::string& line : Content(Text)) {
    std::vector<std::string> w = Words(line);
    if (w.size() < 4) continue;
    TEditorEntry& e = areas[w[2]];
    e.Kind = StUpcase(w[0].substr(0, w[0].size() - 4));  // EchoArea -> ECHO
    e.Desc = w[1].substr(1, w[1].size() - 2);
    e.Path = NoSlash(w[3]);
    e.Format = "MSG";
    for (size_t n = 4; n < w.size(); ++n) {
      if (w[n] == "-J") e.Format = "JAM";
      if (w[n].starts_with("-P")) e.Aka = Norm(w[n].substr(2));
    }
  }
  return areas;
}

class CrashExportTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(testutil::HaveProgram("crashexport")) << "scripts/bootstrap installs crashmail";
    WriteOurNode();
    WriteCrashmailNode();
    cfg = std::make_unique<TCfgBase>(cmConfigProgram);
    ASSERT_EQ(cfg->Status, csOk);
    ASSERT_EQ(cfg->AreaList->Count(), static_cast<int32_t>(kAreas.size()));
  }

  std::string Path(const TNodeArea& A) const { return A.Dir.empty() ? "" : dir.Path(A.Dir); }

  void WriteOurNode() {
    dir.Write("pellix.ini",
              "[PLXAKA]\nMainAka=2:240/1\nAka=1:100/1\n[NETMAILFOLDER]\nBaseTyp=N\n"
              "Path=" +
                  dir.Path("netmail/") + "\n[PLXPATH]\nWorkPath=" + dir.Path("work/") + "\n");
    std::string links;
    for (const char* l : kLinks) links += std::string("[") + l + "]\nSysop=Sysop\n";
    dir.Write("plxlink.ini", links);
    std::string areas;
    for (const TNodeArea& a : kAreas) {
      std::string path = a.Base == 'N' ? Path(a) + "/" : Path(a);
      areas += "[" + a.Tag + "]\nBasetyp=" + a.Base + "\nTyp=" + a.Typ + "\nMainaka=" + a.Aka +
               "\nLinkcount=" + std::to_string(a.Links.size()) + "\n";
      if (!path.empty()) areas += "Path=" + path + "\n";
      if (a.Group) areas += std::string("Group=") + a.Group + "\n";
      if (!a.Desc.empty()) areas += "Desc=" + a.Desc + "\n";
      for (const std::string& l : a.Links) areas += "Link=" + l + "\n";
    }
    dir.Write("plxarea.ini", areas);
  }

  void WriteCrashmailNode() {
    std::string prefs = "SYSOP \"Test Sysop\"\nDEFAULTZONE 2\n";
    for (const auto& [key, sub] : {std::pair{"INBOUND", "in"}, std::pair{"OUTBOUND", "out"},
                                   std::pair{"TEMPDIR", "tmp"}, std::pair{"PACKETDIR", "pkt"}})
      prefs += std::string(key) + " \"" + dir.Path(sub) + "\"\n";
    prefs += "AKA 2:240/1.0\nDOMAIN \"fidonet\"\nAKA 1:100/1.0\nDOMAIN \"fidonet\"\n";
    for (const char* l : kLinks) prefs += std::string("NODE ") + l + ".0 \"\" \"\"\n";
    prefs += "NETMAIL \"NETMAIL\" 2:240/1.0 MSG \"" + dir.Path("netmail") + "\"\nDESCRIPTION \"Netmail\"\n";
    for (const TNodeArea& a : kAreas) {
      prefs +=
          std::string(a.Typ == 'L' ? "LOCALAREA" : "AREA") + " \"" + a.Tag + "\" " + a.Aka + ".0";
      if (a.Base != 'P')
        prefs += std::string(a.Base == 'J' ? " JAM" : " MSG") + " \"" + Path(a) + "\"";
      prefs += "\n";
      if (!a.Links.empty()) {
        prefs += "EXPORT";
        for (const std::string& l : a.Links) prefs += " " + l + ".0";
        prefs += "\n";
      }
      if (!a.Desc.empty()) prefs += "DESCRIPTION \"" + a.Desc + "\"\n";
      if (a.Group) prefs += std::string("GROUP ") + a.Group + "\n";
    }
    dir.Write("crashmail.prefs", prefs);
  }

  // crashexport's list in Format.
  std::string TheirList(const std::string& Format) {
    std::string out = dir.Path("crash." + Format);
    auto r = testutil::Run({"crashexport", dir.Path("crashmail.prefs"), out, Format});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return testutil::ReadFile(out);
  }
  std::string OurList(TAreaExport Form) { return AreaExportText(Form, *cfg, *cfg->AreaList); }

  // Empties our area list, so an import starts from nothing; nothing is
  // written back.
  void ForgetAreas() {
    cfg->AreaList->FreeAll();
    cfg->AreaList->Modified = 0;
  }

  cfgtest::ReportSink sink;
  cfgtest::ConfigDir dir;
  std::unique_ptr<TCfgBase> cfg;
};

TEST_F(CrashExportTest, AreasBbsNamesTheSameAreas) {
  std::map<std::string, TBbsEntry> theirs = ReadAreasBbs(TheirList("AREASBBS"));
  std::map<std::string, TBbsEntry> ours = ReadAreasBbs(OurList(TAreaExport::AreasBbs));
  // Differences of the formats: our AREAS.BBS has no form for a *.MSG
  // folder, so it leaves BAD and TEST.MSG out, where crashexport writes the
  // folder; crashexport leaves local areas out; a passthrough area is
  // "#<tag>" there and "P" here.
  const std::set<std::string> onlyTheirs = {"BAD", "TEST.MSG"};
  const std::set<std::string> onlyOurs = {"LOCAL.ONE"};
  for (const TNodeArea& a : kAreas) {
    SCOPED_TRACE(a.Tag);
    ASSERT_EQ(theirs.count(a.Tag), onlyOurs.count(a.Tag) ? 0u : 1u);
    ASSERT_EQ(ours.count(a.Tag), onlyTheirs.count(a.Tag) ? 0u : 1u);
    if (onlyOurs.count(a.Tag) || onlyTheirs.count(a.Tag)) continue;
    EXPECT_EQ(ours[a.Tag].Links, theirs[a.Tag].Links);
    EXPECT_EQ(ours[a.Tag].Links, std::set<std::string>(a.Links.begin(), a.Links.end()));
    if (a.Base == 'P') {
      EXPECT_EQ(ours[a.Tag].Location, "P");
      EXPECT_EQ(theirs[a.Tag].Location, "#" + a.Tag);
    } else {
      EXPECT_EQ(ours[a.Tag].Location, theirs[a.Tag].Location);
      EXPECT_EQ(ours[a.Tag].Location, "!" + Path(a));
    }
  }
}

TEST_F(CrashExportTest, GoldEdAreadefLinesSayTheSame) {
  std::map<std::string, TEditorEntry> theirs = ReadGoldEd(TheirList("GOLDED"));
  std::map<std::string, TEditorEntry> ours = ReadGoldEd(OurList(TAreaExport::GoldEd25));
  // Neither lists the passthrough area, which has no base to read.
  EXPECT_EQ(theirs.count("PASS.THRU"), 0u);
  EXPECT_EQ(ours.count("PASS.THRU"), 0u);
  ASSERT_EQ(ours.size(), theirs.size());
  for (const TNodeArea& a : kAreas) {
    if (a.Base == 'P') continue;
    SCOPED_TRACE(a.Tag);
    TEditorEntry expected{
        a.Typ == 'L' ? "LOCAL" : "ECHO", a.Desc,  a.Group ? std::string(1, a.Group) : "0",
        a.Base == 'J' ? "JAM" : "MSG",   Path(a), a.Aka};
    EXPECT_EQ(theirs[a.Tag], expected);
    // Our description of an area without one is its tag, where crashexport
    // leaves it empty.
    if (a.Desc.empty()) expected.Desc = a.Tag;
    EXPECT_EQ(ours[a.Tag], expected);
  }
  // The netmail folder: our line carries no address ("."), crashexport's
  // the node's main address.
  TEditorEntry netmail{"NET", "Netmail", "0", "MSG", dir.Path("netmail"), ""};
  EXPECT_EQ(ours["NETMAIL"], netmail);
  netmail.Aka = "2:240/1";
  EXPECT_EQ(theirs["NETMAIL"], netmail);
}

TEST_F(CrashExportTest, TimEdLinesSayTheSame) {
  std::map<std::string, TEditorEntry> theirs = ReadTimEd(TheirList("TIMED"));
  std::map<std::string, TEditorEntry> ours = ReadTimEd(OurList(TAreaExport::TimEd));
  for (const TNodeArea& a : kAreas) {
    SCOPED_TRACE(a.Tag);
    if (a.Base == 'P') {
      EXPECT_EQ(ours.count(a.Tag) + theirs.count(a.Tag), 0u);
      continue;
    }
    TEditorEntry expected{a.Typ == 'L' ? "LOCAL" : "ECHO", a.Desc,  "",
                          a.Base == 'J' ? "JAM" : "MSG",   Path(a), a.Aka};
    EXPECT_EQ(theirs[a.Tag], expected);
    if (a.Desc.empty()) expected.Desc = a.Tag;
    EXPECT_EQ(ours[a.Tag], expected);
  }
  // The netmail folder is "NetFolder" here with no address, "NETMAIL" there.
  EXPECT_EQ(ours["NetFolder"].Path, theirs["NETMAIL"].Path);
  EXPECT_EQ(ours["NetFolder"].Kind, "NET");
  EXPECT_EQ(theirs["NETMAIL"].Kind, "NET");
}

TEST_F(CrashExportTest, TheirAreasBbsImportsIntoOurAreaList) {
  std::string file = dir.Path("crash.bbs");
  testutil::WriteFile(file, TheirList("AREASBBS"));
  ForgetAreas();
  TImportResult r = ImportAreasBbs(cfg.get(), file);
  EXPECT_TRUE(r.Read);
  EXPECT_EQ(r.Refused, 0);
  EXPECT_EQ(cfg->FindAreaByTag("DEFAULT"), nullptr) << "the origin line made an area";
  for (const TNodeArea& a : kAreas) {
    SCOPED_TRACE(a.Tag);
    TAreaRec* area = cfg->FindAreaByTag(a.Tag);
    // crashexport leaves the local area out.
    ASSERT_EQ(area != nullptr, a.Typ != 'L');
    if (!area) continue;
    std::set<std::string> links;
    for (int32_t i = 0; i < area->Links->Count(); ++i)
      links.insert(AddrToAddrStr(area->Links->LinkAt(i)->Addr));
    EXPECT_EQ(links, std::set<std::string>(a.Links.begin(), a.Links.end()));
    if (!a.Links.empty()) {
      EXPECT_EQ(AddrToAddrStr(area->MainAka), a.Aka);
    }
    if (a.Base == 'J') {
      EXPECT_EQ(area->BaseTyp, 'J');
      EXPECT_EQ(area->Path, Path(a));
    } else {
      // A folder line and crashexport's "#" passthrough name no base type.
      EXPECT_EQ(area->BaseTyp, 0);
    }
  }
  EXPECT_EQ(cfg->AreaList->Count(), static_cast<int32_t>(kAreas.size()) - 1);
}

}  // namespace
