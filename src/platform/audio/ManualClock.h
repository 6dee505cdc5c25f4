#pragma once
// The manual audio clock: a backend for tests in which nothing plays by itself. While a
// TManualAudioClock lives, every output opened uses it; Advance then renders every open output
// on the calling thread, a 512-frame buffer at a time, and delivers the progress events of
// each buffer right after it, on that same thread. What each output's device received can be
// read back. A device renders only while active (see TAudioDevice::SetActive); an idle one
// receives silence. Tests create the clock before the outputs and destroy the outputs first.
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

  // The device list that outputs see (empty at first; the default device always exists).
  void SetDeviceNames(std::vector<std::string> names) { names_ = std::move(names); }
  // Opening this device ("" the default) fails from now on.
  void FailDevice(const std::string& name) { failing_.insert(name); }
  // The device of output disappears now; the output notices it at once.
  void LoseDevice(const TALAudioOut& output);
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
  // Whether that device is open now, whether it is the silent clock, and whether it asks for
  // samples (is not idle).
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

 private:
  class TDevice;
  struct TRecord {
    std::string device;
    bool silent = false;
    bool open = false;
    bool lost = false;
    bool active = false;
    int openings = 0;
    std::vector<float> samples;
  };
  friend class TDevice;

  std::unique_ptr<audio::TAudioDevice> open(const TALAudioOut& owner, const std::string& name, bool silent,
                                            audio::TRenderTarget& target);
  const TRecord& record(const TALAudioOut& output) const;

  const int rate_;
  const int channels_;
  bool recording_ = true;
  std::vector<std::string> names_;
  std::set<std::string> failing_;
  std::map<const TALAudioOut*, TRecord> records_;
  std::vector<TDevice*> devices_;  // open, in the order of opening
};

}  // namespace platform
