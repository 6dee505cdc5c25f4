// bench-floor: what a sound costs at the least through the sound server: a persistent playback
// stream per sink (48 kHz mono float, 10 ms target length, the server adjusting its latency to
// it) that plays silence, filled whenever the server asks; a datagram on the UDP port of
// 127.0.0.1 starts the tone on the first sink's stream at the next request.
//
//   bench-floor PORT TONE_FILE SINK [SINK...]
//
// Prints "ready" once every stream plays. Runs until it is killed; everything runs on the main
// thread, in the client library's main loop.
#include <netinet/in.h>
#include <pulse/pulseaudio.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr size_t kTargetFrames = kRate / 100;  // 10 ms

struct TOutput {
  std::string sink;
  pa_stream* stream = nullptr;
  bool ready = false;
};

struct TFloor {
  std::vector<float> tone;
  std::vector<TOutput> outputs;
  size_t tonePos = SIZE_MAX;  // of the first output; SIZE_MAX while it plays silence
};

TFloor bench;  // the program's one state, for the client library's callbacks

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench-floor: %s\n", what.c_str());
  std::exit(1);
}

std::vector<float> readTone(const char* path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path, SFM_READ, &info);
  if (file == nullptr) fail(std::string(path) + ": " + sf_strerror(nullptr));
  if (info.samplerate != kRate || info.channels != 1) fail(std::string(path) + ": not 48 kHz mono");
  std::vector<float> samples(static_cast<size_t>(info.frames));
  sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  return samples;
}

void onWrite(pa_stream* stream, size_t bytes, void* data) {
  const bool first = data == &bench.outputs.front();
  void* buffer = nullptr;
  if (pa_stream_begin_write(stream, &buffer, &bytes) < 0) fail("cannot write");
  float* samples = static_cast<float*>(buffer);
  for (size_t i = 0; i < bytes / sizeof(float); ++i) {
    const bool playing = first && bench.tonePos < bench.tone.size();
    samples[i] = playing ? bench.tone[bench.tonePos++] : 0.0f;
  }
  pa_stream_write(stream, buffer, bytes, nullptr, 0, PA_SEEK_RELATIVE);
}

void onStreamState(pa_stream* stream, void* data) {
  auto* output = static_cast<TOutput*>(data);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) fail("the stream on " + output->sink + " ended");
  if (state != PA_STREAM_READY) return;
  output->ready = true;
  for (const TOutput& each : bench.outputs)
    if (!each.ready) return;
  std::puts("ready");
  std::fflush(stdout);
}

void openStreams(pa_context* context) {
  const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE, kRate, 1};
  pa_buffer_attr attr{};
  attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(kTargetFrames * sizeof(float));
  for (TOutput& output : bench.outputs) {
    output.stream = pa_stream_new(context, "floor", &sampleFormat, nullptr);
    pa_stream_set_state_callback(output.stream, onStreamState, &output);
    pa_stream_set_write_callback(output.stream, onWrite, &output);
    if (pa_stream_connect_playback(output.stream, output.sink.c_str(), &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                   nullptr) < 0)
      fail("cannot play on " + output.sink);
  }
}

void onContextState(pa_context* context, void*) {
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: openStreams(context); break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: fail(pa_strerror(pa_context_errno(context)));
    default: break;
  }
}

void onTrigger(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void*) {
  char datagram[64];
  while (recv(fd, datagram, sizeof datagram, MSG_DONTWAIT) >= 0) bench.tonePos = 0;
}

int bindTrigger(int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    fail("cannot listen on port " + std::to_string(port));
  return fd;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 4) {
    std::fputs("usage: bench-floor PORT TONE_FILE SINK [SINK...]\n", stderr);
    return 2;
  }
  bench.tone = readTone(argv[2]);
  for (int i = 3; i < argc; ++i) bench.outputs.push_back({argv[i]});
  const int trigger = bindTrigger(std::atoi(argv[1]));

  pa_mainloop* loop = pa_mainloop_new();
  pa_mainloop_api* api = pa_mainloop_get_api(loop);
  api->io_new(api, trigger, PA_IO_EVENT_INPUT, onTrigger, nullptr);
  pa_context* context = pa_context_new(api, "bench-floor");
  pa_context_set_state_callback(context, onContextState, nullptr);
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    fail(pa_strerror(pa_context_errno(context)));
  int result = 0;
  pa_mainloop_run(loop, &result);
  close(trigger);
  return result;
}
