// A long sound file decodes off the main thread: an alert asked for meanwhile is served as at
// any other time, and a loop stopped while it decodes ends at once, its decoding dropped. The
// decodings are held by the test, so that the order of events is all that is looked at.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

#include "CommandsFixture.h"
#include "platform/audio/WaveDecoding.h"
#include "support/RenderedAudio.h"

namespace {

constexpr const char* kMain = "main speakers";
constexpr const char* kCockpit = "ambient cockpit";
constexpr int32_t kCRC = 24;    // "CRC.wav"
constexpr int32_t kRelay = 68;  // "Relay.wav", ambient cockpit

class LongFilesTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    platform::audio::SetDecodeSeamForTest(
        {[this](std::function<void()> decode) { held.push_back(std::move(decode)); }, [this](const std::string&) { ++asks; }});
  }
  void TearDown() override {
    platform::audio::SetDecodeSeamForTest({});
    CommandsTest::TearDown();
  }

  // Puts an eight-channel FLAC of five seconds, more than a player decodes at once, in place of
  // the entry's file.
  void makeLong(int32_t entry) {
    const std::string& path = playSounds[entry].fname;
    std::filesystem::remove(path);
    wavwriter::WriteWav(
        path, 44100, 5 * 44100, 8, [](int64_t, int channel) { return channel < 2 ? 0.25f : 0.0f; },
        SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  }

  void runHeld() {
    for (auto& decode : std::exchange(held, {})) decode();
    QCoreApplication::sendPostedEvents();
  }

  std::vector<std::function<void()>> held;
  int asks = 0;  // the times a decoding looked whether it was cancelled
};

TEST_F(LongFilesTest, AnAlertAskedForWhileALongFileDecodesIsServedAndEndsFirst) {
  makeLong(kRelay);
  decode(MSG_SOUND_AMBIENT, kRelay, 0);
  decode(MSG_SOUND_FWC, kCRC, 1);
  EXPECT_EQ(take(), (TTimeline{Plays("ambient 68", "Relay.wav", "looped", kCockpit), Plays("FWC", "CRC.wav", "once", kMain),
                               Busy(0)}));
  runToEnd();
  EXPECT_EQ(take(), TTimeline{Idle(0)});
  // Only now does the long file decode, and then it sounds.
  EXPECT_EQ(asks, 0);
  ASSERT_EQ(held.size(), 1u);
  runHeld();
  EXPECT_GT(asks, 1);
  TSoundPlayer& ambient = slotPlayer(kRelay);
  EXPECT_TRUE(ambient.IsPlaying());
  EXPECT_FALSE(ambient.WavPlayer->Decoding());
  const size_t before = clock.Rendered(*outputs.OutputOf(sgAmbientCKPT)).size();
  step();
  const std::vector<float>& heard = clock.Rendered(*outputs.OutputOf(sgAmbientCKPT));
  EXPECT_GT(rendered::Peak(rendered::Slice(heard, static_cast<int64_t>(before), static_cast<int64_t>(heard.size()))),
            0.01f);
  EXPECT_TRUE(errors.empty());
}

TEST_F(LongFilesTest, ALoopStoppedWhileItDecodesEndsAtOnceAndItsDecodingIsDropped) {
  makeLong(kRelay);
  decode(MSG_SOUND_AMBIENT, kRelay, 0);
  decode(MSG_SOUND_AMBIENT, SND_STOP, 0);
  TSoundPlayer& ambient = slotPlayer(kRelay);
  runToEnd();
  EXPECT_FALSE(ambient.IsPlaying());
  // The decoding, run only now, ends at its first look, before it holds any samples, and nothing
  // arrives from it.
  runHeld();
  EXPECT_EQ(asks, 1);
  EXPECT_FALSE(ambient.IsPlaying());
  EXPECT_FALSE(ambient.WavPlayer->Enabled());
  step();
  EXPECT_EQ(rendered::Peak(clock.Rendered(*outputs.OutputOf(sgAmbientCKPT))), 0.0f);
  EXPECT_EQ(take(), TTimeline{Plays("ambient 68", "Relay.wav", "looped", kCockpit)});
  EXPECT_TRUE(errors.empty());
}

}  // namespace
