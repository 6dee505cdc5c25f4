// bench-plain: the least that a steady loop needs from the sound server: one playback stream
// (48 kHz stereo float, as the module's outputs ask) whose target length is MS milliseconds, the
// server adjusting its latency to it and choosing every other buffer figure, that plays a 1 kHz
// tone without end, half a sample off in phase so that no sample is zero, filled whenever the
// server asks.
//
//   bench-plain SINK MS
//
// Prints "ready" once the stream plays, and the server's underruns of it ("underflow") as they
// come. Runs until it is killed; everything runs on the main thread, in the client library's
// main loop.
#include <pulse/pulseaudio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kPeriod = kRate / 1000;

struct TPlain {
  std::string sink;
  uint32_t targetBytes = 0;
  int phase = 0;  // in samples
};

TPlain bench;  // the program's one state, for the client library's callbacks

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench-plain: %s\n", what.c_str());
  std::exit(1);
}

void onWrite(pa_stream* stream, size_t bytes, void*) {
  void* buffer = nullptr;
  if (pa_stream_begin_write(stream, &buffer, &bytes) < 0) fail("cannot write");
  float* samples = static_cast<float*>(buffer);
  const size_t frames = bytes / (sizeof(float) * kChannels);
  for (size_t f = 0; f < frames; ++f) {
    const auto value = static_cast<float>(0.5 * std::sin(2 * M_PI * (bench.phase + 0.5) / kPeriod));
    for (int c = 0; c < kChannels; ++c) samples[f * kChannels + c] = value;
    bench.phase = (bench.phase + 1) % kPeriod;
  }
  pa_stream_write(stream, buffer, frames * sizeof(float) * kChannels, nullptr, 0, PA_SEEK_RELATIVE);
}

void onUnderflow(pa_stream*, void*) {
  std::puts("underflow");
  std::fflush(stdout);
}

void onStreamState(pa_stream* stream, void*) {
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) fail("the stream on " + bench.sink + " ended");
  if (state != PA_STREAM_READY) return;
  std::puts("ready");
  std::fflush(stdout);
}

void openStream(pa_context* context) {
  const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE, kRate, kChannels};
  pa_buffer_attr attr{};
  attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<uint32_t>(-1);
  attr.tlength = bench.targetBytes;
  pa_stream* stream = pa_stream_new(context, "plain", &sampleFormat, nullptr);
  pa_stream_set_state_callback(stream, onStreamState, nullptr);
  pa_stream_set_write_callback(stream, onWrite, nullptr);
  pa_stream_set_underflow_callback(stream, onUnderflow, nullptr);
  if (pa_stream_connect_playback(stream, bench.sink.c_str(), &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0)
    fail("cannot play on " + bench.sink);
}

void onContextState(pa_context* context, void*) {
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: openStream(context); break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: fail(pa_strerror(pa_context_errno(context)));
    default: break;
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3 || std::atoi(argv[2]) <= 0) {
    std::fputs("usage: bench-plain SINK MS\n", stderr);
    return 2;
  }
  bench.sink = argv[1];
  bench.targetBytes = static_cast<uint32_t>(kRate / 1000 * std::atoi(argv[2]) * kChannels * sizeof(float));

  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "bench-plain");
  pa_context_set_state_callback(context, onContextState, nullptr);
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    fail(pa_strerror(pa_context_errno(context)));
  int result = 0;
  pa_mainloop_run(loop, &result);
  return result;
}
