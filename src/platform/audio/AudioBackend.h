#pragma once
// The seam between audio outputs and what plays their samples: the sound server's own client
// library where a PulseAudio or PipeWire server answers, SDL2 everywhere else, the manual clock
// in tests (TManualAudioClock selects itself while it lives).
// Every function here is called on the main thread; only TRenderTarget::Render runs on the
// device's own thread.
#include <cstdint>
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
  // The frames that the device holds queued after a render (TAudioDevice::QueuedFrames) when
  // they change while it renders: on the device's thread, or on the main thread before the
  // device renders.
  virtual void SetQueuedFrames(int) noexcept {}
};

// A device's account of its playing, in counts that only grow while the device is open.
struct TDeviceProgress {
  // The device's requests for samples that it filled from the output (or with silence in the
  // output's place while not rendering); not those that it fills with silence of its own while
  // it waits for its device, which ask without playing anything of the output.
  uint64_t taken = 0;
  // Grows while the device plays, without asking, what it took before (a sink that rendered the
  // stream ahead and drains it) or what its sink rendered ahead of the stream's first frame, by
  // the server's report of the position that it plays.
  uint64_t draining = 0;
  // How long a frame that the device takes now waits before it is heard, as the server reports.
  int latencyMs = 0;
};

// An open device. It renders only after Start; destroying it stops its thread first, so that
// the target is not called any more once the destructor returns. Destroying it never waits on
// the sound server.
class TAudioDevice {
 public:
  virtual ~TAudioDevice() = default;
  virtual TDeviceFormat DeviceFormat() const = 0;
  virtual void Start() = 0;
  // Devices open inactive. Active, the device asks for samples; inactive, it may stop asking
  // and drop what it holds (the output has rendered silence for QueuedFrames first), so that an
  // output with nothing to play costs nothing; one that cannot stop renders silence on.
  // Becoming active, it asks at once, so that the next render is the first to be heard.
  virtual void SetActive(bool active) = 0;
  // The frames that the device holds queued after a render, to be played before a new one. A
  // device moved to another one may hold another number; it tells its target (see
  // TRenderTarget::SetQueuedFrames) and says so here from then on.
  virtual int QueuedFrames() const = 0;
  // True once the device has gone away (unplugged, server gone); the output then moves to a
  // silent clock.
  virtual bool Lost() const = 0;
  // What the device has done since it opened; the output tells by it a device that stopped
  // taking samples (a stalled server, a suspended sink) from one that plays. Asks the server for
  // a fresh account where it has one, for the next call, without waiting for it.
  virtual TDeviceProgress Progress() = 0;
  // Off, the device fills its buffers with silence instead of calling the target, from before
  // this returns, so that a silent clock may render the target meanwhile; on, it calls it again.
  // Devices open rendering.
  virtual void SetRendering(bool rendering) = 0;
};

class TAudioBackend {
 public:
  virtual ~TAudioBackend() = default;
  // The system's playback devices by name, in the system's order.
  virtual std::vector<std::string> DeviceNames() = 0;
  // Opens the named device ("" the system's default) for owner, asking for wanted and a buffer
  // of bufferFrames. Throws std::runtime_error with the reason when it cannot.
  virtual std::unique_ptr<TAudioDevice> OpenDevice(const TALAudioOut& owner, const std::string& name,
                                                   TDeviceFormat wanted, int bufferFrames,
                                                   TRenderTarget& target) = 0;
  // A device that plays nothing but calls target at the pace of a real one. Does not fail.
  virtual std::unique_ptr<TAudioDevice> OpenSilentClock(const TALAudioOut& owner, TDeviceFormat wanted,
                                                        TRenderTarget& target);
  // Grows whenever the device list may have changed or the system's sound server answered
  // again; outputs waiting for a device try it then, and on their own schedule besides, since a
  // device that failed or was lost may come back without any change of the list. Stays 0 where
  // the backend cannot tell.
  virtual uint64_t ListGeneration() { return 0; }
};

// The backend that outputs open their devices with.
TAudioBackend& Backend();
// Test seam: backend (null: the system's backend again) serves every later open.
void SelectBackend(TAudioBackend* backend);

// The frames of the buffer that a device asks to be filled at once, unless its output asks for
// another size.
inline constexpr int kDeviceBufferFrames = 512;

}  // namespace platform::audio
