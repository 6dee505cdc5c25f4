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
#include "platform/audio/SdlBackend.h"
#include "sound/SoundOutputs.h"
#include "sound/SoundPlayer.h"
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
  // Whether the server holds every stream of the four outputs corked.
  bool allCorked() const {
    const std::string listing = dir.path() + "/sink-inputs.txt";
    TChild(std::vector<std::string>{"pactl", "list", "sink-inputs"}, listing).Wait();
    std::ifstream in(listing);
    int corked = 0;
    for (std::string line; std::getline(in, line);) corked += line.find("Corked: yes") != std::string::npos;
    return corked == static_cast<int>(std::size(kSinks));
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
