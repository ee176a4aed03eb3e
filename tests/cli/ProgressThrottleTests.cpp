#include <gtest/gtest.h>

#include "cli/ProgressThrottle.h"

using namespace tesspack::cli;

// One throttle fed a run of steps: the first goes out, those between at
// most once per 100 ms counted from the last that went out, the ones that
// must go out always do, and a reset lets the next one through.
TEST(ProgressThrottle, LetsStepsThroughOncePerInterval) {
  struct TStep {
    bool Reset;
    bool Always;
    uint32_t Now;
    bool Passes;
  };
  const TStep Steps[] = {
      {false, false, 1000, true},                              // the first step
      {false, false, 1050, false},                             // too soon
      {false, false, 1099, false}, {false, false, 1100, true}, // a whole interval since 1000
      {false, true, 1101, true},                               // the last step, however soon
      {false, false, 1150, false},                             // counted from 1101, not 1100
      {false, false, 1201, true},  {true, false, 1202, true},  // a new progress starts
      {false, false, 1203, false}, {true, false, 4294967290u, true},
      {false, false, 50, false}, // 56 ms on, across the wrap of the count
      {false, false, 94, true},
  };
  TProgressThrottle Throttle;
  for (const TStep& Step : Steps) {
    if (Step.Reset)
      Throttle.Reset();
    EXPECT_EQ(Throttle.Pass(Step.Always, Step.Now), Step.Passes) << "at " << Step.Now;
  }
}
