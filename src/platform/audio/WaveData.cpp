#include "WaveData.h"

#include <SDL2/SDL.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>

#include "platform/ReadFile.h"

namespace platform::audio {
namespace {

// SDL's converter handles these layouts (and their rates) in both directions.
bool convertibleLayout(int channels) {
  return channels == 1 || channels == 2 || channels == 4 || channels == 6 || channels == 8;
}

struct TSndFileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

// What one sound may hold in memory, at its own rate and converted: a sound beyond it is
// refused before its samples are allocated.
constexpr int64_t kMaxSeconds = 20 * 60;
constexpr int64_t kMaxSampleBytes = int64_t{512} << 20;

void checkSize(int64_t frames, int rate, int channels) {
  if (frames > kMaxSeconds * rate)
    throw std::runtime_error("longer than " + std::to_string(kMaxSeconds / 60) + " minutes at " +
                             std::to_string(rate) + " Hz");
  if (frames > kMaxSampleBytes / (channels * static_cast<int64_t>(sizeof(float))))
    throw std::runtime_error("more than " + std::to_string(kMaxSampleBytes >> 20) + " MB of samples at " +
                             std::to_string(rate) + " Hz in " + std::to_string(channels) + " channel(s)");
}

platform::TFileDescriptor openSoundFile(const std::string& path) {
  try {
    return platform::OpenRegularFile(path);
  } catch (const std::system_error& error) {
    throw SoundFileError(path, error.code().message());
  }
}

std::shared_ptr<const TSampleBuffer> decode(const std::string& path) {
  const platform::TFileDescriptor fd = openSoundFile(path);
  SF_INFO info{};
  std::unique_ptr<SNDFILE, TSndFileCloser> file(sf_open_fd(fd.get(), SFM_READ, &info, SF_FALSE));
  if (!file) throw SoundFileError(path, sf_strerror(nullptr));
  if (info.samplerate < 1000 || info.samplerate > 384000)
    throw SoundFileError(path, "unsupported sample rate " + std::to_string(info.samplerate));
  if (!convertibleLayout(info.channels))
    throw SoundFileError(path, "unsupported channel count " + std::to_string(info.channels));
  try {
    checkSize(info.frames, info.samplerate, info.channels);
  } catch (const std::runtime_error& e) {
    throw SoundFileError(path, e.what());
  }
  auto wave = std::make_shared<TSampleBuffer>();
  wave->rate = info.samplerate;
  wave->channels = info.channels;
  wave->samples.resize(static_cast<size_t>(info.frames * info.channels));
  const sf_count_t got = sf_readf_float(file.get(), wave->samples.data(), info.frames);
  if (got != info.frames)
    throw SoundFileError(path, std::string("decoding failed: ") + sf_strerror(file.get()));
  wave->frames = info.frames;
  return wave;
}

struct TStreamDeleter {
  void operator()(SDL_AudioStream* stream) const { SDL_FreeAudioStream(stream); }
};

void drain(SDL_AudioStream* stream, std::vector<float>& out) {
  const int available = SDL_AudioStreamAvailable(stream);
  if (available <= 0) return;
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(available) / sizeof(float));
  const int got = SDL_AudioStreamGet(stream, out.data() + start, available);
  out.resize(start + static_cast<size_t>(std::max(got, 0)) / sizeof(float));
}

// The input that the converter sees: `context` frames before the file, the file, `context`
// frames after it (the file's own wrapped samples for a loop, else silence), then `tail`
// frames of silence.
std::vector<float> withContext(const TSampleBuffer& wave, int64_t context, int64_t tail, bool looped) {
  const int channels = wave.channels;
  std::vector<float> input(static_cast<size_t>((wave.frames + 2 * context + tail) * channels), 0.0f);
  std::copy(wave.samples.begin(), wave.samples.end(), input.begin() + context * channels);
  if (!looped || wave.frames == 0) return input;
  for (int64_t i = 0; i < context; ++i) {
    const int64_t before = ((wave.frames - context + i) % wave.frames + wave.frames) % wave.frames;
    const int64_t after = i % wave.frames;
    for (int c = 0; c < channels; ++c) {
      input[static_cast<size_t>(i * channels + c)] = wave.samples[static_cast<size_t>(before * channels + c)];
      input[static_cast<size_t>((context + wave.frames + i) * channels + c)] =
          wave.samples[static_cast<size_t>(after * channels + c)];
    }
  }
  return input;
}

std::vector<float> runConverter(const TSampleBuffer& wave, const std::vector<float>& input, int rate,
                                int channels) {
  std::unique_ptr<SDL_AudioStream, TStreamDeleter> stream(SDL_NewAudioStream(
      AUDIO_F32SYS, static_cast<Uint8>(wave.channels), wave.rate, AUDIO_F32SYS,
      static_cast<Uint8>(channels), rate));
  if (!stream) throw std::runtime_error(SDL_GetError());
  std::vector<float> output;
  output.reserve(static_cast<size_t>(
      (FrameAtRate(static_cast<int64_t>(input.size()) / wave.channels, wave.rate, rate) + 64) * channels));
  // Pieces keep SDL's work buffer small for long files.
  const size_t piece = static_cast<size_t>(65536) * wave.channels;
  for (size_t at = 0; at < input.size(); at += piece) {
    const size_t count = std::min(piece, input.size() - at);
    if (SDL_AudioStreamPut(stream.get(), input.data() + at, static_cast<int>(count * sizeof(float))) != 0)
      throw std::runtime_error(SDL_GetError());
    drain(stream.get(), output);
  }
  SDL_AudioStreamFlush(stream.get());
  drain(stream.get(), output);
  return output;
}

}  // namespace

std::runtime_error SoundFileError(const std::string& path, const std::string& reason) {
  return std::runtime_error("Cannot play the sound file \"" + path + "\": " + reason);
}

std::shared_ptr<const TSampleBuffer> DecodeWaveFile(const std::string& path) {
  try {
    return decode(path);
  } catch (const std::bad_alloc&) {
    throw SoundFileError(path, "not enough memory");
  }
}

int64_t FrameAtRate(int64_t frame, int fromRate, int toRate) {
  return frame * toRate / fromRate;
}

std::shared_ptr<const TSampleBuffer> ConvertWave(const std::shared_ptr<const TSampleBuffer>& wave,
                                                 int rate, int channels, bool looped) {
  if (wave->rate == rate && wave->channels == channels) return wave;
  checkSize(FrameAtRate(wave->frames, wave->rate, rate), rate, channels);
  // Enough context for SDL's filter on either side, also when it shrinks the rate.
  const int64_t context = wave->rate == rate ? 0 : 64 + 8 * static_cast<int64_t>(wave->rate) / rate;
  // SDL's stream holds back up to 512 frames (more when it shrinks the rate) for its filter,
  // and its flush lets them out only in some cases; silence behind them pushes them out.
  const int64_t tail = wave->rate == rate ? 0 : 64 + 512 * std::max<int64_t>(1, (wave->rate + rate - 1) / rate);
  const std::vector<float> converted =
      runConverter(*wave, withContext(*wave, context, tail, looped), rate, channels);

  auto result = std::make_shared<TSampleBuffer>();
  result->rate = rate;
  result->channels = channels;
  result->frames = FrameAtRate(wave->frames, wave->rate, rate);
  result->samples.assign(static_cast<size_t>(result->frames * channels), 0.0f);
  const int64_t skip = std::llround(static_cast<double>(context) * rate / wave->rate) * channels;
  const int64_t available = std::max<int64_t>(0, static_cast<int64_t>(converted.size()) - skip);
  const int64_t take = std::min<int64_t>(available, static_cast<int64_t>(result->samples.size()));
  std::copy_n(converted.begin() + skip, take, result->samples.begin());
  return result;
}

}  // namespace platform::audio
