#pragma once
// Reading what the manual audio clock rendered: one channel of interleaved frames, and a few
// measures over a range of its frames.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace rendered {

inline std::vector<float> Channel(const std::vector<float>& interleaved, int channels, int channel) {
  std::vector<float> out;
  for (size_t i = static_cast<size_t>(channel); i < interleaved.size(); i += static_cast<size_t>(channels))
    out.push_back(interleaved[i]);
  return out;
}

// Frames from..to-1 (clipped to the samples there are).
inline std::vector<float> Slice(const std::vector<float>& samples, int64_t from, int64_t to) {
  const auto size = static_cast<int64_t>(samples.size());
  from = std::clamp<int64_t>(from, 0, size);
  to = std::clamp<int64_t>(to, from, size);
  return {samples.begin() + from, samples.begin() + to};
}

inline float Peak(const std::vector<float>& samples) {
  float peak = 0;
  for (float s : samples) peak = std::max(peak, std::fabs(s));
  return peak;
}

inline int64_t CountAbove(const std::vector<float>& samples, float level) {
  return std::count_if(samples.begin(), samples.end(), [&](float s) { return std::fabs(s) > level; });
}

inline bool AllNear(const std::vector<float>& samples, float value, float tolerance = 2e-3f) {
  return !samples.empty() &&
         std::all_of(samples.begin(), samples.end(), [&](float s) { return std::fabs(s - value) <= tolerance; });
}

// Sign changes from negative to positive: a tone's cycles.
inline int64_t RisingZeroCrossings(const std::vector<float>& samples) {
  int64_t count = 0;
  for (size_t i = 1; i < samples.size(); ++i)
    if (samples[i - 1] < 0 && samples[i] >= 0) ++count;
  return count;
}

}  // namespace rendered
