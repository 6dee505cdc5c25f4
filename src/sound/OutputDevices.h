#pragma once
// The devices of the main window's four outputs, taken together in the output order (main
// speakers, ambient cockpit, ambient exterior, ambient cabin). Main thread only; SoundOutputs
// must be set.
#include <array>
#include <iterator>
#include <string>

#include "sound/SoundTable.h"

namespace platform {
class TALAudioOut;
}

inline constexpr int kOutputCount = static_cast<int>(std::size(kOutputGroups));
using TDeviceNames = std::array<std::string, kOutputCount>;

// The four outputs of SoundOutputs, in the output order. Throws std::logic_error while
// SoundOutputs is not set.
std::array<platform::TALAudioOut*, kOutputCount> OutputsInOrder();

// The DeviceName of each output's Device.
TDeviceNames OutputDeviceNames();

// The one way to change the devices together: every output switched off, then each given its
// device name, then every output switched on again, each time in the output order.
void SetOutputsEnabled(const TDeviceNames& deviceNames);
