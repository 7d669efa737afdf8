// A run on its own thread: one at a time, its reports in order on the window's
// thread, and "in progress" until its end has reached the window.
#include "ui/background_run.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>
#include <atomic>
#include <vector>

#include "tests/ui/uitest.h"

namespace {

TEST(BackgroundRun, ReportsArriveInOrderOnTheWindowThreadAndThenTheResult) {
  uitest::App();
  ui::TBackgroundRun run;
  std::vector<std::string> lines;
  std::vector<bool> onWindowThread;
  QObject::connect(&run, &ui::TBackgroundRun::Reported, &run, [&](const QByteArray& t, int) {
    lines.push_back(t.toStdString());
    onWindowThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
  });
  QSignalSpy finished(&run, &ui::TBackgroundRun::Finished);
  ASSERT_TRUE(run.Start([&run] {
    for (int i = 0; i < 500; ++i) run.Report("line " + std::to_string(i), 0);
    return 42;
  }));
  ASSERT_TRUE(uitest::WaitFor([&] { return finished.count() == 1; }));
  EXPECT_EQ(finished.at(0).at(0).toInt(), 42);
  ASSERT_EQ(lines.size(), 500u);
  for (int i = 0; i < 500; ++i)
    EXPECT_EQ(lines[static_cast<size_t>(i)], "line " + std::to_string(i));
  EXPECT_EQ(std::count(onWindowThread.begin(), onWindowThread.end(), false), 0);
  EXPECT_FALSE(run.Running());
}

TEST(BackgroundRun, ASecondStartDuringARunStartsNothing) {
  uitest::App();
  ui::TBackgroundRun run;
  std::atomic<int> started{0};
  QSignalSpy finished(&run, &ui::TBackgroundRun::Finished);
  auto job = [&] {
    ++started;
    return 1;
  };
  ASSERT_TRUE(run.Start(job));
  run.Wait();
  // The thread has ended, but the window has not seen the end yet: still a run.
  EXPECT_TRUE(run.Running());
  EXPECT_FALSE(run.Start(job));
  ASSERT_TRUE(uitest::WaitFor([&] { return finished.count() == 1; }));
  EXPECT_EQ(started, 1);
  // After the end a new run starts.
  ASSERT_TRUE(run.Start(job));
  ASSERT_TRUE(uitest::WaitFor([&] { return finished.count() == 2; }));
  EXPECT_EQ(started, 2);
}

}  // namespace
