// An action run under power cuts over its whole length: before every call (a
// sample of PELLIX_POWER_CUT_POINTS spread over the run when it makes more
// calls) dropping what was not synced, and at a tenth of those points under
// each model of a disk that keeps some of it besides (every point of them
// when the variable is set); after each cut the action runs again to its end
// and the node is checked.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/kill_points.h"
#include "tests/common/power_cut_env.h"

namespace powercutruns {

// Root: the node's folder, Saved: a copy of it as it starts. Check says what
// is wrong with the node (empty: nothing). The figures are printed as What.
// Plain and Sanitized: the points with only the synced kept, unless the
// variable asks for more (a tenth of them in each other model).
inline void ExpectWholeThroughout(const char* What, const std::string& Root,
                                  const std::string& Saved, const std::function<void()>& Action,
                                  const std::function<std::string()>& Check, int Plain = 200,
                                  int Sanitized = 40) {
  const auto reset = [&] { killpoints::Restore(Saved, Root); };
  reset();
  const powercut::TResult whole = powercut::Run({.Root = Root}, Action);
  ASSERT_EQ(whole.ExitCode, 0);
  ASSERT_EQ(Check(), "") << "without a cut";
  std::string where;
  std::vector<powercut::TTally> rows;
  for (const powercut::TPlan& plan :
       powercut::PlansFrom("PELLIX_POWER_CUT_POINTS", whole.Calls, Plain, Sanitized)) {
    const powercut::TCut cut{.Root = Root, .Mode = plan.Mode};
    rows.push_back({plan.Mode, plan.Points.size(),
                    powercut::CutAtEach(plan.Points, cut, reset, Action, Check, &where)});
  }
  EXPECT_EQ(powercut::PrintTable(What, whole.Calls, rows), 0) << where;
}

// As above, every point of the sample keeping every change but the unsynced
// data of the files whose names begin as Lose says (kKeepAllBut).
inline void ExpectWholeLosing(const char* What, const std::string& Root, const std::string& Saved,
                              const std::vector<std::string>& Lose,
                              const std::function<void()>& Action,
                              const std::function<std::string()>& Check) {
  const auto reset = [&] { killpoints::Restore(Saved, Root); };
  const powercut::TCut losing{.Root = Root, .Mode = powercut::TMode::kKeepAllBut, .Lose = Lose};
  reset();
  const powercut::TResult whole = powercut::Run({.Root = Root}, Action);
  ASSERT_EQ(whole.ExitCode, 0);
  ASSERT_EQ(Check(), "") << "without a cut";
  const long wanted = testutil::Setting("PELLIX_POWER_CUT_POINTS", 200, 40);
  const std::vector<long> points = killpoints::Sample(whole.Calls, wanted);
  std::string where;
  const int faulty = powercut::CutAtEach(points, losing, reset, Action, Check, &where);
  std::printf("%s power cut: %ld calls; %zu points keeping all but %s, %d faulty\n", What,
              whole.Calls, points.size(), Lose.front().c_str(), faulty);
  EXPECT_EQ(faulty, 0) << where;
}

}  // namespace powercutruns
