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

bool isListed(const std::string& name) {
  const std::vector<std::string> names = audio::Backend().DeviceNames();
  return std::find(names.begin(), names.end(), name) != names.end();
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

TALAudioOut::TState TALAudioOut::state() const {
  if (!silentClock_) return device_ ? TState::OnDevice : TState::Closed;
  return device_ ? TState::SilentBeside : TState::Silent;
}

// Also a retry. The device takes the output at once, in place of what renders it now: a sink
// that is not ready yet plays the sound late rather than losing it to the silent clock.
void TALAudioOut::open() {
  watch_.Tried(audio::Backend().ListGeneration());
  const std::string& name = Device.DeviceName();
  const bool listed = isListed(name);
  standIn_ = !listed && !isDefaultName(name);
  std::unique_ptr<audio::TAudioDevice> device;
  try {
    device = audio::Backend().OpenDevice(*this, listed ? name : "", kWantedFormat, bufferFrames_, *renderer_);
  } catch (const std::exception& e) {
    if (state() == TState::Closed)
      goSilent("the device \"" + name + "\" cannot be opened (" + e.what() + ")", kWantedFormat);
    return;
  }
  device_ = std::move(device);
  active_ = false;
  silentFor_.reset();
  takeBack();
}

void TALAudioOut::openDeferred() {
  if (enabled_ && state() == TState::Closed) open();
}

void TALAudioOut::close() {
  silentClock_.reset();
  device_.reset();
  active_ = false;
  renderer_->Clear();
}

// The device renders the output from now on, in place of the silent clock.
void TALAudioOut::takeBack() {
  silentClock_.reset();
  start(*device_);
}

// The device renders the output from now on; nothing else does.
void TALAudioOut::start(audio::TAudioDevice& device) {
  deviceFormat_ = device.DeviceFormat();
  renderer_->SetDevice(deviceFormat_.channels, device.QueuedFrames());
  device.SetRendering(true);
  device.Start();
  watch_.Start(device_ ? device_->Progress() : audio::TDeviceProgress{});
  replan();
}

void TALAudioOut::goSilent(const std::string& reason, audio::TDeviceFormat deviceFormat) {
  if (device_) device_->SetRendering(false);
  silentClock_ = audio::Backend().OpenSilentClock(*this, deviceFormat, *renderer_);
  start(*silentClock_);
  if (silentFor_ == Device.DeviceName()) return;
  silentFor_ = Device.DeviceName();
  ReportError("The sound output " + name_ + " plays silently: " + reason + ".");
}

void TALAudioOut::replan() {
  if (!device_ && !silentClock_) return;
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
  // A sound that starts while the output waits for its device tries the device first where the
  // device list has changed since the last try (a sound server that has just come back): the
  // silent clock would take the sound's head while the next check comes, or while it opens.
  if (toPlay && !active_ && deviceMayBeBack()) {
    open();
    if (state() == TState::OnDevice) return;  // its start has planned the output anew
  }
  renderer_->Publish(std::move(plan));
  // An output that has nothing to play any more goes idle once its renderer says so.
  if (toPlay && !active_) setActive(true);
}

void TALAudioOut::settle() {
  if (active_ && renderer_->Idle()) setActive(false);
}

// The device hears of the output's activity also while a silent clock stands in for it. A sound
// that starts then waits for the device, up to the stall limit, rather than losing its head to
// the silent clock; a device that stalls again is not said twice.
void TALAudioOut::setActive(bool active) {
  active_ = active;
  if (device_) device_->SetActive(active);
  if (active && state() == TState::SilentBeside) takeBack();
}

// A stalled device keeps the output's activity, so that it is seen asking again.
void TALAudioOut::checkDevice() {
  const TState now = state();
  if (now == TState::Closed) return;
  if (device_ && device_->Lost()) {
    const audio::TDeviceFormat deviceFormat = deviceFormat_;
    device_.reset();
    if (now == TState::OnDevice) goSilent("the device \"" + Device.DeviceName() + "\" was lost", deviceFormat);
    return;
  }
  if (now == TState::OnDevice && watch_.Stalled(device_->Progress(), active_))
    goSilent("the device \"" + Device.DeviceName() + "\" takes no samples", deviceFormat_);
  else if (now == TState::SilentBeside && watch_.Asked(device_->Progress())) {
    silentFor_.reset();
    takeBack();
  }
  if (retryDue() && wantsDevice()) open();
}

// Only its own device takes an output back: the one it names, or the default, which also stands
// in for a named device that is absent (not for one that went away while it played on it).
// A stand-in that plays moves only to its named device.
bool TALAudioOut::wantsDevice() const {
  const std::string& name = Device.DeviceName();
  if (device_) return standIn_ && isListed(name);
  return isDefaultName(name) || standIn_ || isListed(name);
}

bool TALAudioOut::deviceMayBeBack() const {
  return state() == TState::Silent && watch_.ListChanged(audio::Backend().ListGeneration()) && wantsDevice();
}

bool TALAudioOut::retryDue() { return watch_.RetryDue(audio::Backend().ListGeneration()); }

namespace audio {

TDeferredOpening::TDeferredOpening() { ++openingHolds; }

TDeferredOpening::~TDeferredOpening() {
  if (--openingHolds == 0) OpenDeferred();
}

}  // namespace audio
}  // namespace platform
