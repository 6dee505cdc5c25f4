#include "AudioOut.h"

#include <QString>
#include <algorithm>

#include "AudioGraph.h"
#include "AudioMixer.h"
#include "OutputRenderer.h"
#include "WavePlayer.h"
#include "platform/ErrorReporter.h"

namespace platform {
namespace {

constexpr audio::TDeviceFormat kWantedFormat{48000, 2};

int openingHolds = 0;

bool isDefaultName(const std::string& name) {
  return QString::fromStdString(name).compare("Default", Qt::CaseInsensitive) == 0;
}

}  // namespace

void TALAudioDevice::GetDeviceList(std::vector<std::string>& list) const { list = audio::Backend().DeviceNames(); }

TALAudioOut::TALAudioOut(std::string name, int bufferFrames)
    : TAudioComponent(TKind::Output),
      name_(std::move(name)),
      bufferFrames_(bufferFrames),
      renderer_(std::make_unique<audio::TOutputRenderer>(audio::RegisterOutput(*this))) {}

TALAudioOut::~TALAudioOut() {
  close();
  InputPin.Disconnect();
  audio::UnregisterOutput(*this);
}

void TALAudioOut::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (!enabled)
    close();
  else if (openingHolds == 0)
    open();
}

void TALAudioOut::open() {
  try {
    device_ = audio::Backend().OpenDevice(*this, resolvedDeviceName(), kWantedFormat, bufferFrames_, *renderer_);
  } catch (const std::exception& e) {
    goSilent("the device \"" + Device.DeviceName() + "\" cannot be opened (" + e.what() + ")", kWantedFormat);
    return;
  }
  silentFor_.reset();
  start();
}

void TALAudioOut::openDeferred() {
  if (enabled_ && !device_) open();
}

void TALAudioOut::close() {
  device_.reset();
  active_ = false;
  renderer_->Clear();
}

void TALAudioOut::start() {
  deviceFormat_ = device_->DeviceFormat();
  active_ = false;
  renderer_->SetDevice(deviceFormat_.channels, device_->QueuedFrames());
  device_->Start();
  replan();
}

void TALAudioOut::goSilent(const std::string& reason, audio::TDeviceFormat deviceFormat) {
  device_ = audio::Backend().OpenSilentClock(*this, deviceFormat, *renderer_);
  start();
  if (silentFor_ == Device.DeviceName()) return;
  silentFor_ = Device.DeviceName();
  ReportError("The sound output " + name_ + " plays silently: " + reason + ".");
}

void TALAudioOut::replan() {
  if (!device_) return;
  const auto* mixer = InputPin.Source() ? static_cast<const TALAudioMixer*>(&InputPin.Source()->Owner()) : nullptr;
  const int mixChannels = mixer && mixer->FixedChannels() > 0 ? mixer->FixedChannels() : deviceFormat_.channels;
  auto plan = std::make_unique<audio::TOutputPlan>(deviceFormat_, mixChannels);
  for (int i = 0; mixer && i < mixer->Channels.Count(); ++i) {
    const TALAudioMixerChannelItem& channel = *mixer->Channels[i];
    if (channel.InputPin.Source() == nullptr) continue;
    auto& player = static_cast<TALWavePlayer&>(channel.InputPin.Source()->Owner());
    // A channel that cannot be converted stays silent; the others still play.
    RunReported([&] {
      if (auto voice = audio::VoiceOf(player, *this, deviceFormat_.rate, mixChannels))
        plan->AddChannel({channel.cell_, voice});
    });
  }
  const bool toPlay = !plan->Empty();
  renderer_->Publish(std::move(plan));
  // An output that has nothing to play any more goes idle once its renderer says so.
  if (toPlay && !active_) {
    active_ = true;
    device_->SetActive(true);
  }
}

void TALAudioOut::settle() {
  if (!device_ || !active_ || !renderer_->Idle()) return;
  active_ = false;
  device_->SetActive(false);
}

void TALAudioOut::checkDevice() {
  if (!device_ || !device_->Lost()) return;
  const audio::TDeviceFormat deviceFormat = deviceFormat_;
  close();
  goSilent("the device \"" + Device.DeviceName() + "\" was lost", deviceFormat);
}

std::string TALAudioOut::resolvedDeviceName() const {
  const std::string& name = Device.DeviceName();
  if (isDefaultName(name)) return "";
  const std::vector<std::string> names = audio::Backend().DeviceNames();
  return std::find(names.begin(), names.end(), name) != names.end() ? name : "";
}

namespace audio {

TDeferredOpening::TDeferredOpening() { ++openingHolds; }

TDeferredOpening::~TDeferredOpening() {
  if (--openingHolds == 0) OpenDeferred();
}

}  // namespace audio
}  // namespace platform
