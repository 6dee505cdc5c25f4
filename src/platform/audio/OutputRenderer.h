#pragma once
// The audio-thread half of an audio output: renders its current plan (the mixer's channels
// with their voices and coefficients) into the device's buffer and queues the progress events
// of the blocks it mixed. The output owns it, builds and publishes plans on the main thread,
// and keeps it alive longer than any device that renders it.
#include <SDL2/SDL.h>

#include <atomic>
#include <memory>
#include <vector>

#include "AudioBackend.h"
#include "PlanHandoff.h"
#include "Voice.h"

namespace platform::audio {

// What the audio thread renders until the next plan. Built on the main thread, then only
// read (its buffers written) by the audio thread; freed on the main thread.
class TOutputPlan {
 public:
  struct TChannel {
    std::shared_ptr<const std::atomic<float>> coefficient;
    std::shared_ptr<TVoice> voice;
  };

  // device: the device's format; mixChannels: the mixer's channel count.
  TOutputPlan(TDeviceFormat device, int mixChannels);

  void AddChannel(TChannel channel) { channels_.push_back(std::move(channel)); }

  // Audio thread: renders frames (any count) into out; true when progress events were queued.
  bool Render(float* out, int frames, TProgressRing& events) noexcept;

 private:
  void deliver(float* out, int frames) noexcept;

  static constexpr int kChunkFrames = kDeviceBufferFrames;
  const TDeviceFormat device_;
  const int mixChannels_;
  std::vector<TChannel> channels_;
  std::vector<float> mix_;
  SDL_AudioCVT spread_{};  // mixer channels to device channels, when they differ
  std::vector<float> spreadBuffer_;
};

class TOutputRenderer : public TRenderTarget {
 public:
  // wakeFd: written after each render that queued events (an eventfd the main thread watches).
  explicit TOutputRenderer(int wakeFd);

  void Render(float* out, int frames) noexcept override;

  // Main thread, before the device starts: the channel count of the device's buffers.
  void SetDeviceChannels(int channels) { deviceChannels_ = channels; }
  // Main thread.
  void Publish(std::unique_ptr<TOutputPlan> plan) { plans_.Publish(std::move(plan)); }
  void Clear() { plans_.Clear(); }
  TProgressRing& Events() { return events_; }

 private:
  // About a minute and a half of events of one playing channel; a full ring holds producers
  // back rather than losing an event.
  static constexpr size_t kEventCapacity = 4096;
  const int wakeFd_;
  int deviceChannels_ = 0;
  TPlanHandoff<TOutputPlan> plans_;
  TProgressRing events_{kEventCapacity};
};

}  // namespace platform::audio
