#include "Voice.h"

#include <algorithm>

namespace platform::audio {

TVoice::TVoice(std::shared_ptr<TPlayback> playback, std::shared_ptr<const TSampleBuffer> wave, uint64_t id)
    : playback_(std::move(playback)),
      wave_(std::move(wave)),
      id_(id),
      fileFrames_(playback_->fileFrames),
      fileRate_(playback_->fileRate),
      blockEnd_(playback_->position.load(std::memory_order_relaxed)),
      outPos_(FrameAtRate(blockEnd_, fileRate_, wave_->rate)),
      outEnd_(outPos_),
      producedAny_(blockEnd_ > 0) {}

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
      playback_->position.store(event_.current, std::memory_order_relaxed);
    }
    if (done == frames) return pushed;
    if (outPos_ == outEnd_ && !startBlock(silentBlockDone)) return pushed;
    const int64_t count = std::min<int64_t>(frames - done, outEnd_ - outPos_);
    mixFrames(mix + done * wave_->channels, count, gain);
    outPos_ += count;
    done += count;
    if (outPos_ == outEnd_) {
      event_ = {playback_->serial, 0, fileFrames_, blockEnd_};
      eventWaiting_ = true;
    }
  }
}

bool TVoice::Sounding() const noexcept {
  if (playback_->activeVoice.load(std::memory_order_acquire) != id_) return false;
  if (eventWaiting_ || outPos_ != outEnd_) return true;
  return !(blockEnd_ == fileFrames_ && producedAny_) || playback_->loop.load(std::memory_order_relaxed);
}

bool TVoice::startBlock(bool& silentBlockDone) noexcept {
  if (blockEnd_ == fileFrames_ && producedAny_) {
    if (!playback_->loop.load(std::memory_order_relaxed)) return false;
    blockEnd_ = 0;
    outPos_ = 0;
  }
  const int64_t end = std::min(blockEnd_ + kBlockFrames, fileFrames_);
  const int64_t outEnd = FrameAtRate(end, fileRate_, wave_->rate);
  // A block with nothing to mix (an empty file) passes at most once a render, so that a
  // looping one cannot spin.
  if (outEnd == outPos_) {
    if (silentBlockDone) return false;
    silentBlockDone = true;
  }
  blockEnd_ = end;
  outEnd_ = outEnd;
  producedAny_ = true;
  return true;
}

void TVoice::mixFrames(float* mix, int64_t frames, float gain) const noexcept {
  if (gain == 0.0f) return;
  const float* source = wave_->samples.data() + outPos_ * wave_->channels;
  const int64_t count = frames * wave_->channels;
  for (int64_t i = 0; i < count; ++i) mix[i] += source[i] * gain;
}

}  // namespace platform::audio
