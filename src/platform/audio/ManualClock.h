#pragma once
// The manual audio clock: a backend for tests in which nothing plays by itself. While a
// TManualAudioClock lives, every output opened uses it; Advance then renders every open output
// on the calling thread, a 512-frame buffer at a time, and delivers the progress events of
// each buffer right after it, on that same thread. What each output's device received can be
// read back. A device renders only while active (see TAudioDevice::SetActive); an idle one
// receives silence; a silent clock renders always. Devices can be made to fail, to be lost, to
// stall, to starve, to render ahead, to start slowly and to come back. Tests create the clock
// before the outputs and destroy the outputs first.
// Main thread (the thread that calls Advance) only.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AudioBackend.h"

namespace platform {

class TALAudioOut;

class TManualAudioClock : public audio::TAudioBackend {
 public:
  // Every device, named or default, runs at rate with channels, whatever the output asks.
  explicit TManualAudioClock(int rate = 48000, int channels = 2);
  ~TManualAudioClock() override;
  TManualAudioClock(const TManualAudioClock&) = delete;
  TManualAudioClock& operator=(const TManualAudioClock&) = delete;

  int Rate() const { return rate_; }
  int Channels() const { return channels_; }

  // The device list that outputs see (empty at first; the default device always exists). Each
  // call counts as a change of the list.
  void SetDeviceNames(std::vector<std::string> names) {
    names_ = std::move(names);
    ++generation_;
  }
  // Opening this device ("" the default) fails from now on, or works again.
  void FailDevice(const std::string& name) { failing_.insert(name); }
  void RestoreDevice(const std::string& name) { failing_.erase(name); }
  // The device of output disappears now; the output notices it at once.
  void LoseDevice(const TALAudioOut& output);
  // The device of output takes no samples from now on (it renders silence meanwhile), or takes
  // them again; the output notices it at its device checks.
  void StallDevice(const TALAudioOut& output, bool stalled);
  // The device of output asks for samples from now on but fills them with silence of its own
  // (a stream that waits for its sink to resume), or takes the output's again.
  void StarveDevice(const TALAudioOut& output, bool starved);
  // At its next request the device of output takes frames more at once (a sink that renders
  // ahead), and then plays them, telling so, without asking.
  void RenderAhead(const TALAudioOut& output, int frames);
  // From now on, each time a device of output wakes (becomes active), it asks for nothing
  // during its first frames frames (a sink that still plays what it had before, a device that
  // resumes), and it reports a latency of latencyMs; also the devices that it opens later,
  // until it is closed.
  void StartSlowly(const TALAudioOut& output, int frames, int latencyMs);
  // Off: rendered samples are not kept (benchmarks).
  void SetRecording(bool recording) { recording_ = recording; }

  // Renders frames frames on every open output, in 512-frame buffers, delivering the progress
  // events after each buffer.
  void Advance(int64_t frames);

  // What the output's device received since the output last opened it: interleaved frames at
  // Rate() with Channels(); silence where it ran on the silent clock.
  const std::vector<float>& Rendered(const TALAudioOut& output) const;
  // The device that the output last opened: "" for the default, else its name.
  std::string OpenedDevice(const TALAudioOut& output) const;
  // Whether that device is open now, whether a silent clock renders the output now, and whether
  // the device asks for samples (is not idle).
  bool IsOpen(const TALAudioOut& output) const;
  bool IsSilent(const TALAudioOut& output) const;
  bool IsActive(const TALAudioOut& output) const;
  // How many devices (silent clocks included) the output has opened.
  int Openings(const TALAudioOut& output) const;

  // The backend's side.
  std::vector<std::string> DeviceNames() override { return names_; }
  std::unique_ptr<audio::TAudioDevice> OpenDevice(const TALAudioOut& owner, const std::string& name,
                                                  audio::TDeviceFormat wanted, int bufferFrames,
                                                  audio::TRenderTarget& target) override;
  std::unique_ptr<audio::TAudioDevice> OpenSilentClock(const TALAudioOut& owner, audio::TDeviceFormat wanted,
                                                       audio::TRenderTarget& target) override;
  uint64_t ListGeneration() override { return generation_; }

 private:
  class TDevice;
  struct TRecord {
    std::string device;
    const TDevice* opened = nullptr;  // the device last opened, while it is open
    const TDevice* clock = nullptr;   // the silent clock, while it is open
    bool lost = false;
    bool stalled = false;
    bool starved = false;
    bool active = false;
    int aheadFrames = 0;
    int startFrames = 0;
    int latencyMs = 0;
    int openings = 0;
    std::vector<float> samples;
  };
  friend class TDevice;

  const TRecord& record(const TALAudioOut& output) const;

  const int rate_;
  const int channels_;
  bool recording_ = true;
  std::vector<std::string> names_;
  std::set<std::string> failing_;
  uint64_t generation_ = 0;
  std::map<const TALAudioOut*, TRecord> records_;
  std::vector<TDevice*> devices_;  // open, in the order of opening
};

}  // namespace platform
