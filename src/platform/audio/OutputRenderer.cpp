/*
 * Renders device buffers on the audio thread: the renderer takes the latest published plan, which
 * mixes its voices chunk by chunk and copies or converts each chunk out. After each render it
 * wakes the main thread when events were queued, and once per plan generation when silence has
 * lasted the device's queued frames.
 */
#include "OutputRenderer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace platform::audio {

TOutputPlan::TOutputPlan(TDeviceFormat device, int mixChannels)
    : device_(device),
      mixChannels_(mixChannels),
      mix_(static_cast<size_t>(kChunkFrames * mixChannels)) {
  // With equal channel counts, deliver copies the mix straight out and spread_ stays unused.
  if (mixChannels == device.channels) return;
  SDL_BuildAudioCVT(&spread_, AUDIO_F32SYS, static_cast<Uint8>(mixChannels), device.rate, AUDIO_F32SYS,
                    static_cast<Uint8>(device.channels), device.rate);
  // SDL converts in place and needs len_mult times the input's room.
  spreadBuffer_.resize(static_cast<size_t>(kChunkFrames * mixChannels * std::max(spread_.len_mult, 1)) +
                       static_cast<size_t>(kChunkFrames * device.channels));
}

TOutputPlan::TRendered TOutputPlan::Render(float* out, int frames, TProgressRing& events) noexcept {
  TRendered rendered;
  // Looked at before mixing, so that the render that mixes a sound's last frames counts.
  for (const TChannel& channel : channels_) rendered.sounding |= channel.voice->Sounding();
  for (int done = 0; done < frames;) {
    // For 2.5 chunks of frames, the loop mixes two full chunks, then a half one.
    const int count = std::min(kChunkFrames, frames - done);
    std::fill_n(mix_.begin(), count * mixChannels_, 0.0f);
    // queued accumulates over channels and chunks, so one wake covers the whole render.
    for (const TChannel& channel : channels_)
      rendered.queued |= channel.voice->MixInto(mix_.data(), count,
                                       channel.coefficient->load(std::memory_order_relaxed), events);
    deliver(out + static_cast<ptrdiff_t>(done) * device_.channels, count);
    done += count;
  }
  return rendered;
}

void TOutputPlan::deliver(float* out, int frames) noexcept {
  const size_t mixBytes = sizeof(float) * static_cast<size_t>(frames * mixChannels_);
  if (mixChannels_ == device_.channels) {
    std::memcpy(out, mix_.data(), mixBytes);
    return;
  }
  std::memcpy(spreadBuffer_.data(), mix_.data(), mixBytes);
  spread_.buf = reinterpret_cast<Uint8*>(spreadBuffer_.data());
  spread_.len = static_cast<int>(mixBytes);
  SDL_ConvertAudio(&spread_);
  std::memcpy(out, spreadBuffer_.data(), sizeof(float) * static_cast<size_t>(frames * device_.channels));
}

TOutputRenderer::TOutputRenderer(int wakeFd) : wakeFd_(wakeFd) {}

void TOutputRenderer::Render(float* out, int frames) noexcept {
  TOutputPlan* plan = plans_.Acquire();
  TOutputPlan::TRendered rendered;
  // idleGeneration_ starts at 0, so silence without a plan never wakes for idleness.
  if (plan == nullptr)
    std::memset(out, 0, sizeof(float) * static_cast<size_t>(frames * deviceChannels_));
  else
    rendered = plan->Render(out, frames, events_);
  if (rendered.queued) wake();
  if (rendered.sounding) {
    silentFrames_ = 0;
    return;
  }
  silentFrames_ += frames;
  const uint64_t generation = plan == nullptr ? 0 : plan->generation;
  // For example, with idleAfter_ 4096 and silent renders of 1024 frames, the fourth render stores
  // the generation and wakes; later silent renders of that plan return here.
  if (silentFrames_ < idleAfter_.load(std::memory_order_relaxed) || idleGeneration_.load(std::memory_order_relaxed) == generation) return;
  // Release pairs with the acquire load in Idle.
  idleGeneration_.store(generation, std::memory_order_release);
  wake();
}

void TOutputRenderer::wake() noexcept {
  const uint64_t one = 1;
  // A full counter (never in practice) only means the main thread is awake already.
  [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof(one));
}

}  // namespace platform::audio
