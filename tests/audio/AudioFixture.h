#pragma once
// A manual audio clock (48 kHz stereo unless asked otherwise), a temporary folder for WAV files,
// the error reports, and a chain of one output, its mixer and a wave player on a channel of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ErrorReporter.h"
#include "platform/audio/AudioMixer.h"
#include "platform/audio/AudioOut.h"
#include "platform/audio/ManualClock.h"
#include "platform/audio/WavePlayer.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

struct TChain {
  // bufferFrames: what the output asks of its device.
  explicit TChain(int fixedChannels = 0, int bufferFrames = platform::audio::kDeviceBufferFrames)
      : output("test output", bufferFrames), mixer(fixedChannels) {
    output.InputPin.Connect(mixer.OutputPin);
    channel = mixer.Channels.Add();
    channel->InputPin.Connect(player.OutputPin);
    output.SetEnabled(true);
  }
  platform::TALAudioOut output;
  platform::TALAudioMixer mixer;
  platform::TALAudioMixerChannelItem* channel = nullptr;
  platform::TALWavePlayer player;
};

struct TProgress {
  int64_t start, end, current;
};

class AudioFixture : public ::testing::Test {
 protected:
  // clockRate: the rate of every device on the clock.
  explicit AudioFixture(int clockRate = 48000)
      : clock(clockRate),
        previous_(platform::SetErrorReporter([this](const std::string& text) { reports.push_back(text); })) {}
  ~AudioFixture() override { platform::SetErrorReporter(previous_); }

  std::string file(const std::string& name) const { return dir.path() + "/" + name; }

  // Starts player on a new file of frames frames, all at value, at rate.
  void startConstant(platform::TALWavePlayer& player, int rate, int64_t frames, float value = 0.5f) {
    player.SetFileName(wavwriter::WriteConstantWav(file("constant" + std::to_string(++files_) + ".wav"), rate,
                                                   frames, value));
    player.Start();
  }

  // Records the player's progress events in events.
  void record(platform::TALWavePlayer& player) {
    player.OnProgress = [this](platform::TALWavePlayer*, int64_t start, int64_t end, int64_t current) {
      events.push_back({start, end, current});
    };
  }

  TempDir dir;
  std::vector<std::string> reports;
  std::vector<TProgress> events;
  platform::TManualAudioClock clock;

 private:
  platform::TErrorReporter previous_;
  int files_ = 0;
};
