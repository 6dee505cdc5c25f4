// End to end on a private PulseAudio server: the main speakers' stream that the server moves
// (a user's move, a new default, its sink unloaded) plays on its new sink at once, also when it
// woke on a suspended sink, and to its last frame on a sink of another latency; a connection
// whose context the client library could not make is tried again; an opening that gave up on a
// stopped server leaves no stream behind once the server answers. Real time: every wait is a
// generous deadline on a condition. They skip only where PulseAudio cannot start.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pulse/context.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/audio/AudioOut.h"
#include "support/MonitorRecorder.h"
#include "support/PulseOutputsFixture.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse\n"; }

// The client library's context creation, failing while failingContexts is above 0 (as it does
// when it runs out of memory); the library's own otherwise.
std::atomic<int> failingContexts{0};

extern "C" pa_context* pa_context_new(pa_mainloop_api* api, const char* name) {
  using TNew = pa_context* (*)(pa_mainloop_api*, const char*);
  static const auto library = reinterpret_cast<TNew>(dlsym(RTLD_NEXT, "pa_context_new"));
  for (int failing = failingContexts.load(); failing > 0;)
    if (failingContexts.compare_exchange_weak(failing, failing - 1)) return nullptr;
  return library(api, name);
}

namespace {

using pulsetest::runUntil;
using pulsetest::TNullSink;

constexpr int kRate = 48000;
const TNullSink kFirst{"vorn_first", "VornFirst"};
const TNullSink kSecond{"vorn_second", "VornSecond"};
const std::string kMainStream = "Sound: main speakers";

// A stream as pactl lists it.
struct TInput {
  std::string index;
  bool corked = false;
  std::string name;
};

class PulseMovesTest : public pulsetest::TPulseOutputsFixture {
 protected:
  PulseMovesTest() : TPulseOutputsFixture({kFirst, kSecond}) {}
  void SetUp() override {
    TPulseOutputsFixture::SetUp();
    if (!IsSkipped()) server.Pactl({"set-default-sink", kFirst.name});
  }

  // The four outputs on the default device, the main speakers' stream on the first sink, idle.
  void openOutputs() {
    outputs = std::make_unique<TSoundOutputs>();
    SoundOutputs = outputs.get();
    ASSERT_TRUE(runUntil([&] { return mainIs(kFirst.name, true); }, 5000));
  }

  std::vector<TInput> inputs() const {
    std::vector<TInput> found;
    std::istringstream lines(server.Pactl({"list", "sink-inputs"}));
    for (std::string line; std::getline(lines, line);) {
      const auto valueAfter = [&](const std::string& key) {
        const size_t at = line.find(key);
        return at == std::string::npos ? std::string() : line.substr(at + key.size());
      };
      if (line.rfind("Sink Input #", 0) == 0) {
        found.emplace_back();
        found.back().index = valueAfter("#");
      }
      if (found.empty()) continue;
      if (!valueAfter("Corked: ").empty()) found.back().corked = valueAfter("Corked: ") == "yes";
      if (!valueAfter("media.name = \"").empty()) found.back().name = valueAfter("media.name = \"");
    }
    for (TInput& input : found) input.name = input.name.substr(0, input.name.rfind('"'));
    return found;
  }
  std::vector<TInput> mainStreams() const {
    std::vector<TInput> found = inputs();
    found.erase(std::remove_if(found.begin(), found.end(), [](const TInput& input) { return input.name != kMainStream; }),
                found.end());
    return found;
  }
  // Whether the main speakers have one stream, on that sink, corked or not.
  bool mainIs(const std::string& sink, bool corked) const {
    const std::vector<TInput> found = mainStreams();
    return found.size() == 1 && found[0].corked == corked && server.SinkOf(kMainStream) == sink;
  }
  std::string mainIndex() const {
    const std::vector<TInput> found = mainStreams();
    return found.empty() ? "" : found[0].index;
  }
};

// The largest sample from the position on, as a fraction of full scale.
double peakFrom(const std::vector<int16_t>& samples, size_t from) {
  int peak = 0;
  for (size_t i = from; i < samples.size(); ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  return peak / 32768.0;
}

// How the server moves the stream off its first sink, which it names by index.
struct TMove {
  const char* name;
  std::function<void(const pulsetest::TPulseServer&, const std::string&)> move;
};

const TMove kMoves[] = {
    {"MovedByAUser",
     [](const pulsetest::TPulseServer& server, const std::string& index) {
       server.Pactl({"move-sink-input", index, kSecond.name});
     }},
    {"TheDefaultChanged",
     [](const pulsetest::TPulseServer& server, const std::string&) {
       server.Pactl({"set-default-sink", kSecond.name});
     }},
    {"ItsSinkUnloaded", [](const pulsetest::TPulseServer& server, const std::string&) { server.UnloadSink(kFirst.name); }},
};

void PrintTo(const TMove& move, std::ostream* out) { *out << move.name; }

class PulseMovedStreamTest : public PulseMovesTest, public ::testing::WithParamInterface<TMove> {};

// The sound wakes the stream on the first sink, which a user holds suspended; the server then
// moves it to the second sink, which runs.
TEST_P(PulseMovedStreamTest, AStreamWokenOnASuspendedSinkPlaysOnTheSinkItIsMovedTo) {
  server.Pactl({"suspend-sink", kFirst.name, "1"});
  openOutputs();
  pulsetest::TMonitorRecorder second(kSecond.name + ".monitor");
  ASSERT_TRUE(second.Recording());
  ASSERT_TRUE(runUntil([&] { return !second.Samples().empty(); }, 5000));

  playTone(1.0);
  ASSERT_TRUE(runUntil([&] { return mainIs(kFirst.name, false); }, 5000)) << "the stream did not wake";
  GetParam().move(server, mainIndex());
  ASSERT_TRUE(runUntil([&] { return server.SinkOf(kMainStream) == kSecond.name; }, 5000)) << "the stream was not moved";
  // Its length and a second, with room for a loaded machine.
  EXPECT_TRUE(playersEndWithin(1000 + 1000 + 1000)) << "the player stayed busy";
  EXPECT_TRUE(runUntil([&] { return peakFrom(second.Samples(), 0) > 0.2; }, 3000)) << "not heard on the second sink";

  // The player takes the next sound, and the second sink plays it.
  const size_t before = second.Samples().size();
  playTone(0.5);
  EXPECT_TRUE(playersEndWithin(500 + 1000 + 1000)) << "the next sound did not end";
  EXPECT_TRUE(runUntil([&] { return peakFrom(second.Samples(), before) > 0.2; }, 3000)) << "the next sound was not heard";
}

INSTANTIATE_TEST_SUITE_P(Moves, PulseMovedStreamTest, ::testing::ValuesIn(kMoves),
                         [](const ::testing::TestParamInfo<TMove>& info) { return std::string(info.param.name); });

// A ramp at the sinks' rate and format that nothing resamples or rounds: frame f holds f + 1
// steps of 16 bits.
constexpr int kRampFrames = kRate / 4;
// The tail that must be heard: the last 10 ms.
constexpr int kTailFrames = kRate / 100;

// What is missing of the ramp's tail in a stereo recording: "" when its last kTailFrames frames
// are there in order on both channels.
std::string rampTailFault(const std::vector<int16_t>& samples) {
  const int first = kRampFrames - kTailFrames + 1;
  const auto start = std::find(samples.begin(), samples.end(), static_cast<int16_t>(first));
  if (start == samples.end()) return "the tail was not heard";
  for (int f = 0; f < kTailFrames; ++f)
    for (int channel = 0; channel < 2; ++channel) {
      const auto at = start + 2 * f + channel;
      if (at >= samples.end()) return "the recording ends " + std::to_string(kTailFrames - f) + " frames before the end";
      if (*at != first + f) return "frame " + std::to_string(first + f) + " is " + std::to_string(*at);
    }
  return "";
}

// The stream is moved to a pipe sink, whose fixed latency (a block of the pipe) is above what
// the stream asks, so that the server gives it another buffer; a reader plays what comes out of
// the pipe on the second sink.
TEST_F(PulseMovesTest, ASoundOnASinkOfAnotherLatencyIsHeardToItsLastFrame) {
  const std::string slow = "vorn_slow";
  const std::string pipe = dir.path() + "/pipe";
  server.Pactl({"load-module", "module-pipe-sink", "file=" + pipe, "sink_name=" + slow, "format=s16le", "rate=48000",
                "channels=2"});
  pulsetest::TChild reader({"sh", "-c",
                            "exec pacat --raw --format=s16le --rate=48000 --channels=2 --latency-msec=50 -d " +
                                kSecond.name + " <" + pipe});
  openOutputs();
  server.Pactl({"move-sink-input", mainIndex(), slow});
  ASSERT_TRUE(runUntil([&] { return mainIs(slow, true); }, 5000)) << "the stream was not moved";
  pulsetest::TMonitorRecorder recorder(kSecond.name + ".monitor");
  ASSERT_TRUE(recorder.Recording());
  ASSERT_TRUE(runUntil([&] { return !recorder.Samples().empty(); }, 5000));

  play(kRampFrames, [](int64_t f) { return static_cast<float>(f + 1) / 32768.0f; });
  EXPECT_TRUE(playersEndWithin(250 + 1000 + 1000)) << "the player stayed busy";
  EXPECT_TRUE(runUntil([&] { return mainIs(slow, true); }, 3000)) << "the output did not go idle";
  // What the pipe holds reaches the second sink later.
  runUntil([&] { return rampTailFault(recorder.Samples()).empty(); }, 3000);
  EXPECT_EQ(rampTailFault(recorder.Samples()), "");
  EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(PulseMovesTest, AContextThatCannotBeMadeIsTriedAgain) {
  openOutputs();
  failingContexts = 3;
  server.Stop(SIGKILL);
  ASSERT_TRUE(server.Start());
  // Tried every half second: back within 2 s of the server's return, and some room.
  EXPECT_TRUE(runUntil([&] { return mainIs(kFirst.name, true); }, 2000 + 4000)) << "the outputs did not come back";
  EXPECT_EQ(failingContexts.load(), 0);
}

// The output opens again while the server is stopped; its opening gives up.
TEST_F(PulseMovesTest, AnOpeningThatGaveUpOnAStoppedServerLeavesNoStreamBehind) {
  openOutputs();
  server.Process()->Signal(SIGSTOP);
  outputs->ALAudioOutMAINSPKR.SetEnabled(false);
  outputs->ALAudioOutMAINSPKR.SetEnabled(true);
  ASSERT_TRUE(std::any_of(reports.begin(), reports.end(), [](const std::string& report) {
    return report.find("the sound server does not answer") != std::string::npos;
  })) << "the opening did not give up";

  server.Process()->Signal(SIGCONT);
  EXPECT_TRUE(runUntil([&] { return mainIs(kFirst.name, true); }, 5000)) << mainStreams().size() << " streams";
  // Nothing comes later either.
  runUntil([] { return false; }, 1000);
  EXPECT_EQ(mainStreams().size(), 1u);
}

}  // namespace
