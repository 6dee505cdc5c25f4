// How an output gets its device back: after a loss or a failed opening, when its named device
// appears, and when a stalled device takes samples again. The device checks that the
// application runs every quarter of a second are called here directly.
#include <gtest/gtest.h>

#include <functional>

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
};

struct TGoneCase {
  const char* name;
  std::function<void(platform::TManualAudioClock&, TChain&)> goAway;
};

TEST_F(OutputRecoveryTest, AnOutputWithoutItsDeviceKeepsTimeAndTakesItBackWhenItReturns) {
  const TGoneCase cases[] = {
      {"lost while playing",
       [](platform::TManualAudioClock& clock, TChain& chain) {
         clock.FailDevice("Headset");
         clock.LoseDevice(chain.output);
       }},
      {"cannot be opened when enabled",
       [](platform::TManualAudioClock& clock, TChain& chain) {
         clock.FailDevice("Headset");
         chain.output.SetEnabled(false);
         chain.output.SetEnabled(true);
       }},
  };
  for (const TGoneCase& c : cases) {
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

}  // namespace
