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
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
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
  explicit PulseRecoveryTest(std::vector<TNullSink> sinks = {kMain, kCockpit}) : TPulseOutputsFixture(std::move(sinks)) {}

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
                                 {sgAmbientExterior, exteriorDevice},
                                 {sgAmbientCabin, cabinDevice}}) {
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
  std::string cabinDevice = "Default";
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

// A ramp whose sample values tell where in the file a recorded frame comes from: frame f holds
// f / kRampStep + 1 steps of 16 bits, which reach a sink's monitor as they are (nothing on the
// way resamples or scales them), so that a recording says which parts of a sound were heard.
constexpr int kRate = 48000;
constexpr int kRampStep = 16;

float rampSample(int64_t f) { return static_cast<float>(f / kRampStep + 1) / 32768.0f; }

// The parts of a ramp of some seconds that recordings of a sink's monitor hold, in seconds of
// the file.
class THeardRamp {
 public:
  explicit THeardRamp(double seconds) : heard_(static_cast<size_t>(seconds * kRate) / kRampStep) {}
  // Notes the steps that a stereo recording holds.
  void Add(const std::vector<int16_t>& samples) {
    for (size_t i = 0; i < samples.size(); i += 2)
      if (samples[i] >= 1 && static_cast<size_t>(samples[i]) <= heard_.size())
        heard_[static_cast<size_t>(samples[i]) - 1] = true;
  }
  // The first and the last part heard; -1 when nothing was.
  double First() const {
    const auto first = std::find(heard_.begin(), heard_.end(), true);
    return first == heard_.end() ? -1 : at(first - heard_.begin());
  }
  double Last() const {
    const auto last = std::find(heard_.rbegin(), heard_.rend(), true);
    return last == heard_.rend() ? -1 : at(heard_.rend() - last - 1);
  }
  // What was not heard from the position to the end.
  double MissingFrom(double from) const {
    const auto start = heard_.begin() + std::clamp<ptrdiff_t>(static_cast<ptrdiff_t>(from * kRate / kRampStep), 0,
                                                               static_cast<ptrdiff_t>(heard_.size()));
    return at(std::count(start, heard_.end(), false));
  }

 private:
  static double at(ptrdiff_t step) { return static_cast<double>(step) * kRampStep / kRate; }

  std::vector<bool> heard_;
};

const TNullSink kExterior{"vorn_exterior", "VornExterior"};
const TNullSink kCabin{"vorn_cabin", "VornCabin"};
const std::string kCabinStream = "Sound: ambient cabin";

// A null sink that has just started plays up to two seconds that it rendered ahead before a new
// stream, and the stream reports that latency when it starts: its sounds are played that much
// late and their players end that much later.
constexpr double kAheadAtMost = 2.0;
// Room for a machine that runs the sanitized tests eight at a time.
constexpr double kRoom = 1.0;
// A sound heard whole may miss a few steps where the monitor dropped a fragment.
constexpr double kMissingAtMost = 0.05;

// What a sink's monitor heard of a ramp and when its player ended, in seconds: positions in the
// file, times from the sound's start.
struct TPlayed {
  double answered = -1;  // the server answered again (a restart during the sound)
  double first = -1;     // the first part heard (after the restart)
  double last = -1;
  double missing = -1;   // what was not heard from the first part heard to the end
  double idle = -1;
};

// Sounds on devices that have just opened, measured by position in the sound: after a restart
// of the server and on a named device that appears, every sound is heard, late where its sink
// renders ahead, never cut; a sound playing through a restart loses only the outage; no device
// is taken for stalled.
class PulseHeardTest;

struct THeardCase {
  const char* name;
  std::function<void(PulseHeardTest&)> run;
};

void PrintTo(const THeardCase& c, std::ostream* out) { *out << c.name; }

class PulseHeardTest : public PulseRecoveryTest, public ::testing::WithParamInterface<THeardCase> {
 public:
  PulseHeardTest() : PulseRecoveryTest({kMain, kCockpit, kExterior, kCabin}) {}

  // An alert some seconds after the server answers again from an idle restart, whether or not
  // the outputs are back on their sinks by then; played by paplay instead of the module for a
  // reference. When the server answered is negative: before the alert's start.
  TPlayed AlertAfterARestart(double after, bool paplay = false) {
    openOutputs();
    if (!onTheirSinks(5000)) return {};
    const std::optional<QElapsedTimer> answered = restart();
    if (!answered) return {};
    pulsetest::TMonitorRecorder main(kMain.name + ".monitor");
    waitUntil(*answered, after);
    const double since = answered->elapsed() / 1000.0;
    const double seconds = 1.5;
    TPlayed played = paplay ? paplayRamp(seconds) : playRamp(seconds, sgMainSKR);
    played.answered = -since;
    wait(0.5);  // the monitor brings what the sink played in fragments of a tenth of a second
    return heard(played, seconds, main);
  }
  void ExpectAlertHeardWholeAfterARestart(double after) {
    const TPlayed played = AlertAfterARestart(after);
    const double seconds = 1.5;
    EXPECT_EQ(played.first, 0) << "its start was not heard";
    EXPECT_LT(played.missing, kMissingAtMost);
    EXPECT_GT(played.idle, 0) << "the player stayed busy";
    EXPECT_LT(played.idle, seconds + 1 + kAheadAtMost + kRoom);
    EXPECT_FALSE(reportedStall()) << reports.back();
    EXPECT_TRUE(saidOnce());
  }

  // A sound of seconds, the server killed a second into it and started again once the loss has
  // been seen.
  TPlayed RestartDuringASound(double seconds) {
    openOutputs();
    if (!onTheirSinks(5000)) return {};
    wait(kAheadAtMost);  // the sinks have played what they rendered ahead at their start
    QElapsedTimer sound;
    sound.start();
    play(static_cast<int64_t>(seconds * kRate), rampSample);
    wait(1.0);
    const std::optional<QElapsedTimer> back = restart();
    if (!back) return {};
    const double answered = (sound.elapsed() - back->elapsed()) / 1000.0;
    pulsetest::TMonitorRecorder main(kMain.name + ".monitor");
    TPlayed played;
    if (playersEndWithin(static_cast<int>((seconds + 1 + kAheadAtMost + kRoom) * 1000)))
      played.idle = sound.elapsed() / 1000.0;
    wait(0.5);
    played.answered = answered;
    return heard(played, seconds, main);
  }
  void ExpectOnlyTheOutageLost() {
    const double seconds = 6.0;
    const TPlayed played = RestartDuringASound(seconds);
    ASSERT_GE(played.first, 0) << "never heard again";
    // It goes on where it is when its device opens again: at most a new connection (50 ms) and
    // a device check after the server answers.
    EXPECT_LT(played.first - played.answered, 0.05 + 0.25 + kRoom);
    EXPECT_LT(played.missing, kMissingAtMost) << "not heard to its end";
    EXPECT_GT(played.idle, 0) << "the player stayed busy";
    EXPECT_LT(played.idle, seconds + 1 + kAheadAtMost + kRoom);
    EXPECT_FALSE(reportedStall()) << reports.back();
    EXPECT_TRUE(saidOnce());
  }

  // Loops on the four outputs, each on a sink of its own, some seconds after they are back
  // from an idle restart.
  void ExpectLoopsHeardAfterARestart(double after) {
    exteriorDevice = kExterior.description;
    cabinDevice = kCabin.description;
    openOutputs();
    ASSERT_TRUE(allOnTheirSinks(5000));
    const std::optional<QElapsedTimer> answered = restart();
    ASSERT_TRUE(answered);
    ASSERT_TRUE(allOnTheirSinks(kBackWithinMs));
    const std::pair<TSoundGroup, TNullSink> loops[] = {
        {sgMainSKR, kMain}, {sgAmbientCKPT, kCockpit}, {sgAmbientExterior, kExterior}, {sgAmbientCabin, kCabin}};
    std::vector<std::unique_ptr<pulsetest::TMonitorRecorder>> monitors;
    for (const auto& [group, sink] : loops)
      monitors.push_back(std::make_unique<pulsetest::TMonitorRecorder>(sink.name + ".monitor"));
    waitUntil(*answered, after);
    const double seconds = 1.0;
    for (const auto& [group, sink] : loops) play(static_cast<int64_t>(seconds * kRate), rampSample, group, true);
    // Their first pass, late by what the sinks rendered ahead.
    wait(seconds + kAheadAtMost + kRoom);
    for (size_t i = 0; i < monitors.size(); ++i) {
      SCOPED_TRACE(loops[i].second.name);
      THeardRamp heard(seconds);
      heard.Add(monitors[i]->Samples());
      EXPECT_LT(heard.MissingFrom(0), kMissingAtMost);
    }
    EXPECT_FALSE(reportedStall()) << reports.back();
    EXPECT_TRUE(saidOnce());
  }

  // A sound on the exterior output, which stands in on the default for its absent named device,
  // and the device appears a second into it.
  void ExpectANamedDeviceTakesOverASound() {
    exteriorDevice = kHeadset.description;
    openOutputs();
    ASSERT_TRUE(standsIn(5000));
    wait(kAheadAtMost);  // the default plays what it rendered ahead at its start
    pulsetest::TMonitorRecorder main(kMain.name + ".monitor");
    const double seconds = 4.0;
    play(static_cast<int64_t>(seconds * kRate), rampSample, sgAmbientExterior);
    wait(1.0);
    server.LoadSink(kHeadset);
    pulsetest::TMonitorRecorder headset(kHeadset.name + ".monitor");
    EXPECT_TRUE(playersEndWithin(static_cast<int>((seconds + 1 + kAheadAtMost + kRoom) * 1000)))
        << "the player stayed busy";
    wait(0.5);
    THeardRamp onMain(seconds), onHeadset(seconds);
    onMain.Add(main.Samples());
    onHeadset.Add(headset.Samples());
    ASSERT_GE(onHeadset.First(), 0) << "not heard on the device";
    EXPECT_LT(onHeadset.First() - std::max(onMain.Last(), 0.0), 0.6) << "lost at the move";
    EXPECT_LT(onHeadset.MissingFrom(onHeadset.First()), kMissingAtMost) << "not heard to its end";
    EXPECT_TRUE(reports.empty()) << reports.front();
  }

 private:
  static void wait(double seconds) {
    runUntil([] { return false; }, static_cast<int>(seconds * 1000));
  }
  static void waitUntil(const QElapsedTimer& since, double seconds) {
    runUntil([&] { return since.elapsed() >= seconds * 1000; }, static_cast<int>(seconds * 1000) + 1000);
  }
  // Kills the server and starts it again once the outputs have seen the loss; since it answers.
  std::optional<QElapsedTimer> restart() {
    server.Stop(SIGKILL);
    if (!runUntil([&] { return !reports.empty(); }, 3000) || !server.Start()) return std::nullopt;
    return server.Answered();
  }
  bool allOnTheirSinks(int milliseconds) {
    return runUntil(
        [&] {
          return server.SinkOf(kMainStream) == kMain.name && server.SinkOf(kCockpitStream) == kCockpit.name &&
                 server.SinkOf(kExteriorStream) == kExterior.name && server.SinkOf(kCabinStream) == kCabin.name;
        },
        milliseconds);
  }
  // Plays a ramp on the group's output until its player is idle (not beyond its length, a
  // second, what a fresh sink renders ahead and some room).
  TPlayed playRamp(double seconds, TSoundGroup group) {
    QElapsedTimer sound;
    sound.start();
    play(static_cast<int64_t>(seconds * kRate), rampSample, group);
    TPlayed played;
    if (playersEndWithin(static_cast<int>((seconds + 1 + kAheadAtMost + kRoom) * 1000)))
      played.idle = sound.elapsed() / 1000.0;
    return played;
  }
  // The same through paplay on the main sink, until paplay has ended.
  TPlayed paplayRamp(double seconds) {
    QElapsedTimer sound;
    sound.start();
    pulsetest::TChild paplay({"paplay", "-d", kMain.name, writeSound(static_cast<int64_t>(seconds * kRate), rampSample)});
    TPlayed played;
    if (runUntil([&] { return !paplay.Running(); }, static_cast<int>((seconds + 1 + kAheadAtMost + kRoom) * 1000))) {
      played.idle = sound.elapsed() / 1000.0;
      paplay.Wait();  // already reaped: only forgets its pid
    }
    return played;
  }
  static TPlayed heard(TPlayed played, double seconds, const pulsetest::TMonitorRecorder& monitor) {
    THeardRamp ramp(seconds);
    ramp.Add(monitor.Samples());
    played.first = ramp.First();
    played.last = ramp.Last();
    played.missing = played.first < 0 ? seconds : ramp.MissingFrom(played.first);
    return played;
  }
};

TEST_P(PulseHeardTest, EverySoundOnADeviceThatHasJustOpenedIsHeard) { GetParam().run(*this); }

const THeardCase kHeardCases[] = {
    {"AnAlertATenthOfASecondAfterARestart", [](PulseHeardTest& t) { t.ExpectAlertHeardWholeAfterARestart(0.1); }},
    {"AnAlertEightTenthsOfASecondAfterARestart", [](PulseHeardTest& t) { t.ExpectAlertHeardWholeAfterARestart(0.8); }},
    {"ARestartDuringASound", [](PulseHeardTest& t) { t.ExpectOnlyTheOutageLost(); }},
    {"LoopsOnTheFourOutputsHalfASecondAfterARestart", [](PulseHeardTest& t) { t.ExpectLoopsHeardAfterARestart(0.5); }},
    {"ANamedDeviceThatAppearsDuringASound", [](PulseHeardTest& t) { t.ExpectANamedDeviceTakesOverASound(); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, PulseHeardTest, ::testing::ValuesIn(kHeardCases),
                         [](const ::testing::TestParamInfo<THeardCase>& info) { return std::string(info.param.name); });

// Not a test: the figures of an alert after a restart (SOUND_MEASURE_ALERT: its seconds after
// the server answers; played by paplay when SOUND_MEASURE_PAPLAY is set) or of a restart during
// a 6 s sound (SOUND_MEASURE_RESTART), by position in the sound; tools/bench-restart runs it five
// times.
TEST_F(PulseHeardTest, MeasureARestart) {
  const char* alert = std::getenv("SOUND_MEASURE_ALERT");
  if (alert == nullptr && std::getenv("SOUND_MEASURE_RESTART") == nullptr) GTEST_SKIP() << "a measurement, not a test";
  const TPlayed played = alert != nullptr ? AlertAfterARestart(std::atof(alert), std::getenv("SOUND_MEASURE_PAPLAY") != nullptr)
                                          : RestartDuringASound(6.0);
  std::printf("restart-cost answered %.3f first %.3f last %.3f missing %.3f idle %.3f stall-reported %d\n",
              played.answered, played.first, played.last, played.missing, played.idle, reportedStall() ? 1 : 0);
}

}  // namespace
