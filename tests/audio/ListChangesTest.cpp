// An output without a device on a backend that tells every change of its device list tries again
// only when the list changes: on a machine without any device a failed opening is never repeated
// (each one may print the system's errors), and a device that appears is still taken at the next
// check. The device checks that the application runs every quarter of a second are called here
// directly.
#include <gtest/gtest.h>

#include "AudioFixture.h"
#include "platform/audio/AudioGraph.h"

namespace {

using platform::audio::kRetryChecks;

// The manual clock, telling every list change or not, counting the openings tried.
class TCountingClock : public platform::TManualAudioClock {
 public:
  std::unique_ptr<platform::audio::TAudioDevice> OpenDevice(const platform::TALAudioOut& owner,
                                                            const std::string& name,
                                                            platform::audio::TDeviceFormat wanted, int bufferFrames,
                                                            platform::audio::TRenderTarget& target) override {
    ++tried;
    return TManualAudioClock::OpenDevice(owner, name, wanted, bufferFrames, target);
  }
  bool TellsListChanges() const override { return tells; }

  bool tells = true;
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

TEST_F(ListChangesTest, WithoutAnyDeviceAnOutputTriesOnItsScheduleOnlyWhereTheBackendTellsNoChange) {
  struct TCase {
    bool tells;
    int triedMore;  // over 3 * kRetryChecks checks after the failed opening
  };
  for (const TCase c : {TCase{false, 3}, TCase{true, 0}}) {
    SCOPED_TRACE(c.tells ? "tells every change" : "tells no change");
    clock.tells = c.tells;
    clock.tried = 0;
    reports.clear();
    TChain chain;
    ASSERT_EQ(clock.tried, 1);
    check(3 * kRetryChecks);
    EXPECT_EQ(clock.tried, 1 + c.triedMore);
    EXPECT_TRUE(clock.IsSilent(chain.output));
    EXPECT_EQ(reports.size(), 1u) << "said once";
  }
}

TEST_F(ListChangesTest, AChangeOfTheListBringsOneTryAndADeviceThatAppearsIsTakenAtTheNextCheck) {
  TChain chain;
  check(kRetryChecks);
  clock.SetDeviceNames({});
  check(kRetryChecks);
  EXPECT_EQ(clock.tried, 2) << "one try for the change, none after";

  clock.RestoreDevice("");
  clock.SetDeviceNames({"Speakers"});
  check();
  EXPECT_FALSE(clock.IsSilent(chain.output));
  EXPECT_TRUE(clock.IsOpen(chain.output));
  EXPECT_EQ(clock.OpenedDevice(chain.output), "");
  EXPECT_EQ(reports.size(), 1u);
}

}  // namespace
