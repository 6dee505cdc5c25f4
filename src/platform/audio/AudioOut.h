#pragma once
// The audio output: plays what the mixer on its InputPin gives on a playback device.
//
// Main thread: every member. The device renders on its own thread (see AudioBackend.h). The
// output's owner frees it; destroying it closes the device first.
//
// - Device.DeviceName chooses the device when the output is next enabled: "Default" in any
//   letter case means the system's default; a name that is not in the device list plays on the
//   default meanwhile, and the output moves to its device when that appears.
// - Enabled false closes the device; true opens it (with the name set meanwhile) and asks for
//   a buffer of the output's size at 48 kHz stereo (the device may give its own rate; the
//   output mixes at that rate). While a TDeferredOpening lives, true only marks the output
//   enabled, and the device opens when the last one ends.
// - An output whose mixer has nothing to play lets its device go idle once the last sound has
//   been heard to its end (see TAudioDevice::SetActive); a sound that starts wakes it, and the
//   sound's first frames are the next that the device renders.
// - When the device cannot be opened, is lost while open, or serves the output nothing of what
//   it has to play for kStallChecks device checks (see DeviceWatch.h), the output goes on with
//   a silent clock at the same pace, so its sounds still progress and end, and the error
//   reporter says so once (once more only when the device name has changed in between, or after
//   a device played again). A device that stalled stays open and takes the output back as soon
//   as it asks for the output's samples again. An output without a device tries to open one
//   whenever the backend's device list changes (at once when a sound starts then) and at least
//   every kRetryChecks checks, without a report when it fails; one that stands in on the
//   default for an absent named device tries the default again in the same way. A device that opens takes the output at once, also from
//   a sound that plays on the silent clock, which goes on from where it is: a sink that still
//   plays what it rendered before plays the sound late, and its players end that much later.
// - Outputs exist only after the Qt application object, which delivers the progress events of
//   the devices' threads and checks the devices every quarter of a second (CheckDevices).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AudioBackend.h"
#include "DeviceWatch.h"
#include "Pins.h"

namespace platform {

namespace audio {
class TOutputRenderer;
void ReplanAll();
void DeliverProgress();
void CheckDevices();
void OpenDeferred();

// Holds the opening of devices back while it lives: at start-up, until the settings have named
// the devices, so that no output opens on the default device first and then on its own.
class TDeferredOpening {
 public:
  TDeferredOpening();
  ~TDeferredOpening();
  TDeferredOpening(const TDeferredOpening&) = delete;
  TDeferredOpening& operator=(const TDeferredOpening&) = delete;
};
}  // namespace audio

class TALAudioDevice {
 public:
  const std::string& DeviceName() const { return name_; }
  void SetDeviceName(const std::string& name) { name_ = name; }
  // Fills list with the names of the system's playback devices, in the system's order.
  void GetDeviceList(std::vector<std::string>& list) const;

 private:
  std::string name_ = "Default";
};

class TALAudioOut : public TAudioComponent {
 public:
  // name: how messages about the output call it; bufferFrames: the device buffer it asks for.
  // Created disabled.
  explicit TALAudioOut(std::string name, int bufferFrames = audio::kDeviceBufferFrames);
  ~TALAudioOut() override;

  const std::string& Name() const { return name_; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  TALAudioDevice Device;
  TOWSinkPin InputPin{*this, TKind::Mixer};

 private:
  friend void audio::ReplanAll();
  friend void audio::DeliverProgress();
  friend void audio::CheckDevices();
  friend void audio::OpenDeferred();

  // The output has no device and no clock (disabled); the device renders it; a silent clock
  // renders it without a device (lost, or not opened); a silent clock renders it beside a device
  // that stalled.
  enum class TState { Closed, OnDevice, Silent, SilentBeside };
  TState state() const;

  void open();
  void openDeferred();
  void close();
  void takeBack();
  void start(audio::TAudioDevice& device);
  void goSilent(const std::string& reason, audio::TDeviceFormat deviceFormat);
  void replan();
  void settle();
  void setActive(bool active);
  void checkDevice();
  bool wantsDevice() const;
  bool deviceMayBeBack() const;
  bool retryDue();

  const std::string name_;
  const int bufferFrames_;
  bool enabled_ = false;
  bool active_ = false;  // what the device was last told
  std::optional<std::string> silentFor_;  // the device name whose silence was reported
  std::unique_ptr<audio::TOutputRenderer> renderer_;
  // The device, while one is open; the silent clock renders instead while it exists.
  std::unique_ptr<audio::TAudioDevice> device_;
  std::unique_ptr<audio::TAudioDevice> silentClock_;
  // The output's device name is absent, and the default stands in for it (or would, when it
  // could be opened).
  bool standIn_ = false;
  audio::TDeviceFormat deviceFormat_;
  audio::TDeviceWatch watch_;
};

}  // namespace platform
