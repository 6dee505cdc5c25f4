#pragma once
// The program's audio backend where no sound server answers: SDL2 playback devices. SDL tells
// no change of its device list, so outputs waiting for a device try it on their own schedule.
// Main thread.
#include "AudioBackend.h"

namespace platform::audio {

TAudioBackend& SdlBackend();

}  // namespace platform::audio
