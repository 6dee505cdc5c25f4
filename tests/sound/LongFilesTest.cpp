// A long sound file decodes off the main thread: an alert asked for meanwhile is served as at
// any other time, and a loop stopped while it decodes ends at once, its decoding dropped. The
// decodings are held by the test, so that the order of events is all that is looked at; only
// the order of the worker's own decodings is looked at on the worker.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QElapsedTimer>
#include <QThread>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CommandsFixture.h"
#include "platform/audio/WaveDecoding.h"
#include "support/DecodeGate.h"
#include "support/RenderedAudio.h"

namespace {

constexpr const char* kMain = "main speakers";
constexpr const char* kCockpit = "ambient cockpit";
constexpr int32_t kCRC = 24;    // "CRC.wav"
constexpr int32_t kRelay = 68;  // "Relay.wav", ambient cockpit

// Puts an eight-channel FLAC of five seconds, more than a player decodes at once, in place of the
// entry's file.
void makeLongFile(int32_t entry) {
  const std::string& path = playSounds[entry].fname;
  std::filesystem::remove(path);
  wavwriter::WriteWav(
      path, 44100, 5 * 44100, 8, [](int64_t, int channel) { return channel < 2 ? 0.25f : 0.0f; },
      SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
}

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

  void runHeld() {
    for (auto& decode : std::exchange(held, {})) decode();
    QCoreApplication::sendPostedEvents();
  }

  std::vector<std::function<void()>> held;
  int asks = 0;  // the times a decoding looked whether it was cancelled
};

TEST_F(LongFilesTest, AnAlertAskedForWhileALongFileDecodesIsServedAndEndsFirst) {
  makeLongFile(kRelay);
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
  makeLongFile(kRelay);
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

// An alert's long file asked for while the worker decodes three long ambient loops, as the real
// worker does it: the worker is held at its first look in the first loop's decoding until every
// request is in. The alert's decoding then runs before the two loops that wait, and the running
// one pauses for it after its next block.
class AlertDecodingTest : public CommandsTest {
 protected:
  TDecodeGate gate;
};

TEST_F(AlertDecodingTest, GoesAheadOfTheAmbientLoopsDecodings) {
  const int32_t loops[] = {kRelay, kGear, kSeatbelt};
  for (const int32_t entry : loops) makeLongFile(entry);
  makeLongFile(kCRC);
  decode(MSG_SOUND_AMBIENT, loops[0], 0);
  ASSERT_TRUE(gate.WaitForArrival());
  decode(MSG_SOUND_AMBIENT, loops[1], 0);
  decode(MSG_SOUND_AMBIENT, loops[2], 0);
  decode(MSG_SOUND_FWC, kCRC, 1);
  EXPECT_EQ(take(), (TTimeline{Plays("ambient 68", "Relay.wav", "looped", kCockpit),
                               Plays("ambient 101", "Gear.wav", "looped", kOutputNames[sgAmbientExterior]),
                               Plays("ambient 44", "seatbelt.wav", "looped", kOutputNames[sgAmbientCabin]),
                               Plays("FWC", "CRC.wav", "once", kMain), Busy(0)}));
  gate.Open();
  const auto decoding = [&] {
    for (const int32_t entry : loops)
      if (slotPlayer(entry).WavPlayer->Decoding()) return true;
    return form->FWCplayer->WavPlayer->Decoding();
  };
  // Four long files take their time under a sanitizer on a loaded machine.
  QElapsedTimer waited;
  waited.start();
  while (decoding() && waited.elapsed() < 5 * 60 * 1000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  ASSERT_FALSE(decoding());

  // The files of the looks, each run of looks at one file once.
  std::vector<std::string> order;
  int runningLooks = 0;  // the first loop's looks before the alert's first
  for (const std::string& path : gate.Asked()) {
    if (order.empty() || order.back() != path) order.push_back(path);
    if (order.size() == 1) ++runningLooks;
  }
  const auto path = [](int32_t entry) { return playSounds[entry].fname; };
  EXPECT_EQ(order, (std::vector<std::string>{path(loops[0]), path(kCRC), path(loops[0]), path(loops[1]),
                                             path(loops[2])}));
  // The look it was held at, and the one after its next block.
  EXPECT_LE(runningLooks, 2);
  EXPECT_TRUE(errors.empty());
}

}  // namespace
