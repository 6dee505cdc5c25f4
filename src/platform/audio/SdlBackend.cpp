#include "SdlBackend.h"

#include <SDL2/SDL.h>
#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

namespace platform::audio {
namespace {

// Without a holder, SDL's audio part looks at the devices anew when it next starts; that start
// costs the main thread tens of milliseconds (more where it falls back to ALSA), so the list is
// looked at that way once a second at most.
constexpr auto kDetectionInterval = std::chrono::seconds(1);

// The distinct texts of ALSA's errors that are kept, so that a text that changes at every try
// cannot grow them without end; past that, ALSA's errors are not written any more.
constexpr size_t kAlsaTextsAtMost = 256;

// ALSA writes its errors to stderr, and SDL's ALSA driver meets the same ones again at every
// try of an output without its device: each text is written once, the first time, in ALSA's
// own form. ALSA calls this on whichever thread met the error, SDL's device threads too.
void writeAlsaErrorOnce(const char* file, int line, const char* function, int err, const char* format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  std::string text = std::string("ALSA lib ") + file + ":" + std::to_string(line) + ":(" + function + ") " + message;
  if (err != 0) text += std::string(": ") + snd_strerror(err);
  static std::mutex mutex;
  static std::set<std::string> written;
  const std::lock_guard lock(mutex);
  if (written.size() >= kAlsaTextsAtMost || !written.insert(text).second) return;
  std::fprintf(stderr, "%s\n", text.c_str());
}

// SDL would catch SIGINT and SIGTERM with handlers of its own, swallowing the first signal
// that closes the program; its audio part starts its event part, which installs them.
// A start announces every device present as added, which is no change: only devices that
// appear while SDL's audio part is up stay in its queue as added.
bool initAudio() {
  SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
  const bool starts = SDL_WasInit(SDL_INIT_AUDIO) == 0;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  if (starts) SDL_FlushEvents(SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED);
  return true;
}

// Takes SDL's device events out of its queue; true when a playback device was added.
bool takePlaybackAdded() {
  bool added = false;
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED) > 0)
    added = added || (event.type == SDL_AUDIODEVICEADDED && event.adevice.iscapture == 0);
  return added;
}

// SDL counts initialisations of its audio part; each holder keeps it up while it lives.
class TSdlAudioLease {
 public:
  TSdlAudioLease() : ok_(initAudio()) {}
  ~TSdlAudioLease() {
    if (ok_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  TSdlAudioLease(const TSdlAudioLease&) = delete;
  TSdlAudioLease& operator=(const TSdlAudioLease&) = delete;
  bool Ok() const { return ok_; }

 private:
  bool ok_;
};

class TSdlDevice : public TAudioDevice {
 public:
  TSdlDevice(const std::string& name, TDeviceFormat wanted, int bufferFrames, TRenderTarget& target)
      : target_(target) {
    if (!lease_.Ok()) throw std::runtime_error(std::string("no audio driver: ") + SDL_GetError());
    SDL_AudioSpec want{};
    want.freq = wanted.rate;
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(wanted.channels);
    want.samples = static_cast<Uint16>(bufferFrames);
    want.callback = &TSdlDevice::fill;
    want.userdata = this;
    SDL_AudioSpec have{};
    // Mixing at the device's own rate spares SDL a second resampling; the channel count stays
    // ours and SDL adapts it to the device.
    id_ = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have,
                              SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (id_ == 0) throw std::runtime_error(SDL_GetError());
    deviceFormat_ = {have.freq, have.channels};
    bufferFrames_ = have.samples;
  }
  ~TSdlDevice() override { SDL_CloseAudioDevice(id_); }

  TDeviceFormat DeviceFormat() const override { return deviceFormat_; }
  void Start() override { SDL_PauseAudioDevice(id_, 0); }
  // SDL's pause goes on streaming silence, which is what the device does anyway.
  void SetActive(bool) override {}
  // SDL's own buffer and about as much again at the sound server.
  int QueuedFrames() const override { return 2 * bufferFrames_; }
  bool Lost() const override { return SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED; }
  // Every request is the output's: SDL renders silence in its place while it does not render.
  TDeviceProgress Progress() override { return {requests_.load(std::memory_order_relaxed), 0, 0}; }
  // SDL calls back holding the device's lock.
  void SetRendering(bool rendering) override {
    SDL_LockAudioDevice(id_);
    rendering_ = rendering;
    SDL_UnlockAudioDevice(id_);
  }

 private:
  static void SDLCALL fill(void* self, Uint8* stream, int bytes) {
    auto* device = static_cast<TSdlDevice*>(self);
    device->requests_.fetch_add(1, std::memory_order_relaxed);
    if (!device->rendering_) {
      SDL_memset(stream, 0, static_cast<size_t>(bytes));
      return;
    }
    const int frameBytes = static_cast<int>(sizeof(float)) * device->deviceFormat_.channels;
    device->target_.Render(reinterpret_cast<float*>(stream), bytes / frameBytes);
  }

  TSdlAudioLease lease_;
  TRenderTarget& target_;
  SDL_AudioDeviceID id_ = 0;
  TDeviceFormat deviceFormat_;
  int bufferFrames_ = 0;
  bool rendering_ = true;  // under the device's lock
  std::atomic<uint64_t> requests_{0};
};

class TSdlBackend : public TAudioBackend {
 public:
  TSdlBackend() { snd_lib_error_set_handler(&writeAlsaErrorOnce); }

  std::vector<std::string> DeviceNames() override {
    TSdlAudioLease lease;
    std::vector<std::string> names;
    if (!lease.Ok()) return names;
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i)
      if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
    return names;
  }

  std::unique_ptr<TAudioDevice> OpenDevice(const TALAudioOut&, const std::string& name, TDeviceFormat wanted,
                                           int bufferFrames, TRenderTarget& target) override {
    return std::make_unique<TSdlDevice>(name, wanted, bufferFrames, target);
  }

  // While a device holds SDL's audio part, SDL watches the list itself and this costs nothing;
  // otherwise it starts SDL's audio part for a fresh look, at most every kDetectionInterval.
  uint64_t ListGeneration() override {
    const auto now = std::chrono::steady_clock::now();
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && now < nextDetection_) return generation_;
    nextDetection_ = now + kDetectionInterval;
    TSdlAudioLease lease;
    if (!lease.Ok()) return generation_;
    const int count = SDL_GetNumAudioDevices(0);
    if (takePlaybackAdded() || count != count_) ++generation_;
    count_ = count;
    return generation_;
  }

 private:
  uint64_t generation_ = 0;
  int count_ = -1;  // SDL's playback devices at the last look; none yet
  std::chrono::steady_clock::time_point nextDetection_;
};

}  // namespace

TAudioBackend& SdlBackend() {
  static TSdlBackend backend;
  return backend;
}

}  // namespace platform::audio

