#pragma once
// One start of a wave player (a playback) and its voices. A voice is the playback converted to
// one mixer's format; it is built on the main thread and then read and advanced only by the
// audio thread that renders the output it feeds. Both are shared (shared_ptr) between the
// wave player and the output plans that render them, and freed on the main thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "SpscRing.h"
#include "WaveData.h"

namespace platform::audio {

// The wave player's block size, in frames at the file's rate.
inline constexpr int64_t kBlockFrames = 1024;

// A progress event as it travels from an audio thread to the main thread.
struct TProgressEvent {
  uint64_t serial = 0;    // the playback that produced the block
  uint64_t sequence = 0;  // the block's number in the playback, counting on across loop passes
  int64_t start = 0;
  int64_t end = 0;
  int64_t current = 0;
};

using TProgressRing = TSpscRing<TProgressEvent>;

struct TPlayback {
  TPlayback(uint64_t serial, int64_t fileFrames, int fileRate, std::shared_ptr<const TSampleBuffer> kept, bool loop,
            bool paused)
      : serial(serial), fileFrames(fileFrames), fileRate(fileRate), kept(std::move(kept)), loop(loop), paused(paused) {}

  const uint64_t serial;  // unique in the process
  // The file's length and rate, in which its blocks and progress are counted.
  const int64_t fileFrames;
  const int fileRate;
  // The file's samples in the format that the player keeps: its output's when it started.
  const std::shared_ptr<const TSampleBuffer> kept;
  std::atomic<bool> loop;
  std::atomic<bool> paused;
  // Only this voice produces, so that a voice left in a plan that is being replaced stops at
  // once when the playback moves to another output.
  std::atomic<uint64_t> activeVoice{0};
  // How many blocks' progress events were queued (the next block's sequence); a voice that
  // takes over starts with that block. It never goes back: the voice taken over may still be
  // mixing on its own output's thread and queue a block that its successor has passed.
  std::atomic<uint64_t> queued{0};
  // Main thread only: the sequence of the block whose event the player gets next, and the
  // events of later blocks that came before it. Each output queues in a ring of its own, so a
  // voice that took over may have its events drained before those of the voice it took over
  // from, and both may queue the blocks around the takeover.
  uint64_t due = 0;
  std::vector<TProgressEvent> early;
};

class TVoice {
 public:
  // Main thread. wave: playback's file converted to the mixer's format.
  TVoice(std::shared_ptr<TPlayback> playback, std::shared_ptr<const TSampleBuffer> wave, uint64_t id);
  TVoice(const TVoice&) = delete;
  TVoice& operator=(const TVoice&) = delete;

  // Audio thread. Adds `frames` frames of the playback, times gain, to mix (interleaved in the
  // wave's channel count). A block's progress event is pushed once its last frame is mixed, so
  // that its end minus its current sample counts what is still to be heard. When the ring is
  // full the voice waits at the block's end, silent, until the event fits. True when an event
  // was pushed.
  bool MixInto(float* mix, int frames, float gain, TProgressRing& events) noexcept;

  // Audio thread: whether the voice has anything left to mix or to report (a paused one holds
  // its place, so it has).
  bool Sounding() const noexcept;

  TSoundFormat Format() const { return wave_->format; }

 private:
  bool passEnded() const noexcept;
  bool startBlock(bool& silentBlockDone) noexcept;
  void mixFrames(float* mix, int64_t frames, float gain) const noexcept;
  void markQueued() noexcept;

  const std::shared_ptr<TPlayback> playback_;
  const std::shared_ptr<const TSampleBuffer> wave_;
  const uint64_t id_;
  const int64_t fileFrames_;
  const int fileRate_;
  const uint64_t blocksPerPass_;  // an empty file has one, without frames
  // Audio-thread state.
  uint64_t next_;       // the sequence of the block to start next
  int64_t outPos_ = 0;  // next frame of wave_ to mix
  int64_t outEnd_ = 0;  // frame of wave_ where the current block ends
  bool eventWaiting_ = false;
  TProgressEvent event_;  // the current block's
};

}  // namespace platform::audio
