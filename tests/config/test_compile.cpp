// Compile control: stale and current compiled files, the compiled area file,
// damaged compiled files, and the COMPILE word.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <memory>

#include "config/areas.h"
#include "config/configuration.h"
#include "config/groups.h"
#include "config/language.h"
#include "config/links.h"
#include "config/list_io.h"
#include "tests/config/cfgtest.h"

namespace {

using cfgtest::ConfigDir;
using cfgtest::ReportSink;

// Compiled list frame, 14 bytes: a ten-character signature, the level at offset 10 (14 here, since
// the tests below write 13 or 15 there to get other levels) and the record count at offset 12,
// stored low byte first: four areas read "\x04\x00". The same frame opens and closes each compiled
// list.
const std::string AreaFrame = std::string("PLXAREACFG\x0e\x00\x03\x00", 14);
const std::string LinkFrame = std::string("PLXLINKCFG\x0e\x00\x03\x00", 14);
// The fixture's areas with 2, 0 and 1 linked nodes.
// Each ends with the stamp of the list file it was made from and its seal.
constexpr size_t PlxTailSize = SourceStampSize + CompiledSealSize;
// Header, then area records of 398 bytes plus 8 per linked node (2, 0 and 1 nodes in the fixture),
// then the closing frame and the tail. The first record is 398 + 16 = 414 bytes.
constexpr size_t AreaPlxSize = 14 + (398 + 2 * 8) + 398 + (398 + 8) + 14 + PlxTailSize;
// Three link records of 174 bytes each between the two frames, then the same tail as the area
// file.
constexpr size_t LinkPlxSize = 14 + 3 * 174 + 14 + PlxTailSize;

// Each test starts from a copy of the "basic" fixture with its main ini, so the list sources exist
// and no compiled file does yet.
class CompileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.CopyFixture("basic");
    dir.WriteMainIni();
  }

  // Mode 0 is a normal start; cmConfigProgram is passed where a test drives the loaders or
  // compilers by hand.
  std::unique_ptr<TCfgBase> Build(uint16_t Mode = 0) { return std::make_unique<TCfgBase>(Mode); }

  // Builds, checks the result and destroys the object again: the compiled
  // files are then as the start left them.
  void Start() {
    // The object is destroyed on return; the compiled files the first start wrote stay behind for
    // the test.
    auto cfg = Build();
    ASSERT_EQ(cfg->Status, csOk);
  }

  // The stored forms of the areas, in list order.
  static std::vector<std::string> Areas(TCfgBase& cfg) {
    std::vector<std::string> out;
    // A list that was never built is null and gives an empty result rather than a crash.
    for (int32_t i = 0; cfg.AreaList && i < cfg.AreaList->Count(); ++i)
      out.push_back(cfg.AreaList->AreaAt(i)->StoredForm());
    return out;
  }
  static std::vector<std::string> Links(TCfgBase& cfg) {
    std::vector<std::string> out;
    for (int32_t i = 0; cfg.LinkList && i < cfg.LinkList->Count(); ++i)
      out.push_back(cfg.LinkList->LinkAt(i)->Encode());
    return out;
  }

  // Whole seconds; the tests move file dates relative to this value.
  static int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

  // Sets only the modification time, with nanoseconds, so that dates inside one second can be
  // compared.
  void SetNanos(const std::string& Name, int64_t Secs, long Nanos) {
    // The first entry is the access time; UTIME_OMIT leaves it as it is.
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(Secs), Nanos}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.Path(Name).c_str(), times, 0), 0) << Name;
  }

  ConfigDir dir;
  ReportSink sink;
};

// With no compiled file present, both sources are reported (text 1004) and compiled.
TEST_F(CompileTest, FirstStartCompilesBothListFiles) {
  auto cfg = Build();
  ASSERT_EQ(cfg->Status, csOk);
  ASSERT_TRUE(cfg->LinkList && cfg->AreaList);
  EXPECT_EQ(cfg->LinkList->Count(), 3);
  EXPECT_EQ(cfg->AreaList->Count(), 3);
  EXPECT_EQ(cfg->FindAreaByTag("TEST.ECHO")->Links->Count(), 2);
  EXPECT_TRUE(sink.Has(LangText(1004) + dir.Path("plxlink.ini")));
  EXPECT_TRUE(sink.Has(LangText(1004) + dir.Path("plxarea.ini")));

  std::string area = dir.Read("plxarea.plx");
  ASSERT_EQ(area.size(), AreaPlxSize);
  EXPECT_EQ(area.substr(0, 14), AreaFrame);
  // The closing frame comes right before the tail and repeats the header byte for byte.
  EXPECT_EQ(area.substr(area.size() - PlxTailSize - 14, 14), AreaFrame);
  // The tail starts with the stamp of the source file the list was compiled from.
  EXPECT_EQ(area.substr(area.size() - PlxTailSize, SourceStampSize),
            EncodeSourceStamp(StampOf(dir.Path("plxarea.ini"))));
  // Re-sealing everything but the seal must give back the file unchanged, so the stored seal
  // covers every byte before it.
  EXPECT_EQ(SealCompiled(area.substr(0, area.size() - CompiledSealSize)), area);
  // Records are stored in list order: the first 414 bytes after the header are the first area's
  // stored form.
  EXPECT_EQ(area.substr(14, 398 + 16), cfg->AreaList->AreaAt(0)->StoredForm());
  std::string link = dir.Read("plxlink.plx");
  ASSERT_EQ(link.size(), LinkPlxSize);
  EXPECT_EQ(link.substr(0, 14), LinkFrame);
  EXPECT_EQ(link.substr(link.size() - PlxTailSize - 14, 14), LinkFrame);
  EXPECT_EQ(link.substr(link.size() - PlxTailSize, SourceStampSize),
            EncodeSourceStamp(StampOf(dir.Path("plxlink.ini"))));
  EXPECT_EQ(SealCompiled(link.substr(0, link.size() - CompiledSealSize)), link);
}

// The first block compiles the lists; the later builds check whether the compiled files are reused
// or rebuilt.
TEST_F(CompileTest, CurrentFilesAreLoadedAndStaleOnesRebuilt) {
  std::vector<std::string> areas, links;
  {
    auto cfg = Build();
    areas = Areas(*cfg);
    links = Links(*cfg);
  }
  int64_t now = Now();
  // The compiled files are dated 50 s back, older than their sources, yet they load as they are,
  // because the stamp they carry still matches the source.
  for (const char* f : {"plxlink.plx", "plxarea.plx"}) dir.SetTime(f, now - 50);
  sink.reports.clear();
  {
    auto cfg = Build();
    ASSERT_EQ(cfg->Status, csOk);
    EXPECT_EQ(Areas(*cfg), areas);
    EXPECT_EQ(Links(*cfg), links);
  }
  // The unchanged dates show that neither file was written again.
  EXPECT_EQ(dir.Time("plxlink.plx"), now - 50);
  EXPECT_EQ(dir.Time("plxarea.plx"), now - 50);
  EXPECT_TRUE(sink.Lacks(LangText(1004) + dir.Path("plxarea.ini")));

  // A new area in the source makes the compiled file stale.
  dir.Write("plxarea.ini", dir.Read("plxarea.ini") + "\n[NEW.ECHO]\nBasetyp=P\nTyp=E\n");
  // The edited source no longer matches the stamp in plxarea.plx, and it is also newer.
  dir.SetTime("plxarea.ini", now - 10);
  {
    auto cfg = Build();
    ASSERT_EQ(cfg->Status, csOk);
    EXPECT_EQ(cfg->AreaList->Count(), 4);
  }
  // Only the area file is rebuilt; plxlink.plx keeps its date.
  EXPECT_GT(dir.Time("plxarea.plx"), now - 50);
  EXPECT_EQ(dir.Time("plxlink.plx"), now - 50);
  // The header count now reads 4.
  EXPECT_EQ(dir.Read("plxarea.plx").substr(12, 2), std::string("\x04\x00", 2));
}

// A list put back from an older copy (cp -p, an editor's backup, rsync -a,
// tar x) keeps its old date, older than the compiled file made from the edit:
// it is compiled again all the same.
TEST_F(CompileTest, AnOlderCopyOfAListPutBackIsCompiledAgain) {
  // Each source is dated 100 s back and copied with its date, then edited; the build compiles the
  // edits. Putting the copies back makes each source older than its compiled file.
  Start();
  namespace fs = std::filesystem;
  // cp -p: the text and the date of the file.
  auto copyKeepingDate = [&](const std::string& From, const std::string& To) {
    // overwrite_existing lets the same copy step restore the source later.
    fs::copy_file(dir.Path(From), dir.Path(To), fs::copy_options::overwrite_existing);
    // copy_file need not keep the date, so it is set by hand, as cp -p does.
    fs::last_write_time(dir.Path(To), fs::last_write_time(dir.Path(From)));
  };
  const struct {
    const char* file;
    const char* from;
    const char* to;
  } lists[] = {{"plxlink.ini", "pktpwd=secret", "pktpwd=other"},
               {"plxarea.ini", "Desc=Test area", "Desc=Edited"}};
  int64_t now = Now();
  for (const auto& l : lists) {
    dir.SetTime(l.file, now - 100);
    copyKeepingDate(l.file, std::string(l.file) + ".orig");
    std::string text = dir.Read(l.file);
    ASSERT_NE(text.find(l.from), std::string::npos) << l.file;
    text.replace(text.find(l.from), std::string(l.from).size(), l.to);
    dir.Write(l.file, text);
  }
  auto pwdAndDesc = [&] {
    auto cfg = Build();
    EXPECT_EQ(cfg->Status, csOk);
    return cfg->FindLink(TNetAddr{2, 240, 100, 0})->PktPwd + " " +
           cfg->FindAreaByTag("TEST.ECHO")->Desc;
  };
  // The password reads in upper case ("other" loads as "OTHER").
  EXPECT_EQ(pwdAndDesc(), "OTHER Edited");
  for (const auto& l : lists) {
    copyKeepingDate(std::string(l.file) + ".orig", l.file);
    // Checks the premise: a date comparison alone would keep the edited compiled file.
    ASSERT_LT(dir.Time(l.file), dir.Time(ForceExtension(l.file, "plx"))) << l.file;
  }
  // The old values come back, so the stamp mismatch alone led to a new compile.
  EXPECT_EQ(pwdAndDesc(), "SECRET Test area");
}

// CompileNeeded gives 1 to compile, 0 to use the compiled file, and -1 when there is no source.
TEST_F(CompileTest, CompileNeededDecidesByPresenceStampDateAndLevel) {
  auto cfg = Build();
  int64_t now = Now();
  const std::string frame14 = EncodeCompiledFrame("PLXTESTCFG", 0);
  const std::string sealed14 = SealCompiled(frame14);
  // Copying the sealed frame and setting its level byte to 13 gives a frame of the older level.
  std::string frame13 = sealed14;
  frame13[10] = 13;
  struct Case {
    const char* what;
    bool source;
    std::string compiled;  // "-" for no compiled file
    int64_t sourceTime, compiledTime;
    int expected;
  } cases[] = {
      {"same date, level 14", true, sealed14, now - 9, now - 9, 1},  // may be a later edit
      {"compiled newer", true, sealed14, now - 9, now - 5, 0},
      {"compiled newer, without its seal", true, frame14, now - 9, now - 5, 1},
      {"compiled newer, its seal broken", true, "X" + sealed14.substr(1), now - 9, now - 5, 1},
      {"source newer", true, sealed14, now - 5, now - 9, 1},
      {"level 13, compiled newer", true, frame13, now - 9, now - 5, 1},
      {"compiled shorter than its frame", true, "PLXTEST", now - 9, now - 5, 1},
      {"no compiled file", true, "-", now - 9, 0, 1},
      {"no source", false, sealed14, 0, now - 5, -1},
      {"list without the stamp of its source", true, EncodeCompiledFrame(LinkPlxSign, 0), now - 9,
       now - 5, 1},
      {"stamp of another source", true,
       SealCompiled(frame14 + frame14 + EncodeSourceStamp({now, 4})), now - 9, now - 5, 1},
  };
  // Each case starts from no files at all, so nothing is left over from the case before it.
  for (const Case& c : cases) {
    std::filesystem::remove(dir.Path("t.ini"));
    std::filesystem::remove(dir.Path("t.plx"));
    if (c.source) {
      dir.Write("t.ini", "[x]\n");
      dir.SetTime("t.ini", c.sourceTime);
    }
    if (c.compiled != "-") {
      dir.Write("t.plx", c.compiled);
      dir.SetTime("t.plx", c.compiledTime);
    }
    // Case "same date" expects 1: an equal date may hide an edit made after the compile. "stamp of
    // another source" expects 1 although the compiled file is newer.
    EXPECT_EQ(cfg->CompileNeeded(dir.Path("t.ini"), dir.Path("t.plx")), c.expected) << c.what;
  }

  // An edit in the same second as the compile is seen: dates compare in full.
  const struct {
    long sourceNanos, compiledNanos;
    int expected;
  } subsecond[] = {{900000000, 100000000, 1}, {100000000, 100000001, 0}, {5, 5, 1}};
  dir.Write("t.ini", "[x]\n");
  dir.Write("t.plx", sealed14);
  // The plx here is a bare sealed frame without a stamp, so only the dates decide.
  for (const auto& c : subsecond) {
    SetNanos("t.ini", now - 9, c.sourceNanos);
    SetNanos("t.plx", now - 9, c.compiledNanos);
    EXPECT_EQ(cfg->CompileNeeded(dir.Path("t.ini"), dir.Path("t.plx")), c.expected)
        << c.sourceNanos << " " << c.compiledNanos;
  }

  // The stamp of its very source makes it current, older or newer.
  dir.Write("t.plx",
            SealCompiled(frame14 + frame14 + EncodeSourceStamp(StampOf(dir.Path("t.ini")))));
  // With a matching stamp the date no longer matters: both 20 s back and now give 0.
  for (int64_t compiledTime : {now - 20, now}) {
    dir.SetTime("t.plx", compiledTime);
    EXPECT_EQ(cfg->CompileNeeded(dir.Path("t.ini"), dir.Path("t.plx")), 0) << compiledTime;
  }

  // The flag forces 1 even when neither file exists.
  cfg->CompileAllFlag = 1;
  EXPECT_EQ(cfg->CompileNeeded(dir.Path("none.ini"), dir.Path("none.plx")), 1);
}

TEST_F(CompileTest, CompileWordRebuildsEverything) {
  Start();
  // The sources are older than their compiled files, so a plain start would not compile them
  // again.
  int64_t old = Now() - 50;
  for (const char* f : {"plxlink.ini", "plxarea.ini"}) dir.SetTime(f, old - 50);
  for (const char* f : {"plxlink.plx", "plxarea.plx"}) dir.SetTime(f, old);
  auto cfg = Build();
  ASSERT_EQ(cfg->Status, csOk);
  sink.reports.clear();
  // CompileEverything sets CompileAllFlag, compiles the language file and rewrites both lists,
  // which newer dates and the same counts confirm.
  EXPECT_EQ(cfg->CompileEverything(), 0);
  EXPECT_EQ(cfg->CompileAllFlag, 1);
  EXPECT_TRUE(sink.Has("compile plxlng.cfg"));
  EXPECT_GT(dir.Time("plxlink.plx"), old);
  EXPECT_GT(dir.Time("plxarea.plx"), old);
  EXPECT_EQ(cfg->AreaList->Count(), 3);
  EXPECT_EQ(cfg->FindAreaByTag("TEST.ECHO")->Links->Count(), 2);
}

// A damaged plxarea.plx is built again from plxarea.ini, with a report; one
// whose frame cannot even be read, or of another level, counts as stale.
TEST_F(CompileTest, DamagedAreaFileIsRebuiltFromItsSource) {
  // Each case writes bad bytes dated 50 s back and builds. damaged says whether the named damage
  // report must appear; the other cases are only stale and are compiled quietly.
  Start();
  const std::string good = dir.Read("plxarea.plx");
  // The good file with the one byte at offset at replaced.
  auto withByte = [&](size_t at, char c) {
    std::string s = good;
    s[at] = c;
    return s;
  };
  // Level 13 with a count of 0xFFFF; a frame of the older level counts as stale, not damaged.
  const std::string olderFrame("PLXAREACFG\x0d\x00\xff\xff", 14);
  struct Case {
    const char* what;
    std::string bytes;
    bool damaged;
  } cases[] = {
      // Without the stamp at its end a file is simply compiled again.
      {"cut inside a record", good.substr(0, 14 + 200), false},
      {"cut inside the stamp", good.substr(0, good.size() - 3), false},
      {"count above the records", withByte(12, 4), true},
      {"count below the records", withByte(12, 2), true},
      {"foreign signature", withByte(0, 'X'), true},
      {"trailer differs", withByte(good.size() - PlxTailSize - 1, 1), true},
      {"bytes after the trailer",
       good.substr(0, good.size() - PlxTailSize) + "junk" + good.substr(good.size() - PlxTailSize),
       true},
      {"link count beyond the file", withByte(14 + 396, static_cast<char>(0xFF)), true},
      {"only part of a header", good.substr(0, 5), false},
      {"empty", "", false},
      {"level 15", withByte(10, 15), false},
      {"count beyond the file",
       std::string("PLXAREACFG\x0e\x00\xff\xff", 14) + "x" + good.substr(good.size() - 38), true},
      {"older level", olderFrame + olderFrame, false},
  };
  int64_t now = Now();
  // Every case must end in a normal start with all three areas.
  for (const Case& c : cases) {
    dir.Write("plxarea.plx", c.bytes);
    dir.SetTime("plxarea.plx", now - 50);
    sink.reports.clear();
    auto cfg = Build();
    EXPECT_EQ(cfg->Status, csOk) << c.what;
    EXPECT_EQ(sink.Has(dir.Path("plxarea.plx") + " is damaged: compiled again from " +
                       dir.Path("plxarea.ini")),
              c.damaged)
        << c.what;
    EXPECT_EQ(cfg->AreaList->Count(), 3) << c.what;
    cfg.reset();
    // After the object is destroyed, the rebuilt file equals the original byte for byte.
    EXPECT_EQ(dir.Read("plxarea.plx"), good) << c.what;
  }
}

// Both bad forms keep the good tail, stamp included, so the mismatch is reported as damage rather
// than treated as staleness.
TEST_F(CompileTest, DamagedLinkFileIsRebuiltFromItsSource) {
  Start();
  const std::string good = dir.Read("plxlink.plx");
  int64_t now = Now();
  const std::string stamp = good.substr(good.size() - PlxTailSize);
  // The first keeps only 100 bytes before the tail; the second changes the last byte of the
  // closing frame.
  for (const std::string& bad :
       {good.substr(0, 100) + stamp, good.substr(0, good.size() - PlxTailSize - 1) + "X" + stamp}) {
    dir.Write("plxlink.plx", bad);
    dir.SetTime("plxlink.plx", now - 50);
    sink.reports.clear();
    auto cfg = Build();
    EXPECT_EQ(cfg->Status, csOk);
    EXPECT_TRUE(sink.Has(dir.Path("plxlink.plx") + " is damaged: compiled again from " +
                         dir.Path("plxlink.ini")));
    EXPECT_EQ(cfg->LinkList->Count(), 3);
    EXPECT_EQ(cfg->FindAreaByTag("TEST.ECHO")->Links->Count(), 2);
    cfg.reset();
    EXPECT_EQ(dir.Read("plxlink.plx"), good);
  }
}

// One byte changed anywhere in a compiled list whose source is unchanged:
// the change is seen and the list is compiled again from its source, never
// used as it reads. Every byte with PELLIX_FULL_SWEEPS=1, a sample otherwise.
TEST_F(CompileTest, EveryOneByteChangeOfACompiledListIsCompiledAgain) {
  // The reference lists from a clean compile; each damaged start must load exactly these.
  std::vector<std::string> areas, links;
  {
    auto cfg = Build();
    areas = Areas(*cfg);
    links = Links(*cfg);
  }
  const char* full = std::getenv("PELLIX_FULL_SWEEPS");
  // A step of 16 samples the records; a step of 1 covers every byte.
  const size_t step = full && std::string(full) == "1" ? 1 : 16;
  for (const char* name : {"plxlink.plx", "plxarea.plx"}) {
    const std::string good = dir.Read(name);
    // "plxlink.plx" and "plxarea.plx" give their sources "plxlink.ini" and "plxarea.ini".
    const std::string source = dir.Path(std::string(name).substr(0, 8) + "ini");
    int damaged = 0, tried = 0;
    // The header, the trailer and what follows it byte by byte; the records
    // in steps.
    const auto next = [&](size_t at) {
      // The header bytes and the last 14 + PlxTailSize bytes go one by one, the records by step.
      // With step 16 in the link file, offsets 14, 30, 46 and so on are tried until the trailer is
      // reached.
      return at < 14 || at + PlxTailSize + 14 >= good.size() ? at + 1 : at + step;
    };
    for (size_t at = 0; at < good.size(); at = next(at)) {
      SCOPED_TRACE(std::string(name) + " byte " + std::to_string(at));
      std::string bad = good;
      // Flipping the lowest bit changes the byte in every case, whatever its value.
      bad[at] = static_cast<char>(bad[at] ^ 0x01);
      dir.Write(name, bad);
      sink.reports.clear();
      auto cfg = Build();
      ASSERT_EQ(cfg->Status, csOk);
      EXPECT_EQ(Links(*cfg), links);
      EXPECT_EQ(Areas(*cfg), areas);
      // Only a change of the level or of the seal's own mark makes a file
      // that is simply stale; every other one is named.
      const bool stale =
          at == 10 || at == 11 || (at >= good.size() - CompiledSealSize && at < good.size() - 4);
      if (!stale) {
        EXPECT_TRUE(sink.Has(dir.Path(name) + " is damaged: compiled again from " + source));
        ++damaged;
      }
      ++tried;
      cfg.reset();
      ASSERT_EQ(dir.Read(name), good);
    }
    // The damage reports must outnumber the stale cases.
    EXPECT_GT(damaged, tried / 2);
  }
}

// Without its source a compiled list that does not check is not used.
TEST_F(CompileTest, AListThatDoesNotCheckIsNotUsedWithoutItsSource) {
  // Byte 20 lies inside the first record. With the source removed there is nothing to rebuild
  // from, so the start is fatal; the source and the good file are put back after each name.
  Start();
  for (const char* name : {"plxlink.plx", "plxarea.plx"}) {
    SCOPED_TRACE(name);
    const std::string good = dir.Read(name);
    std::string bad = good;
    bad[20] = static_cast<char>(bad[20] ^ 0x01);
    const std::string source = dir.Path(std::string(name).substr(0, 8) + "ini");
    // Keeps the source text so it can be restored for the next name.
    const std::string kept = dir.Read(std::string(name).substr(0, 8) + "ini");
    std::filesystem::remove(source);
    dir.Write(name, bad);
    sink.reports.clear();
    EXPECT_EQ(Build()->Status, csFatal);
    EXPECT_TRUE(sink.Has("Cannot rebuild from " + dir.Path(name) + ": the file is damaged"));
    dir.Write(std::string(name).substr(0, 8) + "ini", kept);
    dir.Write(name, good);
  }
}

TEST_F(CompileTest, AreaFileThatIsShortOfItsCountIsFatalWithoutASource) {
  Start();
  std::string bytes = dir.Read("plxarea.plx");
  // Header and trailer say 3 areas; the third record is missing.
  std::string two = bytes.substr(0, 14 + 414 + 398) + bytes.substr(bytes.size() - 14);
  // A build in cmConfigProgram mode is used so LoadAreaData can be called by hand on a file
  // written after the start.
  auto cfg = Build(cmConfigProgram);
  ASSERT_EQ(cfg->Status, csOk);
  dir.Write("plxarea.plx", two);
  // LoadAreaData fails and itself turns the object's status to fatal.
  EXPECT_FALSE(cfg->LoadAreaData(cfg->LinkList));
  EXPECT_EQ(cfg->Status, csFatal);
  EXPECT_TRUE(sink.Has("The number of areas differs from the file's header"));

  cfg.reset();
  // With no source, the start cannot rebuild, reports the damage and stops.
  std::filesystem::remove(dir.Path("plxarea.ini"));
  dir.Write("plxarea.plx", two);
  sink.reports.clear();
  auto started = Build();
  EXPECT_EQ(started->Status, csFatal);
  EXPECT_TRUE(sink.Has("Cannot rebuild from " + dir.Path("plxarea.plx") + ": the file is damaged"));
  EXPECT_TRUE(sink.Has("Program stopped"));
}

// Without a source, a compiled file of an older level cannot be read: no area
// is made up for its count.
TEST_F(CompileTest, OlderAreaFileWithoutASourceGivesNoAreas) {
  Start();
  std::filesystem::remove(dir.Path("plxarea.ini"));
  // A frame of level 13 claiming 0xFFFF areas, twice, with nothing between.
  const std::string frame("PLXAREACFG\x0d\x00\xff\xff", 14);
  dir.Write("plxarea.plx", frame + frame);
  auto cfg = Build();
  EXPECT_EQ(cfg->Status, csFatal);
  // The list is created but stays empty: no records are invented to meet the count.
  ASSERT_NE(cfg->AreaList, nullptr);
  EXPECT_EQ(cfg->AreaList->Count(), 0);
  EXPECT_TRUE(sink.Has("The number of areas differs from the file's header"));
  EXPECT_TRUE(sink.Has("Cannot rebuild from " + dir.Path("plxarea.plx") + ": the file is damaged"));
  cfg.reset();
  EXPECT_FALSE(dir.Exists("plxarea.ini"));
}

// A missing area source is written again from the compiled file. Removing the compiled file
// afterwards proves the regenerated ini alone gives the same areas.
TEST_F(CompileTest, MissingAreaSourceIsRebuiltFromTheCompiledFile) {
  std::vector<std::string> areas;
  {
    auto cfg = Build();
    areas = Areas(*cfg);
  }
  std::filesystem::remove(dir.Path("plxarea.ini"));
  {
    auto cfg = Build();
    ASSERT_EQ(cfg->Status, csOk);
    EXPECT_EQ(Areas(*cfg), areas);
    EXPECT_TRUE(sink.Has("Rebuilding plxarea.ini from plxarea.plx"));
  }
  ASSERT_TRUE(dir.Exists("plxarea.ini"));
  std::filesystem::remove(dir.Path("plxarea.plx"));
  auto cfg = Build();
  EXPECT_EQ(Areas(*cfg), areas);
}

// Unlike the area list, the link source is not regenerated. Once its compiled file is also gone,
// the start is fatal.
TEST_F(CompileTest, MissingLinkSourceLeavesItMissing) {
  std::vector<std::string> links;
  {
    auto cfg = Build();
    links = Links(*cfg);
  }
  std::filesystem::remove(dir.Path("plxlink.ini"));
  {
    auto cfg = Build();
    ASSERT_EQ(cfg->Status, csOk);
    EXPECT_EQ(Links(*cfg), links);
  }
  EXPECT_FALSE(dir.Exists("plxlink.ini"));
  std::filesystem::remove(dir.Path("plxlink.plx"));
  auto cfg = Build();
  EXPECT_EQ(cfg->Status, csFatal);
}

// The language source is searched for in the configuration directory, then in ProgDir; here both
// lack it.
TEST_F(CompileTest, MissingLanguageSourceStopsTheStart) {
  auto cfg = Build(cmConfigProgram);
  std::filesystem::create_directories(dir.Path("prog"));
  cfg->ProgDir = dir.Path("prog/");
  // CompileAll returns the status it sets, as a uint16_t.
  EXPECT_EQ(cfg->CompileAll(), static_cast<uint16_t>(csNoLangFile));
  EXPECT_EQ(cfg->Status, csNoLangFile);
  EXPECT_TRUE(sink.HasContaining("language file plxlng.cfg not found; searched: " + dir.Path("") + " " +
                       dir.Path("prog/")));
}

// Renames onto plxarea.plx fail: the file in place must stay whole.
class FailingRenameEnv : public platform::EnvWrapper {
 public:
  // Installs itself as the DOS environment for its lifetime and uninstalls itself in the
  // destructor, so it must live only in a narrow scope.
  FailingRenameEnv() : EnvWrapper(platform::Env::Default()) { SetDosEnv(this); }
  ~FailingRenameEnv() override { SetDosEnv(nullptr); }
  // Only renames onto plxarea.plx are refused; all others go to the wrapped default environment.
  platform::DosError RenameFile(std::string_view from, std::string_view to, bool replace) override {
    if (to.ends_with("plxarea.plx")) return platform::kDosAccessDenied;
    return target()->RenameFile(from, to, replace);
  }
};

// With the rename refused, the old file stays whole and no plxarea.plx.new is left behind. Outside
// the scope the same call replaces the file.
TEST_F(CompileTest, AreaFileWriterReplacesTheOldFileOnlyWhenComplete) {
  auto cfg = Build();
  const std::string before = dir.Read("plxarea.plx");
  cfg->AreaList->AreaAt(0)->Desc = "changed";
  {
    FailingRenameEnv failing;
    cfg->WriteAreaData();
  }
  EXPECT_EQ(dir.Read("plxarea.plx"), before);
  EXPECT_TRUE(sink.HasContaining("Error: cannot write " + dir.Path("plxarea.plx")));
  EXPECT_FALSE(dir.Exists("plxarea.plx.new"));
  cfg->WriteAreaData();
  EXPECT_NE(dir.Read("plxarea.plx"), before);
}

// Destroying the object writes back only lists that changed, keeping the old file as .bak.
TEST_F(CompileTest, ChangedListsAreWrittenBackAtTheEnd) {
  Start();
  int64_t old = Now() - 50;
  for (const char* f : {"plxlink.plx", "plxarea.plx"}) dir.SetTime(f, old);
  { auto cfg = Build(); }  // nothing changed: nothing written
  EXPECT_EQ(dir.Time("plxarea.plx"), old);
  EXPECT_EQ(dir.Time("plxlink.plx"), old);
  EXPECT_FALSE(dir.Exists("plxarea.bak"));
  {
    auto cfg = Build();
    // Setting one flag on an area and one on a link marks both lists as changed.
    cfg->FindAreaByTag("LOCAL.CHAT")->SetFlag(afPassive, true);
    cfg->FindLink(TNetAddr{1, 100, 5, 0})->SetFlag(lfNotify, true);
  }
  EXPECT_TRUE(dir.Exists("plxarea.bak"));
  EXPECT_TRUE(dir.Exists("plxlink.bak"));
  auto cfg = Build();
  EXPECT_TRUE(cfg->FindAreaByTag("LOCAL.CHAT")->HasFlag(afPassive));
  EXPECT_TRUE(cfg->FindLink(TNetAddr{1, 100, 5, 0})->HasFlag(lfNotify));
  EXPECT_GT(dir.Time("plxarea.plx"), old);
}

// The whole configuration directory is read, written back, and read again.
TEST_F(CompileTest, ConfigurationDirectoryReadsBackEqual) {
  // The main ini gains a netmail folder, a work path, a mailer and a flag, so that every section
  // has something to round-trip.
  dir.Write("pellix.ini", "[NETMAILFOLDER]\nBaseTyp=N\nPath=" + dir.Path("netmail/") +
                              "\n[PLXPATH]\nWorkPath=" + dir.Path("work/") +
                              "\n[MAILER]\nMAILER=BT\n[PLXFLAGS]\nKillDupes=1\n");
  struct Snapshot {
    std::vector<std::string> areas, links, akas, aliases, groups, uplinks;
    uint32_t options;
    uint16_t mailer;
  };
  // Captures everything the write methods below write back, as comparable strings.
  auto snap = [](TCfgBase& cfg) {
    Snapshot s{Areas(cfg), Links(cfg), {}, {}, {}, {}, cfg.Options, cfg.Mailer};
    TNetAddr a;
    // AKAs are numbered from 1; GetAka returns false past the last one.
    for (int32_t i = 1; cfg.GetAka(i, a); ++i) s.akas.push_back(AddrToAddrStr(a));
    for (int32_t i = 1; i <= cfg.AliasCount(); ++i) {
      std::string name, target;
      cfg.AliasName(i, name);
      cfg.AliasTarget(i, target);
      s.aliases.push_back(name + "," + target);
    }
    for (int32_t i = 0; i < cfg.GroupList->Count(); ++i) {
      auto* g = static_cast<TGroupRec*>(cfg.GroupList->At(i));
      s.groups.push_back(std::string(1, g->Tag) + g->Desc.Get() + g->AreaBaseTyp);
    }
    for (int32_t i = 0; i < cfg.UplinkList->Count(); ++i) {
      auto* u = static_cast<TUplinkRec*>(cfg.UplinkList->At(i));
      s.uplinks.push_back(AddrToAddrStr(u->Addr) + u->Group + u->Mgr);
    }
    return s;
  };

  Snapshot first;
  {
    auto cfg = Build();
    ASSERT_EQ(cfg->Status, csOk);
    cfg->ReadAliasCfg();
    first = snap(*cfg);
    EXPECT_EQ(first.akas, (std::vector<std::string>{"2:240/1", "2:240/2"}));
    EXPECT_EQ(first.aliases, (std::vector<std::string>{"SYSOP,TEST.ECHO"}));
    EXPECT_EQ(first.groups.size(), 2u);
    EXPECT_EQ(first.uplinks.size(), 1u);
    cfg->WriteMainIni();
    cfg->LinkList->WriteIni(dir.Path("plxlink.ini"));
    cfg->AreaList->WriteIni(dir.Path("plxarea.ini"));
    cfg->WriteGroupIni();
    cfg->WriteUplinkIni();
    cfg->WriteAliasCfg();
  }
  // Removing the compiled lists makes the next start compile them from the written ini files.
  for (const char* f : {"plxlink.plx", "plxarea.plx"}) std::filesystem::remove(dir.Path(f));
  auto cfg = Build();
  ASSERT_EQ(cfg->Status, csOk);
  cfg->ReadAliasCfg();
  Snapshot second = snap(*cfg);
  EXPECT_EQ(second.areas, first.areas);
  EXPECT_EQ(second.links, first.links);
  EXPECT_EQ(second.akas, first.akas);
  EXPECT_EQ(second.aliases, first.aliases);
  EXPECT_EQ(second.groups, first.groups);
  EXPECT_EQ(second.uplinks, first.uplinks);
  EXPECT_EQ(second.options, first.options);
  // "MAILER=BT" loads as mtBinkley.
  EXPECT_EQ(second.mailer, mtBinkley);
  // The lists compiled from the written ini files have the same sizes as those from the fixture.
  EXPECT_EQ(dir.Read("plxlink.plx").size(), LinkPlxSize);
  EXPECT_EQ(dir.Read("plxarea.plx").size(), AreaPlxSize);
}

}  // namespace
