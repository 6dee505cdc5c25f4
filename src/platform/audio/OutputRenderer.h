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
  bool Empty() const { return channels_.empty(); }

  struct TRendered {
    bool queued = false;    // progress events were queued
    bool sounding = false;  // a voice had something to mix
  };
  // Audio thread: renders frames (any count) into out.
  TRendered Render(float* out, int frames, TProgressRing& events) noexcept;

  // Set by the renderer when it is published.
  uint64_t generation = 0;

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

// It also tells when the output has gone idle: the latest plan has rendered nothing but silence
// for as long as the device holds samples, so that the last sound has been heard to its end.
class TOutputRenderer : public TRenderTarget {
 public:
  // wakeFd: written after each render that queued events or found the output idle (an eventfd
  // the main thread watches).
  explicit TOutputRenderer(int wakeFd);

  void Render(float* out, int frames) noexcept override;
  void SetQueuedFrames(int frames) noexcept override { idleAfter_.store(frames, std::memory_order_relaxed); }

  // Main thread, before the device starts: the channel count of the device's buffers and the
  // frames that it holds queued.
  void SetDevice(int channels, int queuedFrames) {
    deviceChannels_ = channels;
    SetQueuedFrames(queuedFrames);
  }
  // Main thread.
  void Publish(std::unique_ptr<TOutputPlan> plan) {
    plan->generation = ++published_;
    plans_.Publish(std::move(plan));
  }
  void Clear() { plans_.Clear(); }
  // Main thread: frees the plans that the audio thread has replaced, and the sounds that only
  // they held, also when no plan follows.
  void Collect() { plans_.Collect(); }
  TProgressRing& Events() { return events_; }
  // Main thread: whether the plan published last has gone idle.
  bool Idle() const { return idleGeneration_.load(std::memory_order_acquire) == published_; }

 private:
  void wake() noexcept;

  // About a minute and a half of events of one playing channel; a full ring holds producers
  // back rather than losing an event.
  static constexpr size_t kEventCapacity = 4096;
  const int wakeFd_;
  int deviceChannels_ = 0;
  std::atomic<int> idleAfter_{0};  // the device's queued frames, which follow it when it moves
  uint64_t published_ = 0;  // main thread
  TPlanHandoff<TOutputPlan> plans_;
  TProgressRing events_{kEventCapacity};
  // Audio thread: silence rendered since a voice last had something to mix.
  int64_t silentFrames_ = 0;
  std::atomic<uint64_t> idleGeneration_{0};
};

}  // namespace platform::audio
