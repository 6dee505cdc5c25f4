#pragma once
// The seam between audio outputs and what plays their samples: the SDL2 backend in the
// program, the manual clock in tests (TManualAudioClock selects itself while it lives).
// Every function here is called on the main thread; only TRenderTarget::Render runs on the
// device's own thread.
#include <memory>
#include <string>
#include <vector>

namespace platform {
class TALAudioOut;
}

namespace platform::audio {

struct TDeviceFormat {
  int rate = 0;
  int channels = 0;
};

// What a device calls for samples: on its own thread (the manual clock: on the thread that
// advances it), never while the main thread waits for it. Fills frames interleaved frames.
class TRenderTarget {
 public:
  virtual ~TRenderTarget() = default;
  virtual void Render(float* out, int frames) noexcept = 0;
};

// An open device. It renders only after Start; destroying it stops its thread first, so that
// the target is not called any more once the destructor returns.
class TAudioDevice {
 public:
  virtual ~TAudioDevice() = default;
  virtual TDeviceFormat DeviceFormat() const = 0;
  virtual void Start() = 0;
  // True once the device has gone away (unplugged, server gone); the output then moves to a
  // silent clock.
  virtual bool Lost() const = 0;
};

class TAudioBackend {
 public:
  virtual ~TAudioBackend() = default;
  // The system's playback devices by name, in the system's order.
  virtual std::vector<std::string> DeviceNames() = 0;
  // Opens the named device ("" the system's default) for owner, asking for wanted and a
  // 512-frame buffer. Throws std::runtime_error with the reason when it cannot.
  virtual std::unique_ptr<TAudioDevice> OpenDevice(const TALAudioOut& owner, const std::string& name,
                                                   TDeviceFormat wanted, TRenderTarget& target) = 0;
  // A device that plays nothing but calls target at the pace of a real one. Does not fail.
  virtual std::unique_ptr<TAudioDevice> OpenSilentClock(const TALAudioOut& owner, TDeviceFormat wanted,
                                                        TRenderTarget& target) = 0;
};

// The backend that outputs open their devices with.
TAudioBackend& Backend();
// Test seam: backend (null: the SDL2 backend again) serves every later open.
void SelectBackend(TAudioBackend* backend);

// The frames of the buffer that a device asks to be filled at once.
inline constexpr int kDeviceBufferFrames = 512;

}  // namespace platform::audio
