#pragma once
// A sound file decoded off the main thread, so that a long file holds no other sound back: the
// main thread goes on at once, and the result comes back through the Qt event loop.
//
// Main thread: every member, and the done callback, which the event loop runs. One worker
// thread of the process decodes the files, one after the other in the order they were asked
// for, so that requests that come in a burst cost neither threads nor memory beyond one file
// at a time: a decoding cancelled before the worker took it is dropped unseen, one cancelled
// while it runs stops at its next block and frees what it had. An urgent decoding (an alert's)
// goes ahead of every other that waits, and one that runs pauses for it at its next block, so
// that an alert never waits for long files; the paused one then holds what it has decoded so
// far beside the urgent one. The worker owns the file while it decodes and never touches the
// player. It starts with the first decoding and is joined at the process's exit.
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "WaveData.h"

namespace platform::audio {

// Whether the main thread decodes file into format itself: when that is quick (a short
// sound whose header gives its length), or when there is no Qt application to bring a
// worker's result back.
bool DecodeInline(const TSoundFile& file, TSoundFormat format);

class TWaveDecoding {
 public:
  // The decoded samples and the file's frames (TSoundFile::Frames, counted when its header did
  // not give them), or else the error (a TSoundFileError, which names the file).
  using TDone =
      std::function<void(std::shared_ptr<const TSampleBuffer> decoded, int64_t fileFrames, std::exception_ptr error)>;

  // Queues the decoding of file into format (DecodeSoundFile) for the worker, ahead of every
  // decoding that is not urgent when urgent; done runs once it has ended, unless the decoding
  // was cancelled first. Throws TSoundFileError when the worker cannot be started.
  TWaveDecoding(std::unique_ptr<TSoundFile> file, TSoundFormat format, bool looped, bool urgent, TDone done);
  // Cancels the decoding: done never runs after this.
  ~TWaveDecoding();
  TWaveDecoding(const TWaveDecoding&) = delete;
  TWaveDecoding& operator=(const TWaveDecoding&) = delete;

  struct TJob;  // what the worker runs; shared with it

 private:
  const std::shared_ptr<TJob> job_;
};

// Test seam. run: called with each decoding instead of queueing it for the worker; the test
// calls the decoding when it likes, on any thread, and its result comes through the event loop
// as the worker's would. asked: called on the decoding's thread, with the file's path, each
// time the decoding looks whether it was cancelled (before it reserves its samples, and after
// each block). Empty functions restore the worker.
struct TDecodeSeam {
  std::function<void(std::function<void()> decode)> run;
  std::function<void(const std::string& path)> asked;
};
void SetDecodeSeamForTest(TDecodeSeam seam);

}  // namespace platform::audio
