#include "OutputDevices.h"

#include <stdexcept>

#include "sound/SoundOutputs.h"

std::array<platform::TALAudioOut*, kOutputCount> OutputsInOrder() {
  if (SoundOutputs == nullptr) throw std::logic_error("The main window's outputs do not exist");
  return {SoundOutputs->OutputOf(sgMainSKR), SoundOutputs->OutputOf(sgAmbientCKPT),
          SoundOutputs->OutputOf(sgAmbientExterior), SoundOutputs->OutputOf(sgAmbientCabin)};
}

TDeviceNames OutputDeviceNames() {
  TDeviceNames names;
  const auto outputs = OutputsInOrder();
  for (int i = 0; i < kOutputCount; ++i) names[i] = outputs[i]->Device.DeviceName();
  return names;
}

void SetOutputsEnabled(const TDeviceNames& deviceNames) {
  const auto outputs = OutputsInOrder();
  for (platform::TALAudioOut* output : outputs) output->SetEnabled(false);
  for (int i = 0; i < kOutputCount; ++i) outputs[i]->Device.SetDeviceName(deviceNames[i]);
  for (platform::TALAudioOut* output : outputs) output->SetEnabled(true);
}
