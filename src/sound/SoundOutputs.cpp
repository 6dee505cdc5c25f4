/*
 * Builds the main window's audio chain. For each output group, the constructor adds a mixer
 * channel, feeds the mixer's OutputPin into the output's InputPin and enables the output. MixerOf
 * and OutputOf map a group to these members, and TestSoundFile names the test player's file.
 */
#include "SoundOutputs.h"

TSoundOutputs* SoundOutputs = nullptr;

TSoundOutputs::TSoundOutputs() {
  for (const TSoundGroup group : kOutputGroups) {
    platform::TALAudioMixer& mixer = *MixerOf(group);
    platform::TALAudioOut& output = *OutputOf(group);
    mixer.Channels.Add();
    output.InputPin.Connect(mixer.OutputPin);
    output.SetEnabled(true);
  }
  ALWavePlayerTestSound.SetRestartOnNewFile(false);
}

platform::TALAudioMixer* TSoundOutputs::MixerOf(TSoundGroup group) {
  switch (group) {
    case sgMainSKR: return &ALAudioMixerMAINSPKR;
    case sgAmbientCKPT: return &ALAudioMixerAmbientCKPT;
    case sgAmbientExterior: return &ALAudioMixerAmbientEXT;
    case sgAmbientCabin: return &ALAudioMixerAmbientCabin;
    // Any other group, sgDefault included, has no mixer, so callers must check for null.
    default: return nullptr;
  }
}

platform::TALAudioOut* TSoundOutputs::OutputOf(TSoundGroup group) {
  switch (group) {
    case sgMainSKR: return &ALAudioOutMAINSPKR;
    case sgAmbientCKPT: return &ALAudioOutAmbientCKPT;
    case sgAmbientExterior: return &ALAudioOutAmbientEXT;
    case sgAmbientCabin: return &ALAudioOutAmbientCabin;
    default: return nullptr;
  }
}

std::string TestSoundFile() { return SoundsFolder() + "CRC.wav"; }
