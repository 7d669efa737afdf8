// The tosser's window: its check boxes start a run on a thread of its own,
// the counters and the packet progress follow the toss, the log window keeps
// the last 100 lines, a second Run during a run does nothing, and closing the
// window during a run lets the run end at a packet boundary first.
#include "toss/window/main_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "config/language.h"
#include "tests/toss/tossnode.h"
#include "tests/ui/uitest.h"
#include "toss/main_routine.h"
#include "ui/controls.h"
#include "ui/ring_memo.h"

namespace {

using tossnode::Node;

class TosserWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::App();
    InitCfgUnit();
    node.Save();
  }
  void TearDown() override { InitCfgUnit(); }

  std::string Text(TplxMainForm& Form, const char* Name) {
    return uitest::Child<ui::TEdit>(Form, Name)->Text();
  }
  // Only the named boxes ticked.
  void Tick(TplxMainForm& Form, std::initializer_list<const char*> Names) {
    for (QCheckBox* b : Form.findChildren<QCheckBox*>()) b->setChecked(false);
    for (const char* n : Names) uitest::Child<QCheckBox>(Form, n)->setChecked(true);
  }
  std::vector<std::string> Lines(QWidget& Form) { return uitest::MemoLines(Form, "plxlogwin"); }
  bool WaitForEnd(TplxMainForm& Form) {
    return uitest::WaitFor([&] { return !Form.Running(); });
  }
  // A packet from the uplink with N echomails for the JAM area.
  void UplinkPacket(int N, const std::string& Tag = tossnode::kJamArea) {
    static int serial = 0;
    std::vector<std::unique_ptr<TMemMsg>> msgs;
    std::vector<TMemMsg*> raw;
    for (int i = 0; i < N; ++i) {
      msgs.push_back(tossnode::Echo(Tag, "window " + std::to_string(++serial)));
      raw.push_back(msgs.back().get());
    }
    tossnode::WritePacket(node.Dir("in"), tossnode::kUplink, tossnode::kOwn, "UPLINK", raw);
  }

  Node node;
  uitest::ArgsEnv args;
};

TEST_F(TosserWindow, OpensWithAutoTickedAndTheCountersHidden) {
  TplxMainForm form;
  EXPECT_EQ(form.windowTitle(), "PLX/32 v2.50");
  EXPECT_TRUE(uitest::Child<QCheckBox>(form, "fc_auto")->isChecked());
  EXPECT_EQ(form.TickedActions(), 0xE9Bu);
  for (const char* n : {"f_imported", "f_exported", "f_pkttodo"})
    EXPECT_FALSE(uitest::Child<QWidget>(form, n)->isVisibleTo(&form)) << n;
  EXPECT_FALSE(uitest::Child<QWidget>(form, "f_pktcount")->isVisibleTo(&form));
  EXPECT_FALSE(uitest::Child<QLabel>(form, "f_busy")->isVisibleTo(&form));
  std::vector<std::string> lines = Lines(form);
  ASSERT_EQ(lines.size(), 1u) << lines.back();
  EXPECT_EQ(lines[0].rfind("Operating System : Linux Version ", 0), 0u) << lines[0];
  // No run yet: the line reached the window only.
  EXPECT_FALSE(node.Exists("PELLIX.LOG"));
}

TEST_F(TosserWindow, EachBoxSetsOnlyItsOwnBits) {
  TplxMainForm form;
  const std::pair<const char*, uint32_t> boxes[] = {
      {"fc_toss", 0x2},   {"fc_mgr", 0x10},        {"fc_import", 0x400}, {"fc_scan", 0x8},
      {"fc_pack", 0x80},  {"fc_tossii", 0x800},    {"fc_notify", 0x20},  {"fc_relink", 0x40},
      {"fc_sayerr", 0x4}, {"fc_bad", 0x100},       {"fc_clean", 0x1000}, {"fc_unzip", 0x1},
      {"fc_zip", 0x200},  {"f_debugmode", 0x80000}};
  for (const auto& [name, bits] : boxes) {
    Tick(form, {name});
    EXPECT_EQ(form.TickedActions(), bits) << name;
  }
  Tick(form, {"fc_toss", "fc_scan", "f_debugmode"});
  EXPECT_EQ(form.TickedActions(), 0x8000Au);
}

TEST_F(TosserWindow, RunTossesFromTheBoxesAndShowsCountersProgressAndLog) {
  UplinkPacket(2, tossnode::kJamArea);
  UplinkPacket(2, tossnode::kSquishArea);
  TplxMainForm form;
  form.show();
  Tick(form, {"fc_toss"});
  QTest::mouseClick(uitest::Child<QPushButton>(form, "Button1"), Qt::LeftButton);
  EXPECT_TRUE(uitest::Child<QLabel>(form, "f_busy")->isVisible());
  ASSERT_TRUE(WaitForEnd(form));
  EXPECT_FALSE(uitest::Child<QLabel>(form, "f_busy")->isVisible());

  // Four messages in, each sent on to the two downlinks.
  EXPECT_EQ(Text(form, "f_imported"), "4");
  EXPECT_EQ(Text(form, "f_exported"), "8");
  EXPECT_TRUE(uitest::Child<QWidget>(form, "f_imported")->isVisible());
  auto* bar = uitest::Child<QProgressBar>(form, "f_pktcount");
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->maximum(), 2);
  EXPECT_EQ(bar->value(), 2);
  EXPECT_EQ(Text(form, "f_pkttodo"), "2");

  EXPECT_EQ(node.ReadArea(tossnode::kJamArea).size(), 2u);
  EXPECT_EQ(node.ReadArea(tossnode::kSquishArea).size(), 2u);
  EXPECT_TRUE(node.Files("in").empty());
  // Toss alone: nothing was packed for the downlinks.
  EXPECT_EQ(node.LogLines("BEFEHL").size(), 1u) << node.Log();

  std::vector<std::string> lines = Lines(form);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.back(), "End Pellix");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Start Pellix/32-Main"), lines.end());
  EXPECT_EQ(ActiveCfg, nullptr);
  EXPECT_NE(ErrorLevel & elEchomail, 0);
}

TEST_F(TosserWindow, ASecondRunPressDuringARunChangesNothing) {
  UplinkPacket(3);
  TplxMainForm form;
  form.show();
  Tick(form, {"fc_toss"});
  auto* run = uitest::Child<QPushButton>(form, "Button1");
  QTest::mouseClick(run, Qt::LeftButton);
  // The window has not heard of the run's end before it handles this click.
  QTest::mouseClick(run, Qt::LeftButton);
  ASSERT_TRUE(WaitForEnd(form));
  std::vector<std::string> lines = Lines(form);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Start Pellix/32-Main"), 1);
  EXPECT_EQ(node.LogLines("BEGIN").size(), 1u);
  EXPECT_EQ(node.ReadArea(tossnode::kJamArea).size(), 3u);
  EXPECT_EQ(Text(form, "f_imported"), "3");
}

TEST_F(TosserWindow, TheLogWindowHoldsItsLast100Lines) {
  TplxMainForm form;
  for (int i = 1; i <= 150; ++i) MsgOut(0, "report " + std::to_string(i), 1);
  QCoreApplication::processEvents();
  std::vector<std::string> lines = Lines(form);
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(lines.front(), "report 51");
  EXPECT_EQ(lines.back(), "report 150");
}

TEST_F(TosserWindow, ProgressMessagesMoveTheBar) {
  TplxMainForm form;
  form.show();
  ProgressSink(wmPktCount, 7, 0);
  ProgressSink(wmPktPosition, 3, 0);
  ProgressSink(wmInOut, 12, 30);
  QCoreApplication::processEvents();
  auto* bar = uitest::Child<QProgressBar>(form, "f_pktcount");
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->maximum(), 7);
  EXPECT_EQ(bar->value(), 3);
  EXPECT_EQ(Text(form, "f_pkttodo"), "7");
  EXPECT_EQ(Text(form, "f_imported"), "12");
  EXPECT_EQ(Text(form, "f_exported"), "30");
}

// The window's sink writes to the log by its own table, in which LogLevel 3
// goes with 0 and 4.
TEST_F(TosserWindow, ReportsReachTheLogFileByTheWindowsFilter) {
  TplxMainForm form;
  auto cfg = std::make_unique<TCfgBase>(cmConfigProgram);
  ASSERT_TRUE(cfg->LogOpen);
  struct {
    uint16_t LogLevel;
    int16_t Level;
    uint16_t Detail;
    bool Written;
  } cases[] = {{0, 0, 2, false}, {0, 0, 3, true}, {3, 0, 2, false}, {3, 0, 3, true},
               {2, 0, 2, true},  {1, 0, 0, true}, {5, 0, 3, false}, {5, 0, 4, true},
               {5, -1, 0, true}, {3, -1, 0, true}};
  int n = 0;
  for (const auto& c : cases) {
    cfg->LogLevel = c.LogLevel;
    std::string text = "probe " + std::to_string(++n);
    MsgOut(c.Level, text, c.Detail);
    EXPECT_EQ(node.Log().find("> " + text + "\n") != std::string::npos, c.Written) << text;
  }
  cfg.reset();
  QCoreApplication::processEvents();
  std::vector<std::string> lines = Lines(form);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("probe ", 0) == 0; }),
            n);
}

// The window takes the language file of the configuration folder, as the
// command line does, even after it looked up a text of its own before the
// run (in the language beside the program).
TEST_F(TosserWindow, RunsInTheLanguageOfTheCommandLine) {
  node.Write("plxlng.cfg",
             testutil::ReadFile(std::string(PELLIX_SOURCE_DIR) + "/config/lang/plxlng.de.cfg"));
  auto wrongPassword = [this] {
    auto m = tossnode::Echo(tossnode::kJamArea, "pwd");
    tossnode::WritePacket(node.Dir("in"), tossnode::kUplink, tossnode::kOwn, "WRONG", {m.get()});
  };
  // The password report, with the packet's name cut off.
  auto report = [this] {
    std::vector<std::string> errors = node.LogLines("ERROR");
    std::string line = errors.empty() ? std::string() : errors.back();
    return line.substr(0, line.find(": "));
  };
  wrongPassword();
  node.Run({"TOSS"});
  const std::string shell = report();
  EXPECT_EQ(shell, "ERROR     > Falsches Packet-Passwort") << node.LastOutput;

  // A new program: nothing loaded, no configuration folder known yet.
  ClearLangTexts();
  SetLangConfigDir("");
  wrongPassword();
  TplxMainForm form;
  Tick(form, {"fc_toss"});
  QTest::mouseClick(uitest::Child<QPushButton>(form, "Button1"), Qt::LeftButton);
  ASSERT_TRUE(WaitForEnd(form));
  EXPECT_EQ(node.LogLines("ERROR").size(), 2u) << node.Log();
  EXPECT_EQ(report(), shell);
}

TEST_F(TosserWindow, ClosingDuringARunEndsItAtAPacketBoundaryThenCloses) {
  const int packets = 5;
  for (int i = 0; i < packets; ++i) UplinkPacket(2);
  TplxMainForm form;
  form.show();
  Tick(form, {"fc_toss"});
  QTest::mouseClick(uitest::Child<QPushButton>(form, "Button1"), Qt::LeftButton);
  form.close();
  EXPECT_TRUE(form.isVisible());  // not before the run has ended
  ASSERT_TRUE(WaitForEnd(form));
  ASSERT_TRUE(uitest::WaitFor([&] { return !form.isVisible(); }, 10));
  // Whole packets were tossed, the rest waits untouched for the next run.
  std::vector<std::string> left = node.Files("in");
  EXPECT_GE(left.size(), 1u);
  for (const std::string& f : left) EXPECT_EQ(StLocase(f.substr(f.size() - 4)), ".pkt") << f;
  EXPECT_EQ(node.ReadArea(tossnode::kJamArea).size(), 2 * (packets - left.size()));
  EXPECT_EQ(node.LogLines("ENDE").size(), 1u);
  EXPECT_EQ(ActiveCfg, nullptr);
}

}  // namespace
