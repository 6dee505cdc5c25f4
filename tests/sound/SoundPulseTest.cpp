// End to end on a real sound server: a private PulseAudio server with four null sinks, the
// main window's four outputs pointed at them by name, a tone played on each through a sound
// player, and every sink's monitor recorded: each tone must be on its own sink only. Run once
// through the server's own client library and once through SDL2's PulseAudio driver, each in a
// process of its own; the only tests that run in real time (a few seconds each). They skip only
// where PulseAudio cannot start.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cmath>
#include <complex>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/ErrorReporter.h"
#include "platform/audio/PulseBackend.h"
#include "platform/audio/SdlBackend.h"
#include "sound/SoundOutputs.h"
#include "sound/SoundPlayer.h"
#include "support/MonitorRecorder.h"
#include "support/PulseServer.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

// SDL's PulseAudio driver leaves some of libpulse's allocations behind when it shuts down.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse\n"; }

namespace {

constexpr int kRate = 48000;

struct TSink {
  TSoundGroup group;
  const char* description;  // the device name that SDL lists
  double tone;
};

constexpr TSink kSinks[] = {
    {sgMainSKR, "VornTestMain", 500.0},
    {sgAmbientCKPT, "VornTestCockpit", 800.0},
    {sgAmbientExterior, "VornTestExterior", 1250.0},
    {sgAmbientCabin, "VornTestCabin", 2000.0},
};

std::string sinkName(size_t index) { return "vorn_test_" + std::to_string(index); }

std::vector<pulsetest::TNullSink> nullSinks() {
  std::vector<pulsetest::TNullSink> sinks;
  for (size_t i = 0; i < std::size(kSinks); ++i) sinks.push_back({sinkName(i), kSinks[i].description});
  return sinks;
}

using pulsetest::readRaw;
using pulsetest::runUntil;
using pulsetest::TChild;

// The largest amplitude of the frequency in any tenth of a second of samples (Hann-windowed, so
// that a neighbouring tone does not leak into it).
double amplitudeAt(const std::vector<float>& samples, double frequency) {
  constexpr size_t kWindow = kRate / 10;
  double largest = 0;
  for (size_t from = 0; from + kWindow <= samples.size(); from += kWindow / 2) {
    std::complex<double> sum;
    for (size_t n = 0; n < kWindow; ++n) {
      const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(n) / kWindow);
      sum += hann * samples[from + n] * std::polar(1.0, -2 * M_PI * frequency * static_cast<double>(n) / kRate);
    }
    largest = std::max(largest, 4 * std::abs(sum) / kWindow);
  }
  return largest;
}

// 0.6 s of the tone at 44.1 kHz, faded in and out over 20 ms so that its edges do not click
// across the spectrum.
void writeTone(const std::string& path, double frequency) {
  constexpr int kFileRate = 44100;
  constexpr int64_t kFrames = kFileRate * 6 / 10;
  constexpr int64_t kFade = kFileRate / 50;
  wavwriter::WriteWav(path, kFileRate, kFrames, 1, [&](int64_t f, int) {
    const double edge = std::min<double>(1.0, static_cast<double>(std::min(f, kFrames - 1 - f)) / kFade);
    return static_cast<float>(0.4 * edge * std::sin(2 * M_PI * frequency * static_cast<double>(f) / kFileRate));
  });
}

class SoundPulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = platform::SetErrorReporter([this](const std::string& text) { reports.push_back(text); });
    if (!server_.Start())
      GTEST_SKIP() << "PulseAudio cannot start here (see " << server_.Log() << "); "
                   << "the end-to-end test of the sound outputs did not run";
  }

  void TearDown() override {
    server_.Stop();
    platform::SetErrorReporter(previous_);
  }

  void stopServer() { server_.Stop(); }
  void playOnEveryOutput();
  void playRampsFromIdle(bool afterSuspension);
  // Whether the server holds every stream of the four outputs corked.
  bool allCorked() const { return pactlLines({"list", "sink-inputs"}, "Corked: yes") == std::size(kSinks); }
  // Whether the server has suspended every sink.
  bool allSuspended() const { return pactlLines({"list", "short", "sinks"}, "SUSPENDED") == std::size(kSinks); }
  // The lines of what pactl lists that hold the text.
  size_t pactlLines(std::vector<std::string> args, const std::string& text) const {
    const std::string listing = dir.path() + "/listing.txt";
    args.insert(args.begin(), "pactl");
    TChild(args, listing).Wait();
    std::ifstream in(listing);
    size_t found = 0;
    for (std::string line; std::getline(in, line);) found += line.find(text) != std::string::npos;
    return found;
  }
  std::string recording(size_t sink) const { return dir.path() + "/" + sinkName(sink) + ".raw"; }

  TempDir dir;
  std::vector<std::string> reports;

 private:
  pulsetest::TPulseServer server_{dir.path(), nullSinks()};
  platform::TErrorReporter previous_;
};

TEST_F(SoundPulseTest, EachOutputPlaysOnItsOwnDeviceOnlyThroughTheServersLibrary) {
  ASSERT_NE(&platform::audio::Backend(), &platform::audio::SdlBackend()) << "the server did not answer";
  playOnEveryOutput();
}

TEST_F(SoundPulseTest, EachOutputPlaysOnItsOwnDeviceOnlyThroughSdl) {
  platform::audio::SelectBackend(&platform::audio::SdlBackend());
  playOnEveryOutput();
  platform::audio::SelectBackend(nullptr);
}

void SoundPulseTest::playOnEveryOutput() {
  int argc = 1;
  char name[] = "sound_pulse_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);  // the audio threads' progress events arrive through it
  std::vector<std::unique_ptr<TChild>> recorders;
  for (size_t i = 0; i < std::size(kSinks); ++i)
    recorders.push_back(std::make_unique<TChild>(
        std::vector<std::string>{"parec", "-d", sinkName(i) + ".monitor", "--raw", "--format=float32le",
                                 "--rate=48000", "--channels=1", "--latency-msec=20"},
        recording(i)));
  TSoundOutputs outputs;
  SoundOutputs = &outputs;

  std::vector<std::string> devices;
  outputs.ALAudioOutMAINSPKR.Device.GetDeviceList(devices);
  for (const TSink& sink : kSinks) ASSERT_NE(std::find(devices.begin(), devices.end(), sink.description), devices.end());
  for (const TSink& sink : kSinks) outputs.OutputOf(sink.group)->SetEnabled(false);
  for (const TSink& sink : kSinks) outputs.OutputOf(sink.group)->Device.SetDeviceName(sink.description);
  for (const TSink& sink : kSinks) outputs.OutputOf(sink.group)->SetEnabled(true);

  // Recording has begun once every monitor delivers (silence at first). The recorders started
  // first, as the server takes its time to let them go.
  ASSERT_TRUE(runUntil(
      [&] {
        for (size_t i = 0; i < std::size(kSinks); ++i)
          if (std::ifstream(recording(i), std::ios::ate).tellg() <= 0) return false;
        return true;
      },
      5000));


  std::vector<uint32_t> finished;
  std::vector<std::unique_ptr<TSoundPlayer>> players;
  int32_t volume = 100;
  bool mute = false;
  for (const TSink& sink : kSinks) {
    const std::string tone = dir.path() + "/" + sink.description + ".wav";
    writeTone(tone, sink.tone);
    players.push_back(std::make_unique<TSoundPlayer>([&](uint32_t id) { finished.push_back(id); }, sink.group));
    players.back()->play(TplaySound{tone, true, sink.group, &volume, &mute}, false);
  }
  EXPECT_TRUE(runUntil([&] { return finished.size() == players.size(); }, 5000)) << "not every sound ended";
  runUntil([] { return false; }, 300);  // the last frames reach the monitors
  if (&platform::audio::Backend() != &platform::audio::SdlBackend()) {
    EXPECT_TRUE(runUntil([&] { return allCorked(); }, 3000)) << "an output with nothing to play kept streaming";
  }
  for (auto& recorder : recorders) recorder->Stop(SIGINT);
  players.clear();
  SoundOutputs = nullptr;
  EXPECT_TRUE(reports.empty()) << reports.front();
  // Without a server the outputs close at once; with the null sinks each close waits.
  stopServer();

  for (size_t i = 0; i < std::size(kSinks); ++i) {
    SCOPED_TRACE(kSinks[i].description);
    const std::vector<float> recorded = readRaw(recording(i));
    const double own = amplitudeAt(recorded, kSinks[i].tone);
    // The server's underruns on a loaded machine cut gaps into a tone and click across the
    // spectrum; a tone on the wrong sink would still come at many times these margins.
    EXPECT_GT(own, 0.1);
    for (const TSink& other : kSinks) {
      if (other.tone != kSinks[i].tone) {
        EXPECT_LT(amplitudeAt(recorded, other.tone), 0.05) << other.tone;
      }
    }
  }
}

}  // namespace

namespace {

// A quarter second at the sinks' own rate and sample format, so that nothing resamples or rounds
// it on the way: frame f holds f + 1 steps of 16 bits, a value that no other frame has.
constexpr int kRampFrames = kRate / 4;
// The start that must be whole: the first 5 ms, which every output holds before its stream
// starts, so that a stall of a loaded machine later in the sound does not count here.
constexpr int kStartFrames = kRate / 200;
constexpr int kRounds = 3;

std::string writeRamp(const std::string& path) {
  return wavwriter::WriteWav(path, kRate, kRampFrames, 1,
                             [](int64_t f, int) { return static_cast<float>(f + 1) / 32768.0f; });
}

// What went wrong with the start of the first sound in a stereo recording: "" when it is the
// ramp's first kStartFrames frames, unchanged on both channels.
std::string rampStartFault(const std::vector<int16_t>& samples) {
  size_t first = 0;
  while (first < samples.size() && samples[first] == 0) ++first;
  first -= first % 2;
  if (first == samples.size()) return "nothing was heard";
  for (size_t f = 0; f < static_cast<size_t>(kStartFrames); ++f)
    for (size_t at = first + 2 * f; at < first + 2 * f + 2; ++at) {
      if (at >= samples.size()) return "the recording ends at frame " + std::to_string(f);
      const int expected = static_cast<int>(f) + 1;
      if (samples[at] == expected) continue;
      if (f == 0) return "the first " + std::to_string(samples[at] - 1) + " frames are missing";
      return "frame " + std::to_string(f) + " is " + std::to_string(samples[at]) + ", not " + std::to_string(expected);
    }
  return "";
}

// Each round waits until every output has gone idle (and, when asked, every sink has been
// suspended), then plays the ramp on every output at once and records every monitor.
void SoundPulseTest::playRampsFromIdle(bool afterSuspension) {
  int argc = 1;
  char name[] = "sound_pulse_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  TSoundOutputs outputs;
  SoundOutputs = &outputs;
  for (const TSink& sink : kSinks) outputs.OutputOf(sink.group)->SetEnabled(false);
  for (const TSink& sink : kSinks) outputs.OutputOf(sink.group)->Device.SetDeviceName(sink.description);
  for (const TSink& sink : kSinks) outputs.OutputOf(sink.group)->SetEnabled(true);
  const std::string ramp = writeRamp(dir.path() + "/ramp.wav");
  int32_t volume = 100;
  bool mute = false;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(runUntil([&] { return allCorked(); }, 5000)) << "an output did not go idle";
    // A new recorder resumes its sink, which suspends again after a second.
    std::vector<std::unique_ptr<pulsetest::TMonitorRecorder>> recorders;
    for (size_t i = 0; i < std::size(kSinks); ++i) {
      recorders.push_back(std::make_unique<pulsetest::TMonitorRecorder>(sinkName(i) + ".monitor"));
      ASSERT_TRUE(recorders.back()->Recording());
    }
    if (afterSuspension) {
      ASSERT_TRUE(runUntil([&] { return allSuspended(); }, 5000)) << "a sink was not suspended";
    } else {
      // A running sink's monitor delivers silence before the sound.
      ASSERT_TRUE(runUntil(
          [&] {
            for (auto& recorder : recorders)
              if (recorder->Samples().empty()) return false;
            return true;
          },
          5000));
    }
    std::vector<uint32_t> finished;
    std::vector<std::unique_ptr<TSoundPlayer>> players;
    for (const TSink& sink : kSinks) {
      players.push_back(std::make_unique<TSoundPlayer>([&](uint32_t id) { finished.push_back(id); }, sink.group));
      players.back()->play(TplaySound{ramp, true, sink.group, &volume, &mute}, false);
    }
    EXPECT_TRUE(runUntil([&] { return finished.size() == players.size(); }, 5000)) << "not every sound ended";
    // The start reaches the monitors a little later, later still in a sanitized build.
    runUntil(
        [&] {
          for (auto& recorder : recorders) {
            const std::string fault = rampStartFault(recorder->Samples());
            if (fault == "nothing was heard" || fault.rfind("the recording ends", 0) == 0) return false;
          }
          return true;
        },
        5000);
    for (size_t i = 0; i < std::size(kSinks); ++i) EXPECT_EQ(rampStartFault(recorders[i]->Samples()), "") << kSinks[i].description;
  }
  SoundOutputs = nullptr;
  EXPECT_TRUE(reports.empty()) << reports.front();
  stopServer();
}

TEST_F(SoundPulseTest, EverySoundFromIdleStartsWhole) { playRampsFromIdle(false); }

TEST_F(SoundPulseTest, EverySoundAfterTheSinksWereSuspendedStartsWhole) {
  TChild(std::vector<std::string>{"pactl", "load-module", "module-suspend-on-idle", "timeout=1"}).Wait();
  playRampsFromIdle(true);
}

// As pipewire-pulse does: a server that reports no latency for its devices. The lead must still
// cover what PulseAudio's devices render ahead.
TEST_F(SoundPulseTest, EverySoundFromIdleStartsWholeWhereTheServerReportsNoDeviceLatency) {
  platform::audio::SetSinkLatencyUnreportedForTest(true);
  playRampsFromIdle(false);
  platform::audio::SetSinkLatencyUnreportedForTest(false);
}

}  // namespace
