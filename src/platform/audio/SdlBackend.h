#pragma once
// The program's audio backend: SDL2 playback devices, and a thread-paced silent clock for an
// output whose device cannot be opened. Main thread.
#include "AudioBackend.h"

namespace platform::audio {

TAudioBackend& SdlBackend();

}  // namespace platform::audio
