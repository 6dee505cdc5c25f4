#include "AudioBackend.h"

#include <cstdlib>
#include <string_view>

#include "PulseBackend.h"
#include "SdlBackend.h"
#include "SilentClock.h"

namespace platform::audio {
namespace {

TAudioBackend* selected = nullptr;

// A driver other than the sound server's that the user chose for SDL is honoured; the sound
// server's own library serves otherwise, when a server answers.
TAudioBackend& systemBackend() {
  static const std::unique_ptr<TAudioBackend> pulse = [] {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    const bool sdlChosen = driver != nullptr && *driver != '\0' && std::string_view(driver) != "pulseaudio";
    return sdlChosen ? nullptr : ConnectPulseBackend();
  }();
  return pulse ? *pulse : SdlBackend();
}

}  // namespace

std::unique_ptr<TAudioDevice> TAudioBackend::OpenSilentClock(const TALAudioOut&, TDeviceFormat wanted,
                                                             TRenderTarget& target) {
  return std::make_unique<TSilentClock>(wanted, target);
}

TAudioBackend& Backend() { return selected != nullptr ? *selected : systemBackend(); }

void SelectBackend(TAudioBackend* backend) { selected = backend; }

}  // namespace platform::audio
