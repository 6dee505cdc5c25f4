#include "WaveData.h"

#include <SDL2/SDL.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>

#include "platform/ReadFile.h"

namespace platform::audio {
namespace {

// SDL's converter handles these layouts (and their rates) in both directions.
bool convertibleLayout(int channels) {
  return channels == 1 || channels == 2 || channels == 4 || channels == 6 || channels == 8;
}

// What one sound may hold in memory, in the format its player keeps: a sound beyond it is
// refused before its samples are allocated.
constexpr int64_t kMaxSeconds = 20 * 60;
constexpr int64_t kMaxSampleBytes = int64_t{512} << 20;

// Frames read and converted at a time, at least: what a decoding holds beside its result.
constexpr int64_t kPieceFrames = 1024;

// SDL's stream drops the fraction of a frame that a piece converts to, so a piece spans whole
// frames at both rates: a multiple of fromRate / gcd(fromRate, toRate), which is small for the
// usual rates (147 frames from 44.1 kHz to 48 kHz) and at most a second for odd ones.
int64_t pieceFrames(int fromRate, int toRate) {
  const int64_t span = fromRate / std::gcd(fromRate, toRate);
  return (kPieceFrames + span - 1) / span * span;
}

void checkLength(int64_t frames, int rate) {
  if (frames > kMaxSeconds * rate)
    throw std::runtime_error("longer than " + std::to_string(kMaxSeconds / 60) + " minutes at " +
                             std::to_string(rate) + " Hz");
}

void checkSize(int64_t frames, TSoundFormat format) {
  checkLength(frames, format.rate);
  if (frames > kMaxSampleBytes / (format.channels * static_cast<int64_t>(sizeof(float))))
    throw std::runtime_error("more than " + std::to_string(kMaxSampleBytes >> 20) + " MB of samples at " +
                             std::to_string(format.rate) + " Hz in " + std::to_string(format.channels) +
                             " channel(s)");
}

// An empty buffer of format with room for `frames` frames, which a conversion fills. Reserved,
// not filled: its pages are touched only as the blocks arrive, so a decoding cancelled early
// has cost little more than its first blocks.
std::shared_ptr<TSampleBuffer> bufferFor(TSoundFormat format, int64_t frames) {
  auto buffer = std::make_shared<TSampleBuffer>();
  buffer->format = format;
  buffer->frames = frames;
  buffer->samples.reserve(static_cast<size_t>(frames * format.channels));
  return buffer;
}

// SDL's converter failed; the sound file is named by whoever knows it.
class TConverterError : public std::runtime_error {
 public:
  TConverterError() : std::runtime_error(std::string("cannot convert it: ") + SDL_GetError()) {}
};

struct TStreamDeleter {
  void operator()(SDL_AudioStream* stream) const { SDL_FreeAudioStream(stream); }
};

// SDL's stream fed a piece at a time. What it gives is appended to out, after `skip` leading
// frames are dropped; what would go past out's frames is dropped too.
class TPieceConverter {
 public:
  TPieceConverter(TSoundFormat from, TSampleBuffer& out, int64_t skip)
      : stream_(SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(from.channels), from.rate, AUDIO_F32SYS,
                                   static_cast<Uint8>(out.format.channels), out.format.rate)),
        out_(out),
        fromChannels_(from.channels),
        skip_(static_cast<size_t>(skip * out.format.channels)),
        length_(static_cast<size_t>(out.frames * out.format.channels)) {
    if (!stream_) throw TConverterError();
  }

  void Put(const float* frames, int64_t count) {
    if (SDL_AudioStreamPut(stream_.get(), frames, static_cast<int>(count * fromChannels_ * sizeof(float))) != 0)
      throw TConverterError();
    drain();
  }

  void Finish() {
    SDL_AudioStreamFlush(stream_.get());
    drain();
  }

 private:
  void drain() {
    const int available = SDL_AudioStreamAvailable(stream_.get());
    if (available <= 0) return;
    scratch_.resize(static_cast<size_t>(available) / sizeof(float));
    const int got = SDL_AudioStreamGet(stream_.get(), scratch_.data(), available);
    size_t count = static_cast<size_t>(std::max(got, 0)) / sizeof(float);
    const size_t skipped = std::min(skip_, count);
    skip_ -= skipped;
    count = std::min(count - skipped, length_ - out_.samples.size());
    const auto from = scratch_.begin() + static_cast<ptrdiff_t>(skipped);
    out_.samples.insert(out_.samples.end(), from, from + static_cast<ptrdiff_t>(count));
  }

  std::unique_ptr<SDL_AudioStream, TStreamDeleter> stream_;
  TSampleBuffer& out_;
  const int fromChannels_;
  size_t skip_;
  const size_t length_;
  std::vector<float> scratch_;
};

// What a conversion reads: the frames of a file or of kept samples, a piece at a time.
struct TSource {
  TSoundFormat format;
  int64_t frames = 0;
  std::function<void(int64_t at, int64_t count, float* out)> read;
};

bool askCancelled(const std::function<bool()>& cancelled) { return cancelled && cancelled(); }

// Fills out (empty, its format and frames set) with source, a piece at a time, and silence
// where source ends first; false when cancelled said so.
bool convert(const TSource& source, TSampleBuffer& out, bool looped, const std::function<bool()>& cancelled) {
  const TSoundFormat from = source.format;
  const int64_t frames = source.frames;
  if (from == out.format) {
    for (int64_t at = 0; at < frames; at += kPieceFrames) {
      const int64_t count = std::min(kPieceFrames, frames - at);
      out.samples.resize(static_cast<size_t>((at + count) * from.channels));
      source.read(at, count, out.samples.data() + at * from.channels);
      if (askCancelled(cancelled)) return false;
    }
    return true;
  }
  const int toRate = out.format.rate;
  // Enough context for SDL's filter on either side, also when it shrinks the rate.
  const int64_t context = from.rate == toRate ? 0 : 64 + 8 * static_cast<int64_t>(from.rate) / toRate;
  // SDL's stream holds back up to 512 frames (more when it shrinks the rate) for its filter,
  // and its flush lets them out only in some cases; silence behind them pushes them out.
  const int64_t tail =
      from.rate == toRate ? 0 : 64 + 512 * std::max<int64_t>(1, (from.rate + toRate - 1) / toRate);
  TPieceConverter converter(from, out, std::llround(static_cast<double>(context) * toRate / from.rate));
  const int64_t pieceLength = pieceFrames(from.rate, toRate);
  std::vector<float> piece(static_cast<size_t>(pieceLength * from.channels));
  // count frames from `start` on, around the source's end as a loop goes.
  const auto putWrapped = [&](int64_t start, int64_t count) {
    for (int64_t done = 0; done < count;) {
      const int64_t at = ((start + done) % frames + frames) % frames;
      const int64_t n = std::min({count - done, frames - at, pieceLength});
      source.read(at, n, piece.data());
      converter.Put(piece.data(), n);
      done += n;
      if (askCancelled(cancelled)) return false;
    }
    return true;
  };
  const auto putSilence = [&](int64_t count) {
    std::fill(piece.begin(), piece.end(), 0.0f);
    for (int64_t done = 0; done < count; done += pieceLength)
      converter.Put(piece.data(), std::min(pieceLength, count - done));
    return true;
  };
  const bool wrap = looped && frames > 0;
  if (!(wrap ? putWrapped(-context, context) : putSilence(context))) return false;
  if (!putWrapped(0, frames)) return false;
  if (!(wrap ? putWrapped(0, context) : putSilence(context))) return false;
  putSilence(tail);
  converter.Finish();
  out.samples.resize(static_cast<size_t>(out.frames * out.format.channels));
  return true;
}

}  // namespace

TSoundFileError::TSoundFileError(const std::string& path, const std::string& reason)
    : std::runtime_error("Cannot play the sound file \"" + path + "\": " + reason) {}

void TSoundFile::TCloser::operator()(sf_private_tag* file) const { sf_close(file); }

TSoundFile::TSoundFile(const std::string& path)
    : path_(path), fd_(NamingFile(path, [&] { return platform::OpenRegularFile(path); })) {
  SF_INFO info{};
  file_.reset(sf_open_fd(fd_.get(), SFM_READ, &info, SF_FALSE));
  if (!file_) throw TSoundFileError(path, sf_strerror(nullptr));
  if (info.samplerate < 1000 || info.samplerate > 384000)
    throw TSoundFileError(path, "unsupported sample rate " + std::to_string(info.samplerate));
  if (!convertibleLayout(info.channels))
    throw TSoundFileError(path, "unsupported channel count " + std::to_string(info.channels));
  format_ = {info.samplerate, info.channels};
  // libsndfile's word for a header that gives no total length: the file is counted later.
  if (info.frames == SF_COUNT_MAX) return;
  NamingFile(path, [&] { checkLength(info.frames, info.samplerate); });
  frames_ = info.frames;
}

TSoundFile::~TSoundFile() = default;

bool TSoundFile::Count(const std::function<bool()>& cancelled) {
  if (frames_) return true;
  return NamingFile(path_, [&] {
    std::vector<float> block(static_cast<size_t>(kPieceFrames * format_.channels));
    int64_t counted = 0;
    for (int64_t got = kPieceFrames; got == kPieceFrames;) {
      got = readSome(counted, kPieceFrames, block.data());
      counted += got;
      checkLength(counted, format_.rate);
      if (askCancelled(cancelled)) return false;
    }
    frames_ = counted;
    return true;
  });
}

void TSoundFile::Read(int64_t at, int64_t count, float* out) {
  if (readSome(at, count, out) != count)
    throw TSoundFileError(path_, "it ended early, after " + std::to_string(position_) + " of its " +
                                     std::to_string(frames_.value_or(0)) + " frames");
}

int64_t TSoundFile::readSome(int64_t at, int64_t count, float* out) {
  if (at != position_ && sf_seek(file_.get(), at, SEEK_SET) != at)
    throw TSoundFileError(path_, std::string("cannot seek in it: ") + sf_strerror(file_.get()));
  position_ = at;
  const sf_count_t got = std::max<sf_count_t>(sf_readf_float(file_.get(), out, count), 0);
  position_ += got;
  if (got != count && sf_error(file_.get()) != SF_ERR_NO_ERROR)
    throw TSoundFileError(path_, std::string("decoding failed: ") + sf_strerror(file_.get()));
  return got;
}

void CheckDecodedSize(const TSoundFile& file, TSoundFormat format) {
  if (const std::optional<int64_t> frames = file.Frames())
    NamingFile(file.Path(), [&] { checkSize(FrameAtRate(*frames, file.Format().rate, format.rate), format); });
}

std::shared_ptr<const TSampleBuffer> DecodeSoundFile(TSoundFile& file, TSoundFormat format, bool looped,
                                                     const std::function<bool()>& cancelled) {
  if (!file.Count(cancelled)) return nullptr;
  CheckDecodedSize(file, format);
  return NamingFile(file.Path(), [&]() -> std::shared_ptr<const TSampleBuffer> {
    if (askCancelled(cancelled)) return nullptr;
    const int64_t frames = *file.Frames();
    auto decoded = bufferFor(format, FrameAtRate(frames, file.Format().rate, format.rate));
    const TSource source{file.Format(), frames,
                         [&file](int64_t at, int64_t count, float* out) { file.Read(at, count, out); }};
    if (!convert(source, *decoded, looped, cancelled)) return nullptr;
    return decoded;
  });
}

int64_t FrameAtRate(int64_t frame, int fromRate, int toRate) {
  return frame * toRate / fromRate;
}

std::shared_ptr<const TSampleBuffer> ConvertWave(const std::shared_ptr<const TSampleBuffer>& wave,
                                                 TSoundFormat format, int64_t frames, bool looped) {
  if (wave->format == format) return wave;
  checkSize(frames, format);
  auto converted = bufferFor(format, frames);
  const int channels = wave->format.channels;
  const TSource source{wave->format, wave->frames, [&wave, channels](int64_t at, int64_t count, float* out) {
                         std::copy_n(wave->samples.begin() + at * channels, count * channels, out);
                       }};
  convert(source, *converted, looped, {});
  return converted;
}

}  // namespace platform::audio
