// The cost of the mixing path: an output at 48 kHz stereo mixing 1, 8 and 32 looping channels
// of a 44.1 kHz file (converted when it starts), per channel and output frame; and the cost of
// that start (decoding and conversion on the main thread), per frame of the file.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/audio/AudioMixer.h"
#include "platform/audio/AudioOut.h"
#include "platform/audio/ManualClock.h"
#include "platform/audio/WavePlayer.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

namespace {

constexpr int kRate = 48000;
constexpr int kFileRate = 44100;

struct TBench {
  TBench() {
    clock.SetRecording(false);
    output.InputPin.Connect(mixer.OutputPin);
    output.SetEnabled(true);
    file = wavwriter::WriteToneWav(dir.path() + "/tone.wav", kFileRate, kFileRate, 440.0, 0.05);
  }
  platform::TALWavePlayer& addPlayer(bool loop) {
    auto& player = *players.emplace_back(std::make_unique<platform::TALWavePlayer>());
    mixer.Channels.Add()->InputPin.Connect(player.OutputPin);
    player.SetFileName(file);
    player.SetLoop(loop);
    return player;
  }

  TempDir dir;
  std::string file;
  platform::TManualAudioClock clock{kRate, 2};
  platform::TALAudioOut output{"bench"};
  platform::TALAudioMixer mixer;
  std::vector<std::unique_ptr<platform::TALWavePlayer>> players;
};

void BM_MixLoopingChannels(benchmark::State& state) {
  const auto channels = static_cast<int>(state.range(0));
  TBench bench;
  for (int i = 0; i < channels; ++i) bench.addPlayer(true).Start();
  for (auto _ : state) bench.clock.Advance(kRate);
  state.counters["per_channel_frame"] = benchmark::Counter(
      static_cast<double>(channels) * kRate,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixLoopingChannels)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_StartDecodesAndConverts(benchmark::State& state) {
  TBench bench;
  platform::TALWavePlayer& player = bench.addPlayer(false);
  for (auto _ : state) {
    player.Start();
    player.Stop();
  }
  state.counters["per_file_frame"] = benchmark::Counter(
      kFileRate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StartDecodesAndConverts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
