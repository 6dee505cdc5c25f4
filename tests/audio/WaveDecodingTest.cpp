// Long files decode on a worker: the player is starting meanwhile, and its file sounds once the
// decoded samples are back; a stop or a new file cancels the decoding, and a decoding that fails
// stops the player. The decodings are held by the test and run on its own thread, so that
// nothing depends on the time a worker takes.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "AudioFixture.h"
#include "platform/audio/WaveDecoding.h"
#include "support/RenderedAudio.h"
#include "support/WavWriter.h"

namespace {

using wavwriter::WriteConstantWav;

// Longer than what a player decodes at once.
constexpr int64_t kLongFrames = 30 * 48000;

class WaveDecodingTest : public AudioFixture {
 protected:
  WaveDecodingTest() {
    platform::audio::SetDecodeSeamForTest({[this](std::function<void()> decode) { held.push_back(std::move(decode)); },
                                           [this](const std::string&) {
                                             ++asks;
                                             if (onAsk) onAsk();
                                           }});
  }
  ~WaveDecodingTest() override { platform::audio::SetDecodeSeamForTest({}); }

  // Runs the decodings held so far, then delivers what they posted.
  void runHeld() {
    for (auto& decode : std::exchange(held, {})) decode();
    QCoreApplication::sendPostedEvents();
  }

  std::vector<std::function<void()>> held;
  // The times a decoding looked whether it was cancelled: before its first block, then after each.
  int asks = 0;
  std::function<void()> onAsk;
};

TEST_F(WaveDecodingTest, ALongFileIsStartingUntilDecodedAndThenPlaysFromItsBeginning) {
  TChain chain;
  record(chain.player);
  startConstant(chain.player, 44100, kLongFrames, 0.5f);
  EXPECT_TRUE(chain.player.Enabled());
  EXPECT_TRUE(chain.player.Decoding());
  EXPECT_EQ(chain.player.WaveFormat().nSamplesPerSec, 44100u);
  clock.Advance(4096);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(rendered::Peak(clock.Rendered(chain.output)), 0.0f);
  ASSERT_EQ(held.size(), 1u);

  runHeld();
  EXPECT_FALSE(chain.player.Decoding());
  const size_t before = clock.Rendered(chain.output).size();
  clock.Advance(4096);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].end, kLongFrames);
  EXPECT_EQ(events[0].current, 1024);
  EXPECT_EQ(events[1].current, 2048);
  const std::vector<float>& heard = clock.Rendered(chain.output);
  EXPECT_NEAR(heard[before + 2048], 0.5f, 0.01f);
  EXPECT_TRUE(reports.empty());
}

// The decoding is run by the test, and the player is stopped (or given another file) from
// inside it, after two blocks: it decodes no further block, and its result never arrives.
TEST_F(WaveDecodingTest, AStopOrANewFileCancelsTheDecodingAtItsNextBlock) {
  struct Case {
    const char* name;
    std::function<void(platform::TALWavePlayer&, const std::string& other)> cancel;
    uint32_t rateAfter;
  };
  const Case cases[] = {
      {"stopped", [](platform::TALWavePlayer& player, const std::string&) { player.Stop(); }, 0},
      {"a new file", [](platform::TALWavePlayer& player, const std::string& other) { player.SetFileName(other); },
       22050},
  };
  const std::string longFile = WriteConstantWav(file("long.wav"), 48000, kLongFrames, 0.5f);
  const std::string shortFile = WriteConstantWav(file("short.wav"), 22050, 3000, 0.25f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TChain chain;
    chain.player.SetRestartOnNewFile(true);
    record(chain.player);
    events.clear();
    int failures = 0;
    chain.player.OnFailure = [&](platform::TALWavePlayer*, const std::string&) { ++failures; };
    chain.player.SetFileName(longFile);
    chain.player.Start();
    asks = 0;
    onAsk = [&] {
      if (asks == 3) c.cancel(chain.player, shortFile);
    };
    runHeld();
    onAsk = {};
    EXPECT_EQ(asks, 3);
    EXPECT_FALSE(chain.player.Decoding());
    EXPECT_EQ(chain.player.WaveFormat().nSamplesPerSec, c.rateAfter);
    clock.Advance(48000);
    for (const TProgress& event : events) EXPECT_EQ(event.end, 3000);
    EXPECT_EQ(failures, 0);
  }
  EXPECT_TRUE(reports.empty());
}

// A file that ends before the frames its header gives: the decoding fails on the worker, and the
// error says so, naming the file.
TEST_F(WaveDecodingTest, AFileThatEndsEarlyStopsThePlayerAndSaysSoOnce) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> write;
  };
  const Case cases[] = {
      {"a header that promises more frames than the file holds",
       [](const std::string& path) { wavwriter::WriteFlacDeclaring(path, 48000, 1, kLongFrames); }},
      {"a file cut after its header",
       [](const std::string& path) {
         wavwriter::WriteWav(
             path, 48000, kLongFrames, 1, [](int64_t, int) { return 0.25f; }, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
         wavwriter::CutFlacAfterHeader(path);
       }},
  };
  for (const Case& c : cases) {
    const std::string path = file(std::string(c.name) + ".flac");
    c.write(path);
    for (const bool handled : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (handled ? ", handled" : ", reported"));
      TChain chain;
      record(chain.player);
      std::vector<std::string> failures;
      if (handled)
        chain.player.OnFailure = [&](platform::TALWavePlayer*, const std::string& error) { failures.push_back(error); };
      chain.player.SetFileName(path);
      chain.player.Start();
      EXPECT_TRUE(chain.player.Decoding());
      runHeld();
      EXPECT_FALSE(chain.player.Enabled());
      EXPECT_EQ(chain.player.WaveFormat().nSamplesPerSec, 0u);
      clock.Advance(4096);
      EXPECT_TRUE(events.empty());
      const std::vector<std::string>& errors = handled ? failures : reports;
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find(path), std::string::npos) << errors[0];
      EXPECT_NE(errors[0].find("ended early"), std::string::npos) << errors[0];
      reports.clear();
    }
  }
}

// A FLAC file whose header gives no total length, as the format allows: decoded on the worker to
// its end, it plays with the length found there, once or in a loop; one that goes on beyond
// twenty minutes fails there.
TEST_F(WaveDecodingTest, AFileWithoutALengthInItsHeaderIsDecodedToItsEnd) {
  struct Case {
    const char* name;
    int rate;
    int64_t frames;
    bool loop;
    const char* error;  // what the failure says, or null when it plays
  };
  const Case cases[] = {
      {"two seconds", 22050, 2 * 22050, false, nullptr},
      {"a second in a loop", 44100, 44100, true, nullptr},
      {"half a minute", 48000, kLongFrames, false, nullptr},
      {"a second over twenty minutes", 1000, 20 * 60 * 1000 + 1000, false, "longer than 20 minutes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = wavwriter::WriteWav(
        file(std::string(c.name) + ".flac"), c.rate, c.frames, 1, [](int64_t, int) { return 0.5f; },
        SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    wavwriter::DeclareFlacFrames(path, 0);
    TChain chain;
    record(chain.player);
    events.clear();
    std::vector<std::string> failures;
    chain.player.OnFailure = [&](platform::TALWavePlayer*, const std::string& error) { failures.push_back(error); };
    chain.player.SetLoop(c.loop);
    chain.player.SetFileName(path);
    ASSERT_NO_THROW(chain.player.Start());
    EXPECT_TRUE(chain.player.Decoding());
    runHeld();
    EXPECT_FALSE(chain.player.Decoding());
    if (c.error != nullptr) {
      EXPECT_FALSE(chain.player.Enabled());
      ASSERT_EQ(failures.size(), 1u);
      EXPECT_NE(failures[0].find(path), std::string::npos) << failures[0];
      EXPECT_NE(failures[0].find(c.error), std::string::npos) << failures[0];
      continue;
    }
    EXPECT_TRUE(failures.empty());
    const size_t before = clock.Rendered(chain.output).size();
    // Past the file's end: a loop starts it again, a sound played once has ended.
    const int64_t seconds = c.frames / c.rate + 1;
    clock.Advance(seconds * clock.Rate());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().end, c.frames);
    const auto restart = std::adjacent_find(events.begin(), events.end(), [](const TProgress& a, const TProgress& b) {
      return b.current < a.current;
    });
    EXPECT_EQ(restart != events.end(), c.loop);
    EXPECT_NEAR(clock.Rendered(chain.output)[before + 4096], 0.5f, 0.01f);
  }
  EXPECT_TRUE(reports.empty());
}

// A relinked player converts what it keeps for its new output: here from the first output's
// 48 kHz stereo to a mono mixer.
TEST_F(WaveDecodingTest, ARelinkedPlayerPlaysWhatItKeptInTheNewOutputsFormat) {
  TChain first;
  TChain second(1);
  record(first.player);
  startConstant(first.player, 22050, kLongFrames, 0.5f);
  runHeld();
  clock.Advance(4096);
  const size_t reported = events.size();
  second.channel->InputPin.Connect(first.player.OutputPin);
  clock.Advance(4096);
  ASSERT_GT(events.size(), reported);
  EXPECT_GT(events.back().current, events[reported - 1].current);
  const std::vector<float> heard = rendered::Channel(clock.Rendered(second.output), 2, 0);
  EXPECT_NEAR(heard[heard.size() - 1024], 0.5f, 0.01f);
}

}  // namespace
