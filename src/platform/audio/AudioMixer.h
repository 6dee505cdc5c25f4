#pragma once
// The audio mixer: sums its channels, each scaled by its Coefficient, at the rate of the
// output that its OutputPin feeds, into its own channel count: a fixed one, or else the
// output's. Each channel's wave player is converted to that format (SDL_AudioStream) when it
// starts or when the format changes, on the main thread.
//
// Main thread: every member. The mixing itself runs on the audio thread of the output; a new
// coefficient reaches it at its next buffer through an atomic cell. The mixer owns its
// channels; they live as long as the mixer.
#include <atomic>
#include <memory>
#include <vector>

#include "Pins.h"

namespace platform {

class TALAudioMixer;
class TALAudioOut;

class TALAudioMixerChannelItem : public TAudioComponent {
 public:
  explicit TALAudioMixerChannelItem(TALAudioMixer& mixer);

  // 1 when created; 0 silences the channel. Any value is applied as it is.
  double Coefficient() const { return coefficient_; }
  void SetCoefficient(double coefficient);
  TALAudioMixer& Mixer() const { return mixer_; }

  TOWSinkPin InputPin{*this, TKind::WavePlayer};

 private:
  friend class TALAudioOut;
  TALAudioMixer& mixer_;
  double coefficient_ = 1.0;
  // Shared with the plans that render the channel, which may outlive the mixer briefly.
  std::shared_ptr<std::atomic<float>> cell_;
};

class TALAudioMixerChannels {
 public:
  explicit TALAudioMixerChannels(TALAudioMixer& mixer) : mixer_(mixer) {}

  // A new channel at the end, coefficient 1, input unlinked.
  TALAudioMixerChannelItem* Add();
  int Count() const { return static_cast<int>(items_.size()); }
  TALAudioMixerChannelItem* operator[](int index) const { return items_.at(static_cast<size_t>(index)).get(); }

 private:
  TALAudioMixer& mixer_;
  std::vector<std::unique_ptr<TALAudioMixerChannelItem>> items_;
};

class TALAudioMixer : public TAudioComponent {
 public:
  // fixedChannels: the mixer's output channel count, 1 or 2; 0 follows the output's device.
  explicit TALAudioMixer(int fixedChannels = 0);
  ~TALAudioMixer() override;

  int FixedChannels() const { return fixedChannels_; }

  TALAudioMixerChannels Channels{*this};
  TOWSourcePin OutputPin{*this};

 private:
  const int fixedChannels_;
};

}  // namespace platform
