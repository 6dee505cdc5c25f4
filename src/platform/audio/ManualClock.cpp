#include "ManualClock.h"

#include <algorithm>
#include <stdexcept>

#include "AudioGraph.h"

namespace platform {

class TManualAudioClock::TDevice : public audio::TAudioDevice {
 public:
  TDevice(TManualAudioClock& clock, TRecord& record, audio::TRenderTarget& target)
      : clock_(clock), record_(record), target_(target) {
    clock_.devices_.push_back(this);
    record_.open = true;
  }
  ~TDevice() override {
    std::erase(clock_.devices_, this);
    record_.open = false;
  }

  audio::TDeviceFormat DeviceFormat() const override { return {clock_.rate_, clock_.channels_}; }
  void Start() override { started_ = true; }
  bool Lost() const override { return record_.lost; }
  void SetActive(bool active) override { record_.active = active; }
  // Rendered samples count as heard at once.
  int QueuedFrames() const override { return 0; }

  void Render(int frames) {
    if (!started_) return;
    buffer_.assign(static_cast<size_t>(frames * clock_.channels_), 0.0f);
    if (record_.active) target_.Render(buffer_.data(), frames);
    if (!clock_.recording_) return;
    if (record_.silent) std::fill(buffer_.begin(), buffer_.end(), 0.0f);
    record_.samples.insert(record_.samples.end(), buffer_.begin(), buffer_.end());
  }

 private:
  TManualAudioClock& clock_;
  TRecord& record_;
  audio::TRenderTarget& target_;
  bool started_ = false;
  std::vector<float> buffer_;
};

TManualAudioClock::TManualAudioClock(int rate, int channels) : rate_(rate), channels_(channels) {
  audio::SelectBackend(this);
}

TManualAudioClock::~TManualAudioClock() { audio::SelectBackend(nullptr); }

void TManualAudioClock::LoseDevice(const TALAudioOut& output) {
  records_.at(&output).lost = true;
  audio::CheckDevices();
}

void TManualAudioClock::Advance(int64_t frames) {
  while (frames > 0) {
    const int count = static_cast<int>(std::min<int64_t>(frames, audio::kDeviceBufferFrames));
    for (TDevice* device : devices_) device->Render(count);
    audio::DeliverProgress();
    frames -= count;
  }
}

const TManualAudioClock::TRecord& TManualAudioClock::record(const TALAudioOut& output) const {
  const auto found = records_.find(&output);
  if (found == records_.end()) throw std::logic_error("The output never opened a device");
  return found->second;
}

const std::vector<float>& TManualAudioClock::Rendered(const TALAudioOut& output) const {
  return record(output).samples;
}

std::string TManualAudioClock::OpenedDevice(const TALAudioOut& output) const { return record(output).device; }

bool TManualAudioClock::IsOpen(const TALAudioOut& output) const { return record(output).open; }

bool TManualAudioClock::IsSilent(const TALAudioOut& output) const { return record(output).silent; }

bool TManualAudioClock::IsActive(const TALAudioOut& output) const { return record(output).active; }

int TManualAudioClock::Openings(const TALAudioOut& output) const {
  const auto found = records_.find(&output);
  return found == records_.end() ? 0 : found->second.openings;
}

std::unique_ptr<audio::TAudioDevice> TManualAudioClock::OpenDevice(const TALAudioOut& owner, const std::string& name,
                                                                   audio::TDeviceFormat, int,
                                                                   audio::TRenderTarget& target) {
  records_[&owner].device = name;
  if (failing_.count(name) != 0) throw std::runtime_error("device unavailable");
  return open(owner, name, false, target);
}

std::unique_ptr<audio::TAudioDevice> TManualAudioClock::OpenSilentClock(const TALAudioOut& owner, audio::TDeviceFormat,
                                                                        audio::TRenderTarget& target) {
  // Named after the device that failed or was lost.
  return open(owner, records_[&owner].device, true, target);
}

std::unique_ptr<audio::TAudioDevice> TManualAudioClock::open(const TALAudioOut& owner, const std::string& name,
                                                             bool silent, audio::TRenderTarget& target) {
  TRecord& record = records_[&owner];
  record = TRecord{name, silent, false, false, false, record.openings + 1, {}};
  return std::make_unique<TDevice>(*this, record, target);
}

}  // namespace platform
