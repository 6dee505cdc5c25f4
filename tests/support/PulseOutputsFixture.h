#pragma once
// The fixture of end-to-end tests of the module's outputs on a private PulseAudio server with
// null sinks: the four outputs, sound players of their own on the main speakers, and the
// reports that the error reporter received. It skips where PulseAudio cannot start. Main thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ErrorReporter.h"
#include "sound/SoundOutputs.h"
#include "sound/SoundPlayer.h"
#include "support/PulseServer.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

namespace pulsetest {

class TPulseOutputsFixture : public ::testing::Test {
 protected:
  explicit TPulseOutputsFixture(std::vector<TNullSink> sinks) : server(dir.path(), std::move(sinks)) {}

  void SetUp() override {
    previous_ = platform::SetErrorReporter([this](const std::string& text) { reports.push_back(text); });
    if (!server.Start()) GTEST_SKIP() << "PulseAudio cannot start here (see " << server.Log() << ")";
  }
  void TearDown() override {
    players.clear();
    SoundOutputs = nullptr;
    outputs.reset();
    server.Stop();
    platform::SetErrorReporter(previous_);
  }

  // Plays a sound (mono, at 48 kHz; sample gives each frame) through a player of its own on the
  // group's output, once or in a loop.
  void play(int64_t frames, const std::function<float(int64_t)>& sample, TSoundGroup group = sgMainSKR,
            bool loop = false) {
    const std::string path = writeSound(frames, sample);
    players.push_back(std::make_unique<TSoundPlayer>([this](uint32_t) { ++finished; }, group));
    players.back()->play(TplaySound{path, true, group, &volume_, &mute_}, loop);
  }
  // A sound file (mono, at 48 kHz) of its own in the test's folder; its path.
  std::string writeSound(int64_t frames, const std::function<float(int64_t)>& sample) {
    const std::string path = dir.path() + "/sound" + std::to_string(sounds_++) + ".wav";
    return wavwriter::WriteWav(path, 48000, frames, 1, [&](int64_t f, int) { return sample(f); });
  }
  // Plays seconds of a tone on the main speakers.
  void playTone(double seconds) {
    play(static_cast<int64_t>(seconds * 48000), [](int64_t f) { return static_cast<float>(0.3 * std::sin(f * 0.05)); });
  }
  // Runs the event loop until the players have finished, noting the longest time the main
  // thread spent away from it.
  bool playersEndWithin(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    return runUntil(
        [&] {
          longestAway = std::max(longestAway, timer.restart());
          return finished == static_cast<int>(players.size());
        },
        milliseconds);
  }

  TempDir dir;
  TPulseServer server;
  std::vector<std::string> reports;
  std::unique_ptr<TSoundOutputs> outputs;
  std::vector<std::unique_ptr<TSoundPlayer>> players;
  int finished = 0;
  qint64 longestAway = 0;

 private:
  int argc_ = 1;
  char name_[16] = "pulse_test";
  char* argv_[2] = {name_, nullptr};
  QCoreApplication app_{argc_, argv_};  // the audio threads' progress events arrive through it
  platform::TErrorReporter previous_;
  int sounds_ = 0;
  int32_t volume_ = 100;
  bool mute_ = false;
};

}  // namespace pulsetest
