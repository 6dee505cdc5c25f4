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

// Also a retry: the device opens beside what plays now, which goes once it is ready.
void TALAudioOut::open() {
  const std::string& name = Device.DeviceName();
  const bool listed = isListed(name);
  std::unique_ptr<audio::TAudioDevice> device;
  try {
    device = audio::Backend().OpenDevice(*this, listed ? name : "", kWantedFormat, bufferFrames_, *renderer_);
  } catch (const std::exception& e) {
    if (!device_ && !silentClock_)
      goSilent("the device \"" + name + "\" cannot be opened (" + e.what() + ")", kWantedFormat);
    return;
  }
  silentClock_.reset();
  device_ = std::move(device);
  active_ = false;
  standIn_ = !listed && !isDefaultName(name);
  silentFor_.reset();
  start(*device_);
}

void TALAudioOut::openDeferred() {
  if (enabled_ && !device_ && !silentClock_) open();
}

void TALAudioOut::close() {
  silentClock_.reset();
  device_.reset();
  active_ = false;
  renderer_->Clear();
}

// The device renders the output from now on; nothing else does.
void TALAudioOut::start(audio::TAudioDevice& device) {
  deviceFormat_ = device.DeviceFormat();
  renderer_->SetDevice(deviceFormat_.channels, device.QueuedFrames());
  device.SetRendering(true);
  device.Start();
  requests_ = device_ ? device_->Requests() : 0;
  stillChecks_ = 0;
  checksSinceRetry_ = 0;
  listGeneration_ = audio::Backend().ListGeneration();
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
  renderer_->Publish(std::move(plan));
  // An output that has nothing to play any more goes idle once its renderer says so.
  if (toPlay && !active_) setActive(true);
}

void TALAudioOut::settle() {
  if (active_ && renderer_->Idle()) setActive(false);
}

// The device hears of the output's activity also while a silent clock stands in for it, so
// that it asks for samples again when there is something to play.
void TALAudioOut::setActive(bool active) {
  active_ = active;
  if (device_) device_->SetActive(active);
}

void TALAudioOut::checkDevice() {
  if (!device_ && !silentClock_) return;
  if (device_ && device_->Lost()) {
    const audio::TDeviceFormat deviceFormat = deviceFormat_;
    device_.reset();
    if (!silentClock_) goSilent("the device \"" + Device.DeviceName() + "\" was lost", deviceFormat);
    return;
  }
  if (device_) watchDevice();
  // Only its own device takes an output back: the one it names, or the default.
  const std::string& name = Device.DeviceName();
  if (retryDue() && (!device_ || standIn_) && (isDefaultName(name) || isListed(name))) open();
}

// A stalled device keeps the output's activity, so that it is seen asking again.
void TALAudioOut::watchDevice() {
  const uint64_t requests = device_->Requests();
  const bool asked = requests != requests_;
  requests_ = requests;
  if (silentClock_) {
    if (!asked) return;
    silentClock_.reset();
    silentFor_.reset();
    start(*device_);
    return;
  }
  stillChecks_ = active_ && !asked ? stillChecks_ + 1 : 0;
  if (stillChecks_ >= audio::kStallChecks)
    goSilent("the device \"" + Device.DeviceName() + "\" takes no samples", deviceFormat_);
}

// When the backend's device list changed, and every kRetryChecks checks otherwise unless the
// backend tells every change.
bool TALAudioOut::retryDue() {
  audio::TAudioBackend& backend = audio::Backend();
  const uint64_t generation = backend.ListGeneration();
  if (generation == listGeneration_ && (backend.TellsListChanges() || ++checksSinceRetry_ < audio::kRetryChecks))
    return false;
  listGeneration_ = generation;
  checksSinceRetry_ = 0;
  return true;
}

namespace audio {

TDeferredOpening::TDeferredOpening() { ++openingHolds; }

TDeferredOpening::~TDeferredOpening() {
  if (--openingHolds == 0) OpenDeferred();
}

}  // namespace audio
}  // namespace platform
