// bench-analyze: finds each triggered tone in the recording of bench-record and prints, for each
// way that bench-trigger used, the latency from the send stamp to the tone's first sample, how
// many tones were never found, and how many came broken up or cut short.
//
//   bench-analyze SAMPLES_FILE ARRIVALS_FILE TRIGGERS_FILE TONE_FRAMES
//
// A frame's time: the recording carries no clock, but every read of it was stamped when it
// returned, and a read cannot return before the server has delivered its frames. Along the frame
// count, the reads that returned quickest (the lowest stamp less the frames' duration, within a
// second of the event) give the moment the server delivered each frame to the monitor, free of
// the recorder's own wake-up delays; the sink renders in blocks of about 2 ms, so a frame may
// show up to a block before it would be heard. The same clock serves every way alike.
//
// A tone's first sample is the first above a tenth of full scale after the send stamp (the tones
// have no leading silence) and after 50 ms of silence, so that the pieces of an earlier tone
// that underruns spread out are not taken for it; an event without one counts as not found. A
// tone not found failed: it ranks behind every tone found, so that a percentile that falls among
// the tones not found is "never" rather than a figure of the tones that were lucky enough. A
// tone is broken up when it holds a millisecond of near silence or lasts more than half a
// millisecond longer than the file (the silence that an underrun inserts); it is cut short when
// it lasts more than half a millisecond less.
//
// Output, a line a way: "WAY events=N found=F p50=MS p99=MS min=MS max=MS broken=B short=S", where
// a percentile may be "never" and min and max are of the tones found (absent when none was).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 48000;
constexpr double kNsPerFrame = 1e9 / kRate;
constexpr float kLoud = 0.1f;
constexpr float kQuiet = 0.05f;
constexpr int64_t kMillisecond = 48;
constexpr int64_t kSecondNs = 1000000000;
// How long the recording stays silent before a tone's first sample.
constexpr int64_t kSettled = 50 * kMillisecond;
constexpr int64_t kEarly = 10 * kMillisecond;

struct TArrival {
  int64_t frames, ns;
};

struct TTrigger {
  std::string way;
  int64_t ns;
};

struct TResult {
  std::vector<double> latenciesMs;
  int events = 0;
  int broken = 0;
  int shortened = 0;
};

std::vector<float> readSamples(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<float> samples(static_cast<size_t>(in.tellg()) / sizeof(float));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
  return samples;
}

std::vector<TArrival> readArrivals(const char* path) {
  std::ifstream in(path);
  std::vector<TArrival> arrivals;
  TArrival arrival{};
  while (in >> arrival.frames >> arrival.ns) arrivals.push_back(arrival);
  return arrivals;
}

std::vector<TTrigger> readTriggers(const char* path) {
  std::ifstream in(path);
  std::vector<TTrigger> triggers;
  std::string way, ns;
  while (in >> way >> ns)
    if (way == "module" || way == "busy" || way == "floor" || way == "paplay") triggers.push_back({way, std::stoll(ns)});
  return triggers;
}

// The time of frame 0 as the reads within a second of the moment show it (see above).
double frameZeroNs(const std::vector<TArrival>& arrivals, int64_t ns) {
  auto from = std::lower_bound(arrivals.begin(), arrivals.end(), ns - kSecondNs,
                               [](const TArrival& a, int64_t t) { return a.ns < t; });
  double best = INFINITY;
  for (auto a = from; a != arrivals.end() && a->ns <= ns + kSecondNs; ++a)
    best = std::min(best, static_cast<double>(a->ns) - static_cast<double>(a->frames) * kNsPerFrame);
  return best;
}

bool loud(float sample) { return std::fabs(sample) > kLoud; }

bool silent(const std::vector<float>& samples, int64_t first, int64_t end) {
  for (int64_t i = first; i < end; ++i)
    if (loud(samples[static_cast<size_t>(i)])) return false;
  return true;
}

bool heldSilence(const std::vector<float>& samples, int64_t first, int64_t last) {
  for (int64_t at = first; at + kMillisecond <= last; at += kMillisecond / 2) {
    float peak = 0;
    for (int64_t i = at; i < at + kMillisecond; ++i) peak = std::max(peak, std::fabs(samples[static_cast<size_t>(i)]));
    if (peak < kQuiet) return true;
  }
  return false;
}

// Looks for the tone between the send and the next send: its latency in ms and whether it broke up.
void measure(const std::vector<float>& samples, double zeroNs, int64_t sentNs, int64_t nextNs, int64_t toneFrames,
             TResult& result) {
  ++result.events;
  const auto frameAt = [&](int64_t ns) {
    return std::clamp<int64_t>(std::llround((static_cast<double>(ns) - zeroNs) / kNsPerFrame), 0,
                               static_cast<int64_t>(samples.size()));
  };
  // From a little before the send, so that a clock error would show as a too short latency, up
  // to as little before the next send, where the next event's search begins.
  const int64_t from = std::max<int64_t>(frameAt(sentNs) - kEarly, kSettled), to = frameAt(nextNs) - kEarly;
  int64_t first = from;
  while (first < to && !loud(samples[static_cast<size_t>(first)])) ++first;
  // Nothing, or a piece of an earlier tone that underruns have spread out.
  if (first >= to || !silent(samples, first - kSettled, first)) return;
  int64_t last = first;
  for (int64_t i = first; i < to; ++i)
    if (loud(samples[static_cast<size_t>(i)])) last = i;
  result.latenciesMs.push_back((zeroNs + static_cast<double>(first) * kNsPerFrame - static_cast<double>(sentNs)) / 1e6);
  const int64_t longer = last - first + 1 - toneFrames;
  if (longer > kMillisecond / 2 || heldSilence(samples, first, last)) ++result.broken;
  if (longer < -kMillisecond / 2) ++result.shortened;
}

// The percentile p of every event's latency, a tone not found being later than any found one.
std::string percentile(std::vector<double> found, int events, double p) {
  std::sort(found.begin(), found.end());
  const size_t rank = std::max<size_t>(static_cast<size_t>(std::ceil(p / 100 * events)), 1);
  if (rank > found.size()) return "never";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", found[rank - 1]);
  return text;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 5) {
    std::fputs("usage: bench-analyze SAMPLES_FILE ARRIVALS_FILE TRIGGERS_FILE TONE_FRAMES\n", stderr);
    return 2;
  }
  const std::vector<float> samples = readSamples(argv[1]);
  const std::vector<TArrival> arrivals = readArrivals(argv[2]);
  const std::vector<TTrigger> triggers = readTriggers(argv[3]);
  const int64_t toneFrames = std::stoll(argv[4]);
  if (arrivals.empty() || triggers.empty()) {
    std::fputs("bench-analyze: no recording or no events\n", stderr);
    return 1;
  }
  std::map<std::string, TResult> results;
  for (size_t i = 0; i < triggers.size(); ++i) {
    const int64_t sent = triggers[i].ns;
    const int64_t next = i + 1 < triggers.size() ? triggers[i + 1].ns : sent + kSecondNs;
    measure(samples, frameZeroNs(arrivals, sent), sent, next, toneFrames, results[triggers[i].way]);
  }
  for (const auto& [way, result] : results) {
    std::printf("%s events=%d found=%zu p50=%s p99=%s", way.c_str(), result.events, result.latenciesMs.size(),
                percentile(result.latenciesMs, result.events, 50).c_str(),
                percentile(result.latenciesMs, result.events, 99).c_str());
    if (!result.latenciesMs.empty()) {
      const auto [low, high] = std::minmax_element(result.latenciesMs.begin(), result.latenciesMs.end());
      std::printf(" min=%.1f max=%.1f", *low, *high);
    }
    std::printf(" broken=%d short=%d\n", result.broken, result.shortened);
  }
  return 0;
}
