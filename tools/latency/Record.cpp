// bench-record: records a source (a sink's monitor) at 48 kHz mono float with a 2 ms fragment,
// until SIGINT or SIGTERM.
//
//   bench-record SOURCE SAMPLES_FILE ARRIVALS_FILE
//
// SAMPLES_FILE gets the raw samples (float32, native order). ARRIVALS_FILE gets a line per read,
// "FRAMES NS": the count of frames received so far and the monotonic time in ns at which the read
// returned, so that a frame's time can be told from the reads that returned quickest.
#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>

#include <cstdio>
#include <memory>

#include "Monotonic.h"

namespace {

constexpr int kRate = 48000;
constexpr size_t kFrames = kRate / 500;  // 2 ms

volatile sig_atomic_t stopping = 0;

void onStop(int) { stopping = 1; }

using TFile = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fputs("usage: bench-record SOURCE SAMPLES_FILE ARRIVALS_FILE\n", stderr);
    return 2;
  }
  struct sigaction action {};
  action.sa_handler = onStop;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE, kRate, 1};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(kFrames * sizeof(float));
  int error = 0;
  pa_simple* stream = pa_simple_new(nullptr, "bench-record", PA_STREAM_RECORD, argv[1], "monitor", &sampleFormat,
                                    nullptr, &attr, &error);
  if (stream == nullptr) {
    std::fprintf(stderr, "bench-record: %s\n", pa_strerror(error));
    return 1;
  }
  TFile samples(std::fopen(argv[2], "wb"), &std::fclose);
  TFile arrivals(std::fopen(argv[3], "w"), &std::fclose);
  if (!samples || !arrivals) {
    std::perror("bench-record");
    return 1;
  }
  float block[kFrames];
  long long frames = 0;
  while (!stopping) {
    if (pa_simple_read(stream, block, sizeof block, &error) < 0) {
      std::fprintf(stderr, "bench-record: %s\n", pa_strerror(error));
      break;
    }
    const int64_t at = MonotonicNs();
    frames += kFrames;
    std::fwrite(block, sizeof block, 1, samples.get());
    std::fprintf(arrivals.get(), "%lld %lld\n", frames, static_cast<long long>(at));
    // The driver waits for the first line before it triggers anything.
    if (frames == kFrames) std::fflush(arrivals.get());
  }
  pa_simple_free(stream);
  return 0;
}
