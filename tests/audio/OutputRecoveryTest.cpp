// How an output gets its device back: after a loss or a failed opening, when its named device
// appears, and when a stalled device takes samples again. The device checks that the
// application runs every quarter of a second are called here directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AudioFixture.h"
#include "platform/audio/AudioGraph.h"
#include "support/RenderedAudio.h"

namespace {

using platform::audio::kRetryChecks;
using platform::audio::kStallChecks;
using rendered::AllNear;
using rendered::Slice;

class OutputRecoveryTest : public AudioFixture {
 protected:
  // A buffer rendered and a check after it, times times.
  void check(int times = 1) {
    for (int i = 0; i < times; ++i) {
      clock.Advance(512);
      platform::audio::CheckDevices();
    }
  }
  // The left channel of the next buffer that the output's device receives.
  std::vector<float> nextBuffer(const platform::TALAudioOut& output) {
    clock.Advance(512);
    const std::vector<float> left = rendered::Channel(clock.Rendered(output), clock.Channels(), 0);
    const auto frames = static_cast<int64_t>(left.size());
    return Slice(left, frames - 512, frames);
  }
  // Points the chain's output at the device, as the options window does.
  static void choose(TChain& chain, const std::string& device) {
    chain.output.SetEnabled(false);
    chain.output.Device.SetDeviceName(device);
    chain.output.SetEnabled(true);
  }
  int64_t played() const { return events.empty() ? 0 : events.back().current; }
  // A quarter of a second and the device check that ends it, times times, as the application
  // runs them.
  void quarters(int times) {
    for (int i = 0; i < times; ++i) {
      clock.Advance(kQuarter);
      platform::audio::CheckDevices();
    }
  }
  size_t stallReports() const {
    return static_cast<size_t>(std::count_if(reports.begin(), reports.end(), [](const std::string& report) {
      return report.find("takes no samples") != std::string::npos;
    }));
  }
  // The frames of the output's recording that carry the constant sound (0.5).
  int64_t soundFrames(const platform::TALAudioOut& output) const {
    const std::vector<float> left = rendered::Channel(clock.Rendered(output), clock.Channels(), 0);
    return std::count_if(left.begin(), left.end(), [](float sample) { return std::fabs(sample - 0.5f) < 1e-3f; });
  }
  // A new chain whose player records its events and plays a constant sound of length frames,
  // prepared first; the reports and events of earlier cases forgotten.
  std::unique_ptr<TChain> playing(int64_t length, const std::function<void(TChain&)>& prepare = {}) {
    reports.clear();
    events.clear();
    auto chain = std::make_unique<TChain>();
    record(chain->player);
    if (prepare) prepare(*chain);
    startConstant(chain->player, kRate, length);
    return chain;
  }

  static constexpr int kRate = 48000;
  static constexpr int kQuarter = kRate / 4;
};

struct TGoneCase {
  const char* name;
  std::function<void(platform::TManualAudioClock&, TChain&)> goAway;
};

// The device ("" the default) goes away: lost while it plays, or it cannot be opened when the
// output is enabled. Opening it fails until the test restores it.
std::vector<TGoneCase> goneCases(const std::string& device) {
  return {
      {"lost while playing",
       [device](platform::TManualAudioClock& clock, TChain& chain) {
         clock.FailDevice(device);
         clock.LoseDevice(chain.output);
       }},
      {"cannot be opened when enabled",
       [device](platform::TManualAudioClock& clock, TChain& chain) {
         clock.FailDevice(device);
         chain.output.SetEnabled(false);
         chain.output.SetEnabled(true);
       }},
  };
}

TEST_F(OutputRecoveryTest, AnOutputWithoutItsDeviceKeepsTimeAndTakesItBackWhenItReturns) {
  for (const TGoneCase& c : goneCases("Headset")) {
    SCOPED_TRACE(c.name);
    clock.RestoreDevice("Headset");
    clock.SetDeviceNames({"Speakers", "Headset"});
    reports.clear();
    events.clear();
    TChain chain;
    record(chain.player);
    choose(chain, "Headset");
    startConstant(chain.player, 48000, 48000);
    clock.Advance(1024);

    c.goAway(clock, chain);
    EXPECT_TRUE(clock.IsSilent(chain.output));
    // Tried at every list change and every few checks meanwhile, said once.
    clock.SetDeviceNames({"Speakers", "Headset"});
    const int64_t before = played();
    check(3 * kRetryChecks);
    EXPECT_TRUE(clock.IsSilent(chain.output));
    EXPECT_NEAR(played() - before, 3 * kRetryChecks * 512, 1024) << "the silent clock keeps the pace";
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Headset"), std::string::npos);

    clock.RestoreDevice("Headset");
    check(kRetryChecks);
    EXPECT_FALSE(clock.IsSilent(chain.output));
    EXPECT_EQ(clock.OpenedDevice(chain.output), "Headset");
    EXPECT_TRUE(AllNear(nextBuffer(chain.output), 0.5f)) << "the sound goes on on the device";
    EXPECT_EQ(reports.size(), 1u);
  }
}

TEST_F(OutputRecoveryTest, ALostDeviceThatIsListedAgainIsTakenBackAtTheNextCheck) {
  clock.SetDeviceNames({"Headset"});
  TChain chain;
  choose(chain, "Headset");
  clock.FailDevice("Headset");
  clock.LoseDevice(chain.output);
  clock.SetDeviceNames({});
  check(2);
  clock.RestoreDevice("Headset");
  clock.SetDeviceNames({"Headset"});
  check();
  EXPECT_FALSE(clock.IsSilent(chain.output));
  EXPECT_TRUE(clock.IsOpen(chain.output));
}

// Only its own device takes a silent output back: not the default in the meantime.
TEST_F(OutputRecoveryTest, AnOutputWhoseNamedDeviceWentAwayStaysSilentUntilItIsListedAgain) {
  clock.SetDeviceNames({"Headset"});
  TChain chain;
  choose(chain, "Headset");
  clock.LoseDevice(chain.output);
  const int openings = clock.Openings(chain.output);
  clock.SetDeviceNames({});
  check(3 * kRetryChecks);
  EXPECT_TRUE(clock.IsSilent(chain.output));
  EXPECT_EQ(clock.Openings(chain.output), openings) << "no other device meanwhile";
}

TEST_F(OutputRecoveryTest, AnAbsentNamedDevicePlaysOnTheDefaultKeepsItsNameAndMovesWhenItAppears) {
  clock.SetDeviceNames({"Speakers"});
  TChain chain;
  record(chain.player);
  choose(chain, "USB Headset");
  EXPECT_EQ(clock.OpenedDevice(chain.output), "");
  EXPECT_FALSE(clock.IsSilent(chain.output));
  const int openings = clock.Openings(chain.output);
  startConstant(chain.player, 48000, 48000);
  check(3 * kRetryChecks);
  EXPECT_EQ(clock.Openings(chain.output), openings) << "the default is not opened again while the device is absent";
  EXPECT_EQ(chain.output.Device.DeviceName(), "USB Headset");

  clock.SetDeviceNames({"Speakers", "USB Headset"});
  check();
  EXPECT_EQ(clock.OpenedDevice(chain.output), "USB Headset");
  EXPECT_TRUE(AllNear(nextBuffer(chain.output), 0.5f));
  EXPECT_EQ(played(), (3 * kRetryChecks + 2) * 512) << "nothing lost or played twice at the move";
  EXPECT_TRUE(reports.empty());
}

TEST_F(OutputRecoveryTest, AStalledDeviceHandsOverToTheSilentClockAndTakesBackWhenItAsksAgain) {
  TChain chain;
  record(chain.player);
  startConstant(chain.player, 48000, 48000);
  check(2);
  clock.StallDevice(chain.output, true);
  check(kStallChecks - 1);
  EXPECT_FALSE(clock.IsSilent(chain.output)) << "a device may pause shorter than that";
  const int64_t stalledAt = played();
  const int openings = clock.Openings(chain.output);
  check();
  EXPECT_TRUE(clock.IsSilent(chain.output));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("takes no samples"), std::string::npos);
  check(4);
  EXPECT_EQ(played(), stalledAt + 4 * 512) << "the players go on at the device's pace";
  EXPECT_TRUE(clock.IsOpen(chain.output)) << "the stalled device stays open";

  clock.StallDevice(chain.output, false);
  check();
  EXPECT_FALSE(clock.IsSilent(chain.output));
  EXPECT_TRUE(AllNear(nextBuffer(chain.output), 0.5f));
  EXPECT_EQ(clock.Openings(chain.output), openings + 1) << "one silent clock, the device not opened again";
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(OutputRecoveryTest, ASoundEndsOnTimeWhileItsDeviceStalls) {
  TChain chain;
  record(chain.player);
  startConstant(chain.player, 48000, 4096);
  clock.StallDevice(chain.output, true);
  check(kStallChecks + 4096 / 512 + 1);
  EXPECT_TRUE(clock.IsSilent(chain.output));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().current, 4096);
  EXPECT_FALSE(clock.IsActive(chain.output)) << "the output went idle after its sound";
}

// An idle device asks for nothing (a corked stream): that is no stall.
TEST_F(OutputRecoveryTest, AnIdleOutputsDeviceIsNotTakenForStalled) {
  TChain chain;
  clock.StallDevice(chain.output, true);
  check(3 * kRetryChecks);
  EXPECT_FALSE(clock.IsSilent(chain.output));
  EXPECT_TRUE(reports.empty());
}

// Ways in which a device gives its output nothing of the sound for longer than the stall limit:
// the output goes on with the silent clock, so that the sound ends on time, says so once, and
// the device takes the output back once it takes the output's samples again.
struct TStallCase {
  const char* name;
  std::function<void(platform::TManualAudioClock&, const platform::TALAudioOut&, bool)> stall;
};

TEST_F(OutputRecoveryTest, ADeviceThatServesNothingOfTheSoundHandsOverAndTakesBackWhenItDoes) {
  const TStallCase cases[] = {
      {"it asks for nothing", [](platform::TManualAudioClock& clock, const platform::TALAudioOut& output,
                                 bool stalled) { clock.StallDevice(output, stalled); }},
      {"it asks but fills with silence of its own",
       [](platform::TManualAudioClock& clock, const platform::TALAudioOut& output, bool stalled) {
         clock.StarveDevice(output, stalled);
       }},
  };
  for (const TStallCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t length = 3 * kRate;
    const auto playingChain = playing(length);
    TChain& chain = *playingChain;
    quarters(2);
    c.stall(clock, chain.output, true);
    quarters(kStallChecks - 1);
    EXPECT_FALSE(clock.IsSilent(chain.output)) << "a device may pause shorter than that";
    quarters(1);
    EXPECT_TRUE(clock.IsSilent(chain.output));
    EXPECT_EQ(stallReports(), 1u);
    quarters(2);
    EXPECT_TRUE(clock.IsSilent(chain.output));

    c.stall(clock, chain.output, false);
    quarters(1);
    EXPECT_FALSE(clock.IsSilent(chain.output)) << "back when it takes samples again";
    EXPECT_TRUE(AllNear(nextBuffer(chain.output), 0.5f));
    // Started 2 + 3 + 2 + 1 quarters and a buffer ago: it ends within its twelve quarters and
    // the stall limit, during which it waited for the device.
    quarters(12 + kStallChecks - 8);
    EXPECT_EQ(played(), length) << "the sound ended on time";
    EXPECT_EQ(reports.size(), 1u);
  }
}

// A sink that rendered the stream ahead plays it without asking for longer than the stall
// limit, and a device that wakes takes the latency that it reports and its first requests to
// start: neither has stalled, and the sound plays whole.
struct TSlowCase {
  const char* name;
  std::function<void(platform::TManualAudioClock&, const platform::TALAudioOut&)> prepare;
  int quartersBeforeItPlays;
};

TEST_F(OutputRecoveryTest, ADeviceThatDrainsWhatItTookAheadOrStartsWithinItsLatencyHasNotStalled) {
  const TSlowCase cases[] = {
      {"renders a second ahead",
       [](platform::TManualAudioClock& clock, const platform::TALAudioOut& output) {
         clock.RenderAhead(output, kRate);
       },
       0},
      {"starts after 0.9 s, reporting half a second of latency",
       [](platform::TManualAudioClock& clock, const platform::TALAudioOut& output) {
         clock.StartSlowly(output, kRate * 9 / 10, 500);
       },
       4},
  };
  for (const TSlowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t length = 2 * kRate;
    const auto playingChain = playing(length, [&](TChain& chain) { c.prepare(clock, chain.output); });
    TChain& chain = *playingChain;
    quarters(c.quartersBeforeItPlays + 8 + 1);
    EXPECT_FALSE(clock.IsSilent(chain.output));
    EXPECT_TRUE(reports.empty()) << reports.front();
    EXPECT_EQ(played(), length);
    EXPECT_EQ(soundFrames(chain.output), length) << "the sound played whole";
  }
}

// A device slower to start than its latency and the stall limit costs the sound's head, never
// its end: the silent clock keeps its pace, and the device takes over once it asks.
TEST_F(OutputRecoveryTest, ADeviceThatStartsTooSlowlyHandsOverUntilItAsks) {
  const int64_t length = 3 * kRate;
  const auto playingChain = playing(length, [&](TChain& chain) { clock.StartSlowly(chain.output, 2 * kRate, 0); });
  TChain& chain = *playingChain;
  quarters(kStallChecks);
  EXPECT_TRUE(clock.IsSilent(chain.output));
  quarters(8 - kStallChecks + 1);
  EXPECT_FALSE(clock.IsSilent(chain.output));
  EXPECT_TRUE(AllNear(nextBuffer(chain.output), 0.5f));
  quarters(12 + kStallChecks - 9);
  EXPECT_EQ(played(), length) << "the sound ended on time";
  EXPECT_EQ(reports.size(), 1u);
}

// A device opened again while a sound plays on the silent clock (after a loss, or an opening
// that failed) takes the output at once: the sound goes on from where it is then, and a device
// that starts slowly within the latency that it reports (a sink that still plays what it
// rendered ahead before the stream) plays it late, whole from there, and is not taken for
// stalled.
TEST_F(OutputRecoveryTest, ADeviceOpenedAgainDuringASoundTakesItOverAtOnce) {
  const TGoneCase cases[] = {
      {"lost", [](platform::TManualAudioClock& clock, TChain& chain) { clock.LoseDevice(chain.output); }},
      {"lost, and the first opening again fails",
       [](platform::TManualAudioClock& clock, TChain& chain) {
         clock.FailDevice("");
         clock.LoseDevice(chain.output);
         clock.Advance(kQuarter);
         platform::audio::CheckDevices();
         clock.RestoreDevice("");
       }},
  };
  for (const TGoneCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t length = 6 * kRate;
    const auto playingChain = playing(length);
    TChain& chain = *playingChain;
    quarters(4);
    const int startQuarters = 6;
    clock.StartSlowly(chain.output, startQuarters * kQuarter, startQuarters * kQuarter * 1000 / kRate);
    c.goAway(clock, chain);
    ASSERT_TRUE(clock.IsSilent(chain.output));
    clock.SetDeviceNames({});  // the server answers again
    quarters(1);
    EXPECT_TRUE(clock.IsOpen(chain.output));
    EXPECT_FALSE(clock.IsSilent(chain.output)) << "the device takes the output at once";
    const int64_t reopenedAt = played();
    quarters(startQuarters - 1);
    EXPECT_EQ(played(), reopenedAt) << "the sound waits for the device that starts";
    quarters(2);
    EXPECT_TRUE(AllNear(nextBuffer(chain.output), 0.5f));
    quarters(4 * 6 + startQuarters);
    EXPECT_EQ(played(), length) << "the sound ended";
    EXPECT_NEAR(soundFrames(chain.output), length - reopenedAt, 1024) << "played whole from where it was";
    EXPECT_EQ(stallReports(), 0u);
    EXPECT_EQ(reports.size(), 1u) << "one report of the loss";
  }
}

// An output standing in on the default for its absent named device takes the default again
// after a loss or a failed opening, and still moves to its device when that appears.
TEST_F(OutputRecoveryTest, AStandInOnTheDefaultComesBackAndStillMovesToItsDevice) {
  for (const TGoneCase& c : goneCases("")) {
    SCOPED_TRACE(c.name);
    reports.clear();
    clock.RestoreDevice("");
    clock.SetDeviceNames({"Speakers"});
    TChain chain;
    choose(chain, "USB Headset");
    ASSERT_EQ(clock.OpenedDevice(chain.output), "");
    c.goAway(clock, chain);
    ASSERT_TRUE(clock.IsSilent(chain.output));
    clock.RestoreDevice("");
    check(kRetryChecks);
    EXPECT_FALSE(clock.IsSilent(chain.output)) << "the default stands in again";
    EXPECT_EQ(clock.OpenedDevice(chain.output), "");
    EXPECT_EQ(chain.output.Device.DeviceName(), "USB Headset");

    clock.SetDeviceNames({"Speakers", "USB Headset"});
    check();
    EXPECT_EQ(clock.OpenedDevice(chain.output), "USB Headset");
    EXPECT_EQ(reports.size(), 1u);
  }
}

// A sound that starts while a stalled device stands aside waits for it, up to the stall limit,
// rather than losing its head to the silent clock: whole on a device that is back, on time and
// said once on one that still stalls.
TEST_F(OutputRecoveryTest, ASoundThatStartsWhileTheDeviceStandsAsideWaitsForIt) {
  for (const bool stillStalled : {false, true}) {
    SCOPED_TRACE(stillStalled ? "still stalled" : "back");
    const auto playingChain = playing(kRate / 2);
    TChain& chain = *playingChain;
    clock.StallDevice(chain.output, true);
    quarters(kStallChecks + 4);
    ASSERT_TRUE(clock.IsSilent(chain.output));
    ASSERT_FALSE(clock.IsActive(chain.output)) << "the first sound has ended";
    clock.StallDevice(chain.output, stillStalled);
    const int64_t heardBefore = soundFrames(chain.output);
    events.clear();
    chain.player.Stop();
    startConstant(chain.player, kRate, kRate);
    quarters(4 + kStallChecks);
    EXPECT_EQ(played(), kRate) << "the sound ended on time";
    EXPECT_EQ(clock.IsSilent(chain.output), stillStalled);
    if (!stillStalled) {
      EXPECT_EQ(soundFrames(chain.output) - heardBefore, kRate) << "the sound played whole";
    }
    EXPECT_EQ(reports.size(), 1u);
  }
}

// The sound server comes back before the output has seen its device go (the list changed while
// the device was still open): the output tries the device at the next check after the loss,
// rather than waiting for another change or the retry schedule.
TEST_F(OutputRecoveryTest, ADeviceLostAfterTheListChangedIsTriedAgainAtTheNextCheck) {
  clock.SetDeviceNames({"Headset"});
  TChain chain;
  choose(chain, "Headset");
  startConstant(chain.player, kRate, kRate);
  check();
  clock.SetDeviceNames({"Headset"});
  clock.LoseDevice(chain.output);
  ASSERT_TRUE(clock.IsSilent(chain.output));
  check();
  EXPECT_FALSE(clock.IsSilent(chain.output)) << "not tried again at the next check";
  EXPECT_TRUE(AllNear(nextBuffer(chain.output), 0.5f)) << "the sound goes on on the device";
  EXPECT_EQ(reports.size(), 1u);
}

// A sound that starts while the output waits for its lost device: where the device list has
// changed since the output last tried (a sound server that has just come back), the device is
// tried at once and plays the sound from its first frame; otherwise the sound keeps the silent
// clock until a check brings the next try, and no opening is tried for it.
TEST_F(OutputRecoveryTest, ASoundThatStartsWhileTheOutputWaitsForItsDeviceTriesItWhereTheListChanged) {
  for (const bool listChanged : {true, false}) {
    SCOPED_TRACE(listChanged ? "the list changed" : "the list as it was");
    clock.SetDeviceNames({"Headset"});
    reports.clear();
    events.clear();
    TChain chain;
    record(chain.player);
    choose(chain, "Headset");
    clock.FailDevice("Headset");
    clock.LoseDevice(chain.output);
    check();
    ASSERT_TRUE(clock.IsSilent(chain.output));
    clock.RestoreDevice("Headset");
    if (listChanged) clock.SetDeviceNames({"Headset"});
    const int openings = clock.Openings(chain.output);

    startConstant(chain.player, kRate, kRate);
    EXPECT_EQ(clock.IsSilent(chain.output), !listChanged);
    EXPECT_EQ(clock.Openings(chain.output), openings + (listChanged ? 1 : 0));
    if (listChanged) {
      EXPECT_TRUE(AllNear(nextBuffer(chain.output), 0.5f)) << "the device does not play the sound";
    }
    EXPECT_EQ(reports.size(), 1u);
  }
}

}  // namespace
