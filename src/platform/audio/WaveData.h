#pragma once
// Sample data of the audio layer: decoding a WAV file and converting it to a mixer's format.
// Both run on the main thread (they allocate and read files); the audio threads only read the
// finished, immutable buffers.
#include <cstdint>
#include <memory>
#include <stdexcept>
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

// The error about the sound file at path, giving reason.
std::runtime_error SoundFileError(const std::string& path, const std::string& reason);

// Reads the whole file at path. Throws std::runtime_error naming the file when it is not a
// regular file (or a link to one; nothing else is opened, so a FIFO never blocks), cannot be
// opened or decoded, has a layout the mixer cannot convert, would decode to more than 20 minutes
// or 512 MB of samples (refused before decoding), or when memory runs out.
std::shared_ptr<const TSampleBuffer> DecodeWaveFile(const std::string& path);

// The frame at rate `toRate` that plays at the moment of frame `frame` at rate `fromRate`.
int64_t FrameAtRate(int64_t frame, int fromRate, int toRate);

// wave at rate and channels, with FrameAtRate(wave.frames) frames. looped: the edges are
// converted as the file's end joins its start, so that a loop has no seam; otherwise as
// silence before and after. Gives wave itself when it already has that format. Throws
// std::runtime_error when the result would hold more than 512 MB of samples (before converting),
// or when the converter fails; std::bad_alloc when memory runs out.
std::shared_ptr<const TSampleBuffer> ConvertWave(const std::shared_ptr<const TSampleBuffer>& wave,
                                                 int rate, int channels, bool looped);

}  // namespace platform::audio
