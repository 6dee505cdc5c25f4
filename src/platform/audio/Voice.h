#pragma once
// One start of a wave player (a playback) and its voices. A voice is the playback converted to
// one mixer's format; it is built on the main thread and then read and advanced only by the
// audio thread that renders the output it feeds. Both are shared (shared_ptr) between the
// wave player and the output plans that render them, and freed on the main thread.
#include <atomic>
#include <cstdint>
#include <memory>

#include "SpscRing.h"
#include "WaveData.h"

namespace platform::audio {

// The wave player's block size, in frames at the file's rate.
inline constexpr int64_t kBlockFrames = 1024;

// A progress event as it travels from an audio thread to the main thread.
struct TProgressEvent {
  uint64_t serial = 0;  // the playback that produced the block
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
  // The end of the last block whose progress event was queued; a voice that takes over starts
  // there.
  std::atomic<int64_t> position{0};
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

  int Rate() const { return wave_->rate; }
  int Channels() const { return wave_->channels; }

 private:
  bool startBlock(bool& silentBlockDone) noexcept;
  void mixFrames(float* mix, int64_t frames, float gain) const noexcept;

  const std::shared_ptr<TPlayback> playback_;
  const std::shared_ptr<const TSampleBuffer> wave_;
  const uint64_t id_;
  const int64_t fileFrames_;
  const int fileRate_;
  // Audio-thread state.
  int64_t blockEnd_;  // file frame where the current block ends
  int64_t outPos_;    // next frame of wave_ to mix
  int64_t outEnd_;    // frame of wave_ where the current block ends
  bool producedAny_;
  bool eventWaiting_ = false;
  TProgressEvent event_;
};

}  // namespace platform::audio
