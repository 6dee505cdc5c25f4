/*
 * Builds mixer channels and the mixer, rejects channel counts outside 0 to 2, and unlinks every
 * pin before teardown. A coefficient is kept twice: as a double for main-thread readers, and in a
 * shared atomic float cell that render plans read.
 */
#include "AudioMixer.h"

#include <stdexcept>

namespace platform {

TALAudioMixerChannelItem::TALAudioMixerChannelItem(TALAudioMixer& mixer)
    : TAudioComponent(TKind::MixerChannel), mixer_(mixer), cell_(std::make_shared<std::atomic<float>>(1.0f)) {}

void TALAudioMixerChannelItem::SetCoefficient(double coefficient) {
  coefficient_ = coefficient;
  // Relaxed order is enough because the cell carries one value on its own, which the audio thread
  // reads at its next buffer.
  cell_->store(static_cast<float>(coefficient), std::memory_order_relaxed);
}

TALAudioMixerChannelItem* TALAudioMixerChannels::Add() {
  items_.push_back(std::make_unique<TALAudioMixerChannelItem>(mixer_));
  return items_.back().get();
}

TALAudioMixer::TALAudioMixer(int fixedChannels)
    : TAudioComponent(TKind::Mixer), fixedChannels_(fixedChannels) {
  if (fixedChannels < 0 || fixedChannels > 2) throw std::invalid_argument("Unsupported mixer channel count");
}

// Unlinking replans the outputs, so it happens while the whole mixer is still there.
TALAudioMixer::~TALAudioMixer() {
  OutputPin.Disconnect();
  for (int i = 0; i < Channels.Count(); ++i) Channels[i]->InputPin.Disconnect();
}

}  // namespace platform
