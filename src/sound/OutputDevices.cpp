/*
 * Collects the four outputs from SoundOutputs in the output order and reads or switches their
 * device names together. OutputsInOrder is the single lookup both other functions go through, so
 * each of them throws the same way while SoundOutputs is unset.
 */
#include "OutputDevices.h"

#include <stdexcept>

#include "sound/SoundOutputs.h"

std::array<platform::TALAudioOut*, kOutputCount> OutputsInOrder() {
  if (SoundOutputs == nullptr) throw std::logic_error("The main window's outputs do not exist");
  std::array<platform::TALAudioOut*, kOutputCount> outputs{};
  // The group value itself is the array index, so the array's order follows the values in
  // kOutputGroups.
  for (const TSoundGroup group : kOutputGroups) outputs[group] = SoundOutputs->OutputOf(group);
  return outputs;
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
