#include "Voice.h"

#include <algorithm>

namespace platform::audio {

TVoice::TVoice(std::shared_ptr<TPlayback> playback, std::shared_ptr<const TSampleBuffer> wave, uint64_t id)
    : playback_(std::move(playback)),
      wave_(std::move(wave)),
      id_(id),
      fileFrames_(playback_->fileFrames),
      fileRate_(playback_->fileRate),
      blocksPerPass_(static_cast<uint64_t>(std::max<int64_t>(1, (fileFrames_ + kBlockFrames - 1) / kBlockFrames))),
      next_(playback_->queued.load(std::memory_order_acquire)) {}

bool TVoice::MixInto(float* mix, int frames, float gain, TProgressRing& events) noexcept {
  if (playback_->paused.load(std::memory_order_relaxed)) return false;
  if (playback_->activeVoice.load(std::memory_order_acquire) != id_) return false;
  bool pushed = false;
  bool silentBlockDone = false;
  int64_t done = 0;
  for (;;) {
    if (eventWaiting_) {
      if (!events.Push(event_)) return pushed;
      eventWaiting_ = false;
      pushed = true;
      // Only now: a voice that takes over starts after the last block whose event got through,
      // so a block whose event is still waiting is played, and reported, again.
      markQueued();
    }
    if (done == frames) return pushed;
    if (outPos_ == outEnd_ && !startBlock(silentBlockDone)) return pushed;
    const int64_t count = std::min<int64_t>(frames - done, outEnd_ - outPos_);
    mixFrames(mix + done * wave_->format.channels, count, gain);
    outPos_ += count;
    done += count;
    if (outPos_ == outEnd_) eventWaiting_ = true;
  }
}

bool TVoice::Sounding() const noexcept {
  if (playback_->activeVoice.load(std::memory_order_acquire) != id_) return false;
  if (eventWaiting_ || outPos_ != outEnd_) return true;
  return !passEnded() || playback_->loop.load(std::memory_order_relaxed);
}

// Every block of a pass has been started, so the next would begin the file again.
bool TVoice::passEnded() const noexcept { return next_ > 0 && next_ % blocksPerPass_ == 0; }

bool TVoice::startBlock(bool& silentBlockDone) noexcept {
  if (passEnded() && !playback_->loop.load(std::memory_order_relaxed)) return false;
  const int64_t start = static_cast<int64_t>(next_ % blocksPerPass_) * kBlockFrames;
  const int64_t end = std::min(start + kBlockFrames, fileFrames_);
  const int64_t outStart = FrameAtRate(start, fileRate_, wave_->format.rate);
  const int64_t outEnd = FrameAtRate(end, fileRate_, wave_->format.rate);
  // A block with nothing to mix (an empty file) passes at most once a render, so that a
  // looping one cannot spin.
  if (outEnd == outStart) {
    if (silentBlockDone) return false;
    silentBlockDone = true;
  }
  outPos_ = outStart;
  outEnd_ = outEnd;
  event_ = {playback_->serial, next_++, 0, fileFrames_, end};
  return true;
}

void TVoice::mixFrames(float* mix, int64_t frames, float gain) const noexcept {
  if (gain == 0.0f) return;
  const float* source = wave_->samples.data() + outPos_ * wave_->format.channels;
  const int64_t count = frames * wave_->format.channels;
  for (int64_t i = 0; i < count; ++i) mix[i] += source[i] * gain;
}

// The largest count wins: a voice that was taken over may queue a block after its successor
// has queued later ones. Release, so that the blocks counted are in the rings for whoever reads
// the count.
void TVoice::markQueued() noexcept {
  const uint64_t queued = event_.sequence + 1;
  uint64_t seen = playback_->queued.load(std::memory_order_relaxed);
  while (seen < queued &&
         !playback_->queued.compare_exchange_weak(seen, queued, std::memory_order_release, std::memory_order_relaxed)) {
  }
}

}  // namespace platform::audio
