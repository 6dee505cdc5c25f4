// End to end on a private PulseAudio server: the outputs find their devices again after the
// server was killed and started again, after a sink went away and came back, and when a named
// sink appears after the start; an output standing in on the default for an absent device takes
// the default again when the server answers again; a restart during a sound costs only the
// outage; a stopped server (SIGSTOP) holds neither the start nor the players. Real time: every wait is a generous deadline on a condition, and the deadlines that
// the module promises are measured and compared with some room for a loaded machine. They skip
// only where PulseAudio cannot start.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioOut.h"
#include "platform/audio/SdlBackend.h"
#include "sound/SoundOutputs.h"
#include "support/MonitorRecorder.h"
#include "support/PulseOutputsFixture.h"
#include "support/PulseServer.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse\n"; }

namespace {

using pulsetest::runUntil;
using pulsetest::TNullSink;

const TNullSink kMain{"vorn_main", "VornMain"};
const TNullSink kCockpit{"vorn_cockpit", "VornCockpit"};
const std::string kMainStream = "Sound: main speakers";
const std::string kCockpitStream = "Sound: ambient cockpit";
// A device that the exterior output names in some tests, absent until a test adds its sink.
const TNullSink kHeadset{"vorn_headset", "VornHeadset"};
const std::string kExteriorStream = "Sound: ambient exterior";

// What the module promises (a device back within 2 s of its return; a stopped server costing
// about a second once), with room for a machine that runs the sanitized tests eight at a time.
constexpr int kBackWithinMs = 2000 + 2000;
constexpr int kHeldAtMostMs = 1000 + 500;

class PulseRecoveryTest : public pulsetest::TPulseOutputsFixture {
 protected:
  PulseRecoveryTest() : TPulseOutputsFixture({kMain, kCockpit}) {}

  // The four outputs, the main speakers and the cockpit on their sinks by name; how long the
  // main thread took.
  // The opening deferred as at the module's start, so that each output opens once.
  qint64 openOutputs() {
    QElapsedTimer timer;
    timer.start();
    platform::audio::TDeferredOpening deferred;
    outputs = std::make_unique<TSoundOutputs>();
    SoundOutputs = outputs.get();
    for (auto [group, device] : {std::pair{sgMainSKR, kMain.description},
                                 {sgAmbientCKPT, kCockpit.description},
                                 {sgAmbientExterior, exteriorDevice}}) {
      outputs->OutputOf(group)->SetEnabled(false);
      outputs->OutputOf(group)->Device.SetDeviceName(device);
      outputs->OutputOf(group)->SetEnabled(true);
    }
    return timer.elapsed();
  }
  bool onTheirSinks(int milliseconds) {
    return runUntil(
        [&] { return server.SinkOf(kMainStream) == kMain.name && server.SinkOf(kCockpitStream) == kCockpit.name; },
        milliseconds);
  }
  // Each output said once why it plays silently: the retries said nothing.
  ::testing::AssertionResult saidOnce() const {
    std::map<std::string, int> said;
    std::string all;
    for (const std::string& report : reports) {
      ++said[report];
      all += report + "\n";
    }
    for (const auto& [report, count] : said)
      if (count > 1) return ::testing::AssertionFailure() << all;
    return ::testing::AssertionSuccess();
  }

  // What a restart of the server during a sound of seconds costs, in seconds: from the server
  // answering again until the sound is heard again on the main sink, and from the sound's start
  // until it is last heard there and until its player is idle.
  struct TRestartCost {
    double heardAgain = -1;
    double lastHeard = -1;
    double idle = -1;
  };
  TRestartCost restartDuringASound(double seconds) {
    TRestartCost cost;
    // A null sink renders its first two seconds ahead, before any stream asks it for less.
    runUntil([] { return false; }, 2000);
    QElapsedTimer sound;
    sound.start();
    playTone(seconds);
    runUntil([] { return false; }, 1000);
    server.Stop(SIGKILL);
    if (!runUntil([&] { return !reports.empty(); }, 3000) || !server.Start()) return cost;
    const qint64 answered = sound.elapsed();
    // The monitor brings what the sink played in fragments of a tenth of a second: a sample is
    // taken as heard when it arrives.
    pulsetest::TMonitorRecorder monitor(kMain.name + ".monitor");
    size_t seen = 0;
    qint64 first = -1, last = -1;
    const auto listen = [&] {
      const std::vector<int16_t> samples = monitor.Samples();
      const bool loud = std::any_of(samples.begin() + static_cast<ptrdiff_t>(seen), samples.end(),
                                    [](int16_t sample) { return std::abs(sample) > 1000; });
      seen = samples.size();
      if (!loud) return;
      last = sound.elapsed();
      if (first < 0) first = last;
    };
    const bool ended = runUntil(
        [&] {
          listen();
          return finished == static_cast<int>(players.size());
        },
        static_cast<int>(seconds * 1000) + 5000);
    if (ended) cost.idle = sound.elapsed() / 1000.0;
    runUntil(
        [&] {
          listen();
          return false;
        },
        500);
    if (first >= 0) {
      cost.heardAgain = (first - answered) / 1000.0;
      cost.lastHeard = last / 1000.0;
    }
    return cost;
  }
  bool standsIn(int milliseconds) {
    return runUntil([&] { return server.SinkOf(kExteriorStream) == kMain.name; }, milliseconds);
  }
  // The exterior output, whose named device is absent, plays on the default again once the
  // server answers, and moves to its device when that appears.
  void expectStandInBackAndMoving() {
    QElapsedTimer back;
    back.start();
    EXPECT_TRUE(standsIn(kBackWithinMs)) << "not back after " << back.elapsed() << " ms";
    server.LoadSink(kHeadset);
    EXPECT_TRUE(runUntil([&] { return server.SinkOf(kExteriorStream) == kHeadset.name; }, kBackWithinMs));
    EXPECT_TRUE(saidOnce());
  }
  bool reportedStall() const {
    return std::any_of(reports.begin(), reports.end(),
                       [](const std::string& report) { return report.find("takes no samples") != std::string::npos; });
  }

  std::string exteriorDevice = "Default";
};

TEST_F(PulseRecoveryTest, OutputsComeBackAfterTheServerWasKilledAndStartedAgain) {
  openOutputs();
  ASSERT_NE(&platform::audio::Backend(), &platform::audio::SdlBackend());
  ASSERT_TRUE(onTheirSinks(5000));
  for (const bool playing : {false, true}) {
    SCOPED_TRACE(playing ? "while a sound plays" : "idle");
    if (playing) playTone(2.0);
    server.Stop(SIGKILL);
    ASSERT_TRUE(runUntil([&] { return !reports.empty(); }, 3000)) << "the loss was not seen";
    ASSERT_TRUE(server.Start());
    QElapsedTimer back;
    back.start();
    EXPECT_TRUE(onTheirSinks(kBackWithinMs)) << "not back after " << back.elapsed() << " ms";
    EXPECT_TRUE(playersEndWithin(5000)) << "a player stayed busy";
    EXPECT_TRUE(saidOnce());
    reports.clear();
  }
}

TEST_F(PulseRecoveryTest, AnOutputComesBackWhenItsSinkIsUnloadedAndLoadedAgain) {
  openOutputs();
  ASSERT_TRUE(onTheirSinks(5000));
  server.UnloadSink(kCockpit.name);
  ASSERT_TRUE(runUntil([&] { return reports.size() == 1; }, 3000));
  EXPECT_NE(reports[0].find("ambient cockpit"), std::string::npos);
  // Its own sink only: not another one meanwhile.
  runUntil([] { return false; }, 2500);
  EXPECT_EQ(server.SinkOf(kCockpitStream), "");
  server.LoadSink(kCockpit);
  EXPECT_TRUE(onTheirSinks(kBackWithinMs));
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(PulseRecoveryTest, ANamedSinkThatAppearsAfterTheStartTakesItsOutput) {
  server.UnloadSink(kCockpit.name);
  openOutputs();
  ASSERT_TRUE(runUntil([&] { return server.SinkOf(kCockpitStream) == kMain.name; }, 5000))
      << "the cockpit plays on the default meanwhile";
  server.LoadSink(kCockpit);
  EXPECT_TRUE(onTheirSinks(kBackWithinMs));
  EXPECT_EQ(outputs->ALAudioOutAmbientCKPT.Device.DeviceName(), kCockpit.description);
  EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(PulseRecoveryTest, AServerStoppedAtTheStartHoldsNeitherTheOutputsNorThePlayers) {
  server.Process()->Signal(SIGSTOP);
  EXPECT_LT(openOutputs(), kHeldAtMostMs) << "the outputs' opening waited on the stopped server";
  playTone(1.0);
  QElapsedTimer timer;
  timer.start();
  EXPECT_TRUE(playersEndWithin(1000 + kHeldAtMostMs)) << "the player stayed busy";
  EXPECT_LT(longestAway, kHeldAtMostMs);
  EXPECT_TRUE(saidOnce());

  server.Process()->Signal(SIGCONT);
  EXPECT_TRUE(onTheirSinks(kBackWithinMs));
}

TEST_F(PulseRecoveryTest, AServerStoppedDuringASoundLetsItEndOnTimeAndTakesTheOutputBack) {
  openOutputs();
  ASSERT_TRUE(onTheirSinks(5000));
  playTone(1.5);
  runUntil([] { return false; }, 300);
  server.Process()->Signal(SIGSTOP);
  // The stall is seen within three quarters of a second, and the sound goes on from there.
  EXPECT_TRUE(playersEndWithin(1500 + 750 + kHeldAtMostMs)) << "the player stayed busy";
  EXPECT_LT(longestAway, kHeldAtMostMs);
  ASSERT_EQ(reports.size(), 1u) << ::testing::PrintToString(reports);
  EXPECT_NE(reports[0].find("takes no samples"), std::string::npos);

  // The device takes the output back as soon as it asks again: the next sound reaches the sink.
  server.Process()->Signal(SIGCONT);
  const std::string recording = dir.path() + "/main.raw";
  auto recorder = std::make_unique<pulsetest::TChild>(
      std::vector<std::string>{"parec", "-d", kMain.name + ".monitor", "--raw", "--format=float32le", "--rate=48000",
                               "--channels=1", "--latency-msec=20"},
      recording);
  ASSERT_TRUE(runUntil([&] { return std::ifstream(recording, std::ios::ate).tellg() > 0; }, 5000));
  playTone(1.5);
  EXPECT_TRUE(playersEndWithin(1500 + kHeldAtMostMs));
  runUntil([] { return false; }, 300);  // the last frames reach the monitor
  recorder->Stop(SIGINT);
  float peak = 0;
  for (float sample : pulsetest::readRaw(recording)) peak = std::max(peak, std::fabs(sample));
  EXPECT_GT(peak, 0.1f) << "the device does not play the output again";
}

// An output whose named device is absent plays on the default (the first sink) meanwhile, also
// after the server was restarted or answered late, and moves to its device when that appears.
TEST_F(PulseRecoveryTest, AStandInOnTheDefaultComesBackAfterARestart) {
  exteriorDevice = kHeadset.description;
  openOutputs();
  ASSERT_TRUE(standsIn(5000));
  server.Stop(SIGKILL);
  ASSERT_TRUE(runUntil([&] { return !reports.empty(); }, 3000)) << "the loss was not seen";
  ASSERT_TRUE(server.Start());
  expectStandInBackAndMoving();
}

TEST_F(PulseRecoveryTest, AStandInOnTheDefaultComesBackWhenAServerStoppedAtTheStartAnswers) {
  server.Process()->Signal(SIGSTOP);
  exteriorDevice = kHeadset.description;
  openOutputs();
  ASSERT_TRUE(runUntil([&] { return !reports.empty(); }, 3000)) << "the silence was not said";
  server.Process()->Signal(SIGCONT);
  expectStandInBackAndMoving();
}

// The sound is heard again soon after the server answers and to its end, its player idle on
// time, the new stream not taken for stalled while its sink starts or drains what it rendered
// ahead.
TEST_F(PulseRecoveryTest, ARestartDuringASoundCostsOnlyTheOutage) {
  openOutputs();
  ASSERT_TRUE(onTheirSinks(5000));
  // Long enough to outlast the null sink's two seconds after the restart on a loaded machine.
  const double seconds = 6.0;
  const TRestartCost cost = restartDuringASound(seconds);
  ASSERT_GE(cost.heardAgain, 0) << "never heard again";
  // A null sink that starts plays two seconds that it rendered ahead before any stream; then
  // within a second, with a second of room.
  EXPECT_LT(cost.heardAgain, 2.0 + 1.0 + 1.0);
  EXPECT_GT(cost.lastHeard, seconds - 0.3) << "its end was not heard";
  EXPECT_GT(cost.idle, 0) << "the player stayed busy";
  // Idle within 0.4 s of its length (tools/bench-restart measures it), with room for a machine
  // that runs the sanitized tests eight at a time.
  EXPECT_LT(cost.idle, seconds + 0.4 + 1.0);
  EXPECT_FALSE(reportedStall()) << reports.back();
}

// Not a test: the figures of a restart during a 6 s sound, printed when SOUND_MEASURE_RESTART is
// set (tools/bench-restart runs it five times).
TEST_F(PulseRecoveryTest, MeasureARestartDuringASound) {
  if (std::getenv("SOUND_MEASURE_RESTART") == nullptr) GTEST_SKIP() << "a measurement, not a test";
  openOutputs();
  ASSERT_TRUE(onTheirSinks(5000));
  const TRestartCost cost = restartDuringASound(6.0);
  std::printf("restart-cost heard-again %.3f last-heard %.3f idle %.3f stall-reported %d\n", cost.heardAgain,
              cost.lastHeard, cost.idle, reportedStall() ? 1 : 0);
}

}  // namespace
