// The watch of an output's device, check by check: what the device tells of itself at each
// check, and whether the watch has found it stalled.
#include "platform/audio/DeviceWatch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::audio::kCheckMs;
using platform::audio::kLatencyMsAtMost;
using platform::audio::kRetryChecks;
using platform::audio::kStallChecks;
using platform::audio::TDeviceProgress;
using platform::audio::TDeviceWatch;

// What the device did between two checks.
struct TStep {
  int taken = 0;     // requests filled from the output
  int draining = 0;  // frames played, without asking, of what it took before
  bool active = true;
  int latencyMs = 0;
};

struct TStallCase {
  const char* name;
  std::vector<TStep> steps;
  int stalledAt;  // the first check (from 1) at which the device has stalled; 0: never
};

const TStep kServes{1, 0};
const TStep kQuiet{0, 0};
const TStep kDrains{0, 512};
const TStep kIdle{0, 0, false};

// Steps that repeat.
std::vector<TStep> times(int count, const TStep& step) { return std::vector<TStep>(static_cast<size_t>(count), step); }
std::vector<TStep> operator+(std::vector<TStep> steps, const std::vector<TStep>& more) {
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

TEST(DeviceWatchTest, TellsADeviceThatServesNothingOfWhatTheOutputHasToPlay) {
  const TStep slowStart{0, 0, true, 3 * kCheckMs};
  // A sink that has just started and rendered over a second ahead: a new stream reports that
  // latency from its first report on, falling as the sink plays it, and the sink asks it for
  // nothing meanwhile.
  const std::vector<TStep> aheadLatencies = {{0, 0, true, 0},    {0, 0, true, 1300}, {0, 0, true, 1100},
                                             {0, 0, true, 850},  {0, 0, true, 600},  {0, 0, true, 350},
                                             {0, 0, true, 100},  kServes};
  // The same sink, as the stream's position tells it: below the stream's first frame and
  // advancing, without a request.
  const TStep drainsAhead{0, 12000, true, 0};
  const TStep farBehind{0, 0, true, 2 * kLatencyMsAtMost};
  const TStallCase cases[] = {
      {"takes samples at every check", {kServes, kServes, kServes, kServes, kServes}, 0},
      {"takes nothing", {kServes, kQuiet, kQuiet, kQuiet, kQuiet}, 1 + kStallChecks},
      {"pauses shorter than the limit", {kQuiet, kQuiet, kServes, kQuiet, kQuiet, kServes, kQuiet}, 0},
      {"drains what it took ahead", {kServes, kDrains, kDrains, kDrains, kDrains, kDrains, kServes}, 0},
      {"drains, then plays nothing", {kServes, kDrains, kDrains, kQuiet, kQuiet, kQuiet, kQuiet}, 3 + kStallChecks},
      {"idle: a corked stream asks nothing", {kIdle, kIdle, kIdle, kIdle, kIdle}, 0},
      {"quiet checks before it went idle do not count", {kQuiet, kQuiet, kIdle, kQuiet, kQuiet, kServes}, 0},
      {"within the latency that it reports", {slowStart, slowStart, slowStart, kServes}, 0},
      {"beyond the latency that it reports", times(8, slowStart), 3 + kStallChecks},
      {"a sink that renders ahead: quiet requests within the latency reported at the start", aheadLatencies, 0},
      {"a sink that renders ahead: quiet requests, a position that advances below zero",
       times(8, drainsAhead) + std::vector<TStep>{kServes}, 0},
      {"a latency beyond what it may cover", times(20, farBehind), kLatencyMsAtMost / kCheckMs + kStallChecks},
      {"serves, then stops beyond its latency", std::vector<TStep>{{1, 0, true, 600}} + times(8, kQuiet),
       1 + 600 / kCheckMs + kStallChecks},
  };
  for (const TStallCase& c : cases) {
    SCOPED_TRACE(c.name);
    TDeviceWatch watch;
    TDeviceProgress progress{100, 0, 0};
    watch.Start(progress);
    int stalledAt = 0;
    for (size_t i = 0; i < c.steps.size() && stalledAt == 0; ++i) {
      const TStep& step = c.steps[i];
      progress.taken += static_cast<uint64_t>(step.taken);
      progress.draining += static_cast<uint64_t>(step.draining);
      progress.latencyMs = step.latencyMs;
      if (watch.Stalled(progress, step.active)) stalledAt = static_cast<int>(i) + 1;
    }
    EXPECT_EQ(stalledAt, c.stalledAt);
  }
}

// Beside a silent clock, only the output's own samples bring a device back: not its draining,
// not the requests that it fills with silence of its own (which it does not count as taken).
TEST(DeviceWatchTest, ADeviceBesideTheSilentClockIsBackWhenItTakesTheOutputsSamples) {
  TDeviceWatch watch;
  TDeviceProgress progress{7, 0, 0};
  watch.Start(progress);
  EXPECT_FALSE(watch.Asked(progress));
  progress.draining += 512;
  EXPECT_FALSE(watch.Asked(progress));
  progress.taken += 1;
  EXPECT_TRUE(watch.Asked(progress));
  EXPECT_FALSE(watch.Asked(progress));
}

TEST(DeviceWatchTest, ARetryIsDueEveryFewChecksAndEarlierWhenTheDeviceListChanges) {
  TDeviceWatch watch;
  watch.Tried(5);
  for (int i = 1; i < kRetryChecks; ++i) EXPECT_FALSE(watch.RetryDue(5)) << "check " << i;
  EXPECT_TRUE(watch.RetryDue(5)) << "the timer's retry";
  EXPECT_FALSE(watch.RetryDue(5));
  EXPECT_TRUE(watch.RetryDue(6)) << "the list changed";
  for (int i = 1; i < kRetryChecks; ++i) EXPECT_FALSE(watch.RetryDue(6)) << "check " << i << " after the change";
  EXPECT_TRUE(watch.RetryDue(6));
}

}  // namespace
