#pragma once
// Small WAV files for tests, written with libsndfile as 16-bit PCM: a sine tone or a constant
// value, mono or stereo, at any rate and length. Returns the path written.
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace wavwriter {

// sample(frame, channel) gives each value, from -1 to 1.
inline std::string WriteWav(const std::string& path, int rate, int64_t frames, int channels,
                            const std::function<float(int64_t, int)>& sample) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error("Cannot write " + path + ": " + sf_strerror(nullptr));
  std::vector<float> samples(static_cast<size_t>(frames * channels));
  for (int64_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) samples[static_cast<size_t>(f * channels + c)] = sample(f, c);
  sf_writef_float(file, samples.data(), frames);
  sf_close(file);
  return path;
}

inline std::string WriteToneWav(const std::string& path, int rate, int64_t frames, double frequency,
                                double amplitude = 0.5, int channels = 1) {
  return WriteWav(path, rate, frames, channels, [&](int64_t f, int) {
    return static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(f) / rate));
  });
}

inline std::string WriteConstantWav(const std::string& path, int rate, int64_t frames, float value,
                                    int channels = 1) {
  return WriteWav(path, rate, frames, channels, [&](int64_t, int) { return value; });
}

}  // namespace wavwriter
