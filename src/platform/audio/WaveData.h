#pragma once
// Sample data of the audio layer: decoding a WAV file and converting it to a mixer's format.
// Both run on the main thread (they allocate and read files); the audio threads only read the
// finished, immutable buffers.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::audio {

// Interleaved 32-bit float frames at one rate.
struct TSampleBuffer {
  int rate = 0;
  int channels = 0;
  int64_t frames = 0;
  std::vector<float> samples;
};

// Reads the whole file at path. Throws std::runtime_error naming the file when it cannot be
// opened or decoded, or when its layout is one the mixer cannot convert.
std::shared_ptr<const TSampleBuffer> DecodeWaveFile(const std::string& path);

// The frame at rate `toRate` that plays at the moment of frame `frame` at rate `fromRate`.
int64_t FrameAtRate(int64_t frame, int fromRate, int toRate);

// wave at rate and channels, with FrameAtRate(wave.frames) frames. looped: the edges are
// converted as the file's end joins its start, so that a loop has no seam; otherwise as
// silence before and after. Gives wave itself when it already has that format.
std::shared_ptr<const TSampleBuffer> ConvertWave(const std::shared_ptr<const TSampleBuffer>& wave,
                                                 int rate, int channels, bool looped);

}  // namespace platform::audio
