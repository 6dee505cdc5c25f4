// When an output without a device tries again: every kRetryChecks checks whatever the device list
// says (a device that failed or was lost may come back without any change of it), and at the
// next check after the list changes; without a report after the first. The device checks that
// the application runs every quarter of a second are called here directly.
#include <gtest/gtest.h>

#include "AudioFixture.h"
#include "platform/audio/AudioGraph.h"

namespace {

using platform::audio::kRetryChecks;

// The manual clock, counting the openings tried.
class TCountingClock : public platform::TManualAudioClock {
 public:
  std::unique_ptr<platform::audio::TAudioDevice> OpenDevice(const platform::TALAudioOut& owner,
                                                            const std::string& name,
                                                            platform::audio::TDeviceFormat wanted, int bufferFrames,
                                                            platform::audio::TRenderTarget& target) override {
    ++tried;
    return TManualAudioClock::OpenDevice(owner, name, wanted, bufferFrames, target);
  }

  int tried = 0;
};

class ListChangesTest : public ::testing::Test {
 protected:
  ListChangesTest()
      : previous_(platform::SetErrorReporter([this](const std::string& text) { reports.push_back(text); })) {
    clock.FailDevice("");
  }
  ~ListChangesTest() override { platform::SetErrorReporter(previous_); }

  void check(int times = 1) {
    for (int i = 0; i < times; ++i) {
      clock.Advance(512);
      platform::audio::CheckDevices();
    }
  }

  TCountingClock clock;
  std::vector<std::string> reports;

 private:
  platform::TErrorReporter previous_;
};

TEST_F(ListChangesTest, WithoutAnyDeviceAnOutputTriesEveryFewChecksWhileTheListStaysAsItIs) {
  TChain chain;
  ASSERT_EQ(clock.tried, 1);
  check(3 * kRetryChecks);
  EXPECT_EQ(clock.tried, 1 + 3);
  EXPECT_TRUE(clock.IsSilent(chain.output));
  EXPECT_EQ(reports.size(), 1u) << "said once";
}

TEST_F(ListChangesTest, AChangeOfTheListBringsATryAtTheNextCheckAndADeviceThatAppearsIsTakenThen) {
  TChain chain;
  check(kRetryChecks / 2);
  clock.SetDeviceNames({});
  check();
  EXPECT_EQ(clock.tried, 2) << "tried before its schedule";
  check(kRetryChecks - 1);
  EXPECT_EQ(clock.tried, 2);
  check();
  EXPECT_EQ(clock.tried, 3) << "the schedule counts from the last try";

  clock.RestoreDevice("");
  clock.SetDeviceNames({"Speakers"});
  check();
  EXPECT_FALSE(clock.IsSilent(chain.output));
  EXPECT_TRUE(clock.IsOpen(chain.output));
  EXPECT_EQ(clock.OpenedDevice(chain.output), "");
  EXPECT_EQ(reports.size(), 1u);
}

}  // namespace
