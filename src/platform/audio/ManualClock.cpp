#include "ManualClock.h"

#include <algorithm>
#include <stdexcept>

#include "AudioGraph.h"

namespace platform {

class TManualAudioClock::TDevice : public audio::TAudioDevice {
 public:
  TDevice(TManualAudioClock& clock, TRecord& record, audio::TRenderTarget& target, bool silent)
      : clock_(clock), record_(record), target_(target), silent_(silent) {
    clock_.devices_.push_back(this);
    (silent_ ? record_.clock : record_.opened) = this;
  }
  ~TDevice() override {
    std::erase(clock_.devices_, this);
    if (record_.opened == this) record_.opened = nullptr;
    if (record_.clock == this) record_.clock = nullptr;
  }

  audio::TDeviceFormat DeviceFormat() const override { return {clock_.rate_, clock_.channels_}; }
  void Start() override { started_ = true; }
  bool Lost() const override { return !silent_ && record_.lost; }
  // A device that wakes takes as long to start as its record says.
  void SetActive(bool active) override {
    if (silent_) return;
    if (active && !record_.active) startingFrames_ = record_.startFrames;
    record_.active = active;
  }
  // Rendered samples count as heard at once.
  int QueuedFrames() const override { return 0; }
  audio::TDeviceProgress Progress() override { return {taken_, draining_, silent_ ? 0 : record_.latencyMs}; }
  void SetRendering(bool rendering) override { rendering_ = rendering; }

  // An active device asks for a buffer at a time, unless it stalls, still starts or plays what
  // it took ahead; a starved one asks but fills the buffer with silence of its own. While a
  // silent clock stands in for the device, the clock's silence is what the output is heard to
  // play.
  void Render(int frames) {
    if (!started_) return;
    buffer_.assign(static_cast<size_t>(frames * clock_.channels_), 0.0f);
    if (!silent_ && heldFrames_ > 0) {
      const int played = std::min(frames, heldFrames_);
      heldFrames_ -= played;
      draining_ += static_cast<uint64_t>(played);
      return;
    }
    const bool quiet = !silent_ && (record_.stalled || startingFrames_ > 0);
    startingFrames_ = std::max(0, startingFrames_ - frames);
    const bool takes = silent_ || (!quiet && record_.active && !record_.starved);
    if (takes && !silent_) ++taken_;
    if (takes && rendering_) target_.Render(buffer_.data(), frames);
    if (!takes || !rendering_) std::fill(buffer_.begin(), buffer_.end(), 0.0f);
    keep(buffer_);
    if (!takes || silent_ || record_.aheadFrames == 0) return;
    // A sink that renders ahead takes that much more at once, and then plays it without asking.
    buffer_.assign(static_cast<size_t>(record_.aheadFrames * clock_.channels_), 0.0f);
    if (rendering_) target_.Render(buffer_.data(), record_.aheadFrames);
    keep(buffer_);
    heldFrames_ = record_.aheadFrames;
    record_.aheadFrames = 0;
  }

 private:
  TManualAudioClock& clock_;
  TRecord& record_;
  audio::TRenderTarget& target_;
  const bool silent_;
  void keep(const std::vector<float>& samples) {
    if (!clock_.recording_ || (!silent_ && record_.clock != nullptr)) return;
    if (silent_) {
      record_.samples.insert(record_.samples.end(), samples.size(), 0.0f);
      return;
    }
    record_.samples.insert(record_.samples.end(), samples.begin(), samples.end());
  }

  bool started_ = false;
  bool rendering_ = true;
  int startingFrames_ = 0;  // still to come before a device that woke asks
  int heldFrames_ = 0;      // taken ahead, still to be played
  uint64_t taken_ = 0;
  uint64_t draining_ = 0;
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

void TManualAudioClock::StallDevice(const TALAudioOut& output, bool stalled) { records_.at(&output).stalled = stalled; }

void TManualAudioClock::StarveDevice(const TALAudioOut& output, bool starved) { records_.at(&output).starved = starved; }

void TManualAudioClock::RenderAhead(const TALAudioOut& output, int frames) { records_.at(&output).aheadFrames = frames; }

void TManualAudioClock::StartSlowly(const TALAudioOut& output, int frames, int latencyMs) {
  TRecord& record = records_[&output];
  record.startFrames = frames;
  record.latencyMs = latencyMs;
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

bool TManualAudioClock::IsOpen(const TALAudioOut& output) const { return record(output).opened != nullptr; }

bool TManualAudioClock::IsSilent(const TALAudioOut& output) const { return record(output).clock != nullptr; }

bool TManualAudioClock::IsActive(const TALAudioOut& output) const { return record(output).active; }

int TManualAudioClock::Openings(const TALAudioOut& output) const {
  const auto found = records_.find(&output);
  return found == records_.end() ? 0 : found->second.openings;
}

std::unique_ptr<audio::TAudioDevice> TManualAudioClock::OpenDevice(const TALAudioOut& owner, const std::string& name,
                                                                   audio::TDeviceFormat, int,
                                                                   audio::TRenderTarget& target) {
  TRecord& record = records_[&owner];
  // An output that opens without a device or a clock open was closed, or is a new one.
  if (record.opened == nullptr && record.clock == nullptr) record.aheadFrames = record.startFrames = record.latencyMs = 0;
  record.device = name;
  if (failing_.count(name) != 0) throw std::runtime_error("device unavailable");
  record.lost = record.stalled = record.starved = record.active = false;
  record.samples.clear();
  ++record.openings;
  return std::make_unique<TDevice>(*this, record, target, false);
}

// Named after the device that failed, was lost or stalled; a clock that stands in for a device
// still open goes on with the device's recording.
std::unique_ptr<audio::TAudioDevice> TManualAudioClock::OpenSilentClock(const TALAudioOut& owner, audio::TDeviceFormat,
                                                                        audio::TRenderTarget& target) {
  TRecord& record = records_[&owner];
  if (record.opened == nullptr) record.samples.clear();
  ++record.openings;
  return std::make_unique<TDevice>(*this, record, target, true);
}

}  // namespace platform
