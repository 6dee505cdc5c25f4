#pragma once
// The main window's outputs on a manual audio clock (48 kHz stereo), set as SoundOutputs, with
// table entries made on the spot from WAV files in a temporary folder.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/ErrorReporter.h"
#include "platform/audio/ManualClock.h"
#include "sound/SoundOutputs.h"
#include "sound/SoundTable.h"
#include "support/RenderedAudio.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

class SoundFixture : public ::testing::Test {
 protected:
  SoundFixture()
      : previous_(platform::SetErrorReporter([this](const std::string& text) { reports.push_back(text); })) {
    SoundOutputs = &outputs;
  }
  ~SoundFixture() override {
    SoundOutputs = nullptr;
    platform::SetErrorReporter(previous_);
  }

  std::string file(const std::string& name) const { return dir.path() + "/" + name; }

  // An entry for path with cells of its own, at volume and unmuted.
  TplaySound entry(const std::string& path, TSoundGroup group = sgMainSKR, int32_t volume = 100) {
    TplaySound sound;
    sound.fname = path;
    sound.SoundGroup = group;
    sound.volume = &volumes_.emplace_back(volume);
    sound.mute = &mutes_.emplace_back(false);
    return sound;
  }

  // One channel of what an output's device received.
  std::vector<float> heard(TSoundGroup group, int channel = 0) {
    return rendered::Channel(clock.Rendered(*outputs.OutputOf(group)), clock.Channels(), channel);
  }

  TempDir dir;
  std::vector<std::string> reports;
  platform::TManualAudioClock clock;
  TSoundOutputs outputs;

 private:
  platform::TErrorReporter previous_;
  std::deque<int32_t> volumes_;
  std::deque<bool> mutes_;
};
