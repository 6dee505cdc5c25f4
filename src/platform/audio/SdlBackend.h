#pragma once
// The program's audio backend where no sound server answers: SDL2 playback devices. It tells
// every change of SDL's device list (a device added, the count changed), and outputs waiting
// for a device try it then besides their own schedule: a device that appears is taken within a
// second or so while no device is open, as soon as SDL's own watch of its list sees it otherwise
// (its ALSA driver looks every five seconds). Those tries print nothing new: each of ALSA's error
// texts goes to stderr once, the first time.
// Main thread.
#include "AudioBackend.h"

namespace platform::audio {

TAudioBackend& SdlBackend();

}  // namespace platform::audio
