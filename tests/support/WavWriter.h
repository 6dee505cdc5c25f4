#pragma once
// Small WAV files for tests, written with libsndfile as 16-bit PCM: a sine tone or a constant
// value, mono or stereo, at any rate and length. Returns the path written.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace wavwriter {

// sample(frame, channel) gives each value, from -1 to 1. format: libsndfile's, WAV by default.
inline std::string WriteWav(const std::string& path, int rate, int64_t frames, int channels,
                            const std::function<float(int64_t, int)>& sample,
                            int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error("Cannot write " + path + ": " + sf_strerror(nullptr));
  // A piece at a time, so that writing a long file holds little memory.
  constexpr int64_t kPiece = 4096;
  std::vector<float> samples(static_cast<size_t>(kPiece * channels));
  for (int64_t at = 0; at < frames; at += kPiece) {
    const int64_t count = std::min(kPiece, frames - at);
    for (int64_t f = 0; f < count; ++f)
      for (int c = 0; c < channels; ++c) samples[static_cast<size_t>(f * channels + c)] = sample(at + f, c);
    sf_writef_float(file, samples.data(), count);
  }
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

namespace detail {

inline std::vector<char> readFlac(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
  // "fLaC", then the STREAMINFO block's header and its 34 bytes of fields.
  if (bytes.size() < 42 || std::string(bytes.data(), 4) != "fLaC" || (bytes[4] & 0x7F) != 0)
    throw std::runtime_error("No FLAC stream header in " + path);
  return bytes;
}

inline void writeBytes(const std::string& path, const std::vector<char>& bytes, size_t count) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(count));
}

}  // namespace detail

// Makes the header of the FLAC file at path declare `declared` frames, whatever it holds; 0
// declares no total length, as the format allows.
inline void DeclareFlacFrames(const std::string& path, int64_t declared) {
  std::vector<char> bytes = detail::readFlac(path);
  // The 36-bit total of frames starts in the low half of byte 21.
  bytes[21] = static_cast<char>((bytes[21] & 0xF0) | ((declared >> 32) & 0x0F));
  for (int i = 0; i < 4; ++i) bytes[22 + i] = static_cast<char>((declared >> (24 - 8 * i)) & 0xFF);
  detail::writeBytes(path, bytes, bytes.size());
}

// Cuts the FLAC file at path after its header (its metadata blocks): what the header declares
// is all that is left.
inline void CutFlacAfterHeader(const std::string& path) {
  const std::vector<char> bytes = detail::readFlac(path);
  size_t end = 4;
  for (bool last = false; !last && end + 4 <= bytes.size();) {
    last = (bytes[end] & 0x80) != 0;
    const auto byte = [&](size_t at) { return static_cast<size_t>(static_cast<unsigned char>(bytes[at])); };
    end += 4 + (byte(end + 1) << 16 | byte(end + 2) << 8 | byte(end + 3));
  }
  detail::writeBytes(path, bytes, std::min(end, bytes.size()));
}

// A FLAC file (whatever its name says) of a few silent frames whose header declares `declared`
// frames, as a crafted file would: a reader learns the length from the header before decoding.
inline std::string WriteFlacDeclaring(const std::string& path, int rate, int channels, int64_t declared) {
  WriteWav(path, rate, 16, channels, [](int64_t, int) { return 0.0f; }, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  DeclareFlacFrames(path, declared);
  return path;
}

}  // namespace wavwriter
