// Power cuts over the whole of one action: the power goes before call K for
// every K of the run (a sample spread evenly over it when it makes more calls
// than the sample holds), each time from the same start, dropping what was not
// synced; at every 5th point once more keeping a random prefix of it. After
// each cut the action runs again to its end, and the node is checked.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/kill_points.h"
#include "tests/common/power_cut_env.h"

namespace cutsample {

// Runs the action with the power cut before call K (0: not cut) in Mode.
using TRun = std::function<powercut::TResult(long K, powercut::TMode Mode, uint64_t Seed)>;

struct TFigures {
  long Calls = 0;        // of a whole run
  size_t Dropped = 0;    // points cut dropping what was not synced
  size_t Prefixes = 0;   // points cut keeping a prefix of it
  size_t Faulty = 0;     // points after which the node was not as it must be
};

// Setting names the environment variable of the sample size (default 3000;
// 0 takes every call). Reset puts the node back to its start; Check says
// what is wrong with it after the run that follows a cut (empty: nothing).
inline TFigures CutAtEach(const char* Setting, const std::function<void()>& Reset,
                          const TRun& Run, const std::function<std::string()>& Check) {
  TFigures f;
  Reset();
  const powercut::TResult whole = Run(0, powercut::TMode::kDropUnsynced, 0);
  EXPECT_EQ(whole.ExitCode, 0) << "the run without a cut";
  EXPECT_EQ(Check(), "") << "the run without a cut";
  f.Calls = whole.Calls;
  const char* v = std::getenv(Setting);
  const long sample = v ? std::atol(v) : 3000;
  const std::vector<long> points = killpoints::Points(1, whole.Calls, sample);
  for (size_t i = 0; i < points.size(); ++i) {
    for (powercut::TMode mode : {powercut::TMode::kDropUnsynced, powercut::TMode::kKeepPrefix}) {
      const bool prefix = mode == powercut::TMode::kKeepPrefix;
      if (prefix && i % 5 != 0) continue;
      ++(prefix ? f.Prefixes : f.Dropped);
      Reset();
      const long k = points[i];
      Run(k, mode, static_cast<uint64_t>(k));
      const powercut::TResult rest = Run(0, powercut::TMode::kDropUnsynced, 0);
      std::string wrong = Check();
      if (rest.ExitCode != 0) wrong = " the run after it ended " + std::to_string(rest.ExitCode) + wrong;
      if (wrong.empty()) continue;
      // The first few tell enough; the count tells the rest.
      if (++f.Faulty <= 10)
        ADD_FAILURE() << "power cut before call " << k << (prefix ? " (a prefix kept)" : "")
                      << ":" << wrong;
    }
  }
  EXPECT_EQ(f.Faulty, 0u);
  return f;
}

}  // namespace cutsample
