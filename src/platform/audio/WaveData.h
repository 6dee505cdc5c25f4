#pragma once
// Sample data of the audio layer: a sound file opened with its header read, decoded block by
// block straight into the format that its player keeps, and kept samples converted to another
// mixer's format. They allocate and read files, so they never run on an audio thread, which
// only reads the finished, immutable buffers. Any other thread; one object is used by one
// thread at a time (a player hands its file over to a worker, WaveDecoding.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/FileDescriptor.h"

struct sf_private_tag;  // libsndfile's SNDFILE

namespace platform::audio {

// A rate and a channel count.
struct TSoundFormat {
  int rate = 0;
  int channels = 0;
  bool operator==(const TSoundFormat&) const = default;
};

// Interleaved 32-bit float frames in one format.
struct TSampleBuffer {
  TSoundFormat format;
  int64_t frames = 0;
  std::vector<float> samples;
};

// The error about the sound file at path, giving reason.
class TSoundFileError : public std::runtime_error {
 public:
  TSoundFileError(const std::string& path, const std::string& reason);
};

// Gives work(). What it throws comes out as the error about the file at path, unless it names a
// file already: running out of memory as "not enough memory", a system error by its message.
template <typename TWork>
auto NamingFile(const std::string& path, TWork&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const TSoundFileError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw TSoundFileError(path, "not enough memory");
  } catch (const std::system_error& e) {
    throw TSoundFileError(path, e.code().message());
  } catch (const std::exception& e) {
    throw TSoundFileError(path, e.what());
  }
}

class TSoundFile {
 public:
  // Opens path and reads its header. Throws TSoundFileError when it is not a regular file (or a
  // link to one; nothing else is opened, so a FIFO never blocks), cannot be opened or has no
  // header that libsndfile reads, has a rate or layout the mixer cannot convert, or its header
  // gives more than 20 minutes.
  explicit TSoundFile(const std::string& path);
  ~TSoundFile();
  TSoundFile(const TSoundFile&) = delete;
  TSoundFile& operator=(const TSoundFile&) = delete;

  const std::string& Path() const { return path_; }
  TSoundFormat Format() const { return format_; }
  // None while the header gives no total length (a FLAC file may leave it out) and the file has
  // not been counted yet.
  std::optional<int64_t> Frames() const { return frames_; }

  // Reads the file to its end to learn its frames, unless they are known; cancelled is asked
  // after every block, and once it says true the count ends, false. Throws TSoundFileError when
  // the file goes on beyond 20 minutes (found at that point) or cannot be read.
  bool Count(const std::function<bool()>& cancelled);

  // Reads count frames from frame `at` on into out. Throws TSoundFileError when they cannot be
  // read, also when the file ends before them.
  void Read(int64_t at, int64_t count, float* out);

 private:
  struct TCloser {
    void operator()(sf_private_tag* file) const;
  };

  // Reads up to count frames from frame `at` on into out; fewer only where the file ends.
  int64_t readSome(int64_t at, int64_t count, float* out);

  const std::string path_;
  TFileDescriptor fd_;  // outlives file_, which reads through it
  std::unique_ptr<sf_private_tag, TCloser> file_;
  TSoundFormat format_;
  std::optional<int64_t> frames_;
  int64_t position_ = 0;
};

// Throws TSoundFileError when file decoded into format would hold more than 512 MB of samples.
// A file whose frames are not known yet passes.
void CheckDecodedSize(const TSoundFile& file, TSoundFormat format);

// file's samples in format, with FrameAtRate(file.Frames()) frames, converted block by block as
// they are decoded, so that no more than the result and a block are held at a time; the
// result's memory is reserved at once and touched only as the blocks arrive. A file whose
// header gives no length is counted first (TSoundFile::Count). looped: the edges are converted
// as the file's end joins its start, so that a loop has no seam; otherwise as silence before
// and after. cancelled is asked before the result is reserved and after every block; once it
// says true, the decoding ends, frees what it had, and gives null. Throws TSoundFileError when
// the file is too long, the result would be too large (CheckDecodedSize), decoding or
// converting fails, or memory runs out.
std::shared_ptr<const TSampleBuffer> DecodeSoundFile(TSoundFile& file, TSoundFormat format, bool looped,
                                                     const std::function<bool()>& cancelled = {});

// The frame at rate `toRate` that plays at the moment of frame `frame` at rate `fromRate`.
int64_t FrameAtRate(int64_t frame, int fromRate, int toRate);

// wave in format with `frames` frames (cut or padded with silence), looped or not as
// DecodeSoundFile does. Gives wave itself when it already has that format. Throws
// std::runtime_error when the result would hold more than 512 MB of samples (before
// converting), or when the converter fails; std::bad_alloc when memory runs out.
std::shared_ptr<const TSampleBuffer> ConvertWave(const std::shared_ptr<const TSampleBuffer>& wave,
                                                 TSoundFormat format, int64_t frames, bool looped);

}  // namespace platform::audio
