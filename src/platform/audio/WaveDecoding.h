#pragma once
// A sound file decoded on a worker thread of its own, so that a long file holds no other sound
// back: the main thread goes on at once, and the result comes back through the Qt event loop.
//
// Main thread: every member, and the done callback, which the event loop runs. The worker owns
// the file while it decodes, never touches the player, and stops at the next block once the
// decoding is cancelled; its result is then dropped.
#include <functional>
#include <memory>
#include <string>

#include "WaveData.h"

namespace platform::audio {

// Whether the main thread decodes file into format itself: when that is quick (a short
// sound), or when there is no Qt application to bring a worker's result back.
bool DecodeInline(const TSoundFile& file, TSoundFormat format);

class TWaveDecoding {
 public:
  // The decoded samples, or else the error, which names the file.
  using TDone = std::function<void(std::shared_ptr<const TSampleBuffer> decoded, const std::string& error)>;

  // Starts decoding file into format (DecodeSoundFile) on a worker; done runs once it has
  // ended, unless the decoding was cancelled first. Throws std::runtime_error naming the file
  // when no worker can be started.
  TWaveDecoding(std::unique_ptr<TSoundFile> file, TSoundFormat format, bool looped, TDone done);
  // Cancels the decoding: done never runs after this.
  ~TWaveDecoding();
  TWaveDecoding(const TWaveDecoding&) = delete;
  TWaveDecoding& operator=(const TWaveDecoding&) = delete;

 private:
  struct TJob;
  const std::shared_ptr<TJob> job_;
};

// Test seam. run: called with each decoding instead of starting a worker; the test calls the
// decoding when it likes, on any thread, and its result comes through the event loop as a
// worker's would. afterBlock: called on the decoding's thread after each block it decoded.
// Empty functions restore the workers.
struct TDecodeSeam {
  std::function<void(std::function<void()> decode)> run;
  std::function<void()> afterBlock;
};
void SetDecodeSeamForTest(TDecodeSeam seam);

}  // namespace platform::audio
