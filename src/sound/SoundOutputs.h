#pragma once
// The main window's audio components as its design sets them up: four outputs, each fed by its
// mixer, and the test player of the options window. The program block owns one TSoundOutputs,
// created before the main window, and points SoundOutputs at it for as long as it lives; every
// sound player is freed before it.
// Main thread only.
#include <string>

#include "SoundTable.h"
#include "platform/audio/AudioMixer.h"
#include "platform/audio/AudioOut.h"
#include "platform/audio/WavePlayer.h"

class TSoundOutputs {
 public:
  // Each mixer's OutputPin linked to its output's InputPin, each mixer with its channel 0
  // (level 1, for the test player alone), the main-speaker mixer fixed at one channel, the
  // outputs on the "Default" device and enabled; the test player stopped, RestartOnNewFile
  // off, linked to nothing.
  TSoundOutputs();

  // An idle output that wakes plays its sound's start at once, whatever its buffer (see
  // TAudioDevice::SetActive); the buffer decides how long a stall the sound rides out, and,
  // while a sound plays, how late a second one starts. Alerts on the main speakers must be
  // heard at once; the ambient outputs play loops, which tolerate a later start.
  static constexpr int kMainSpeakerBufferFrames = 960;
  static constexpr int kAmbientBufferFrames = 4096;

  platform::TALAudioOut ALAudioOutMAINSPKR{"main speakers", kMainSpeakerBufferFrames};
  platform::TALAudioMixer ALAudioMixerMAINSPKR{1};
  platform::TALAudioOut ALAudioOutAmbientCKPT{"ambient cockpit", kAmbientBufferFrames};
  platform::TALAudioMixer ALAudioMixerAmbientCKPT;
  platform::TALAudioOut ALAudioOutAmbientEXT{"ambient exterior", kAmbientBufferFrames};
  platform::TALAudioMixer ALAudioMixerAmbientEXT;
  platform::TALAudioOut ALAudioOutAmbientCabin{"ambient cabin", kAmbientBufferFrames};
  platform::TALAudioMixer ALAudioMixerAmbientCabin;
  platform::TALWavePlayer ALWavePlayerTestSound;

  // The mixer and the output of a group; null for sgDefault, which has none.
  platform::TALAudioMixer* MixerOf(TSoundGroup group);
  platform::TALAudioOut* OutputOf(TSoundGroup group);
};

// The main window's outputs while it exists, else null. TSoundPlayer takes its mixer here.
extern TSoundOutputs* SoundOutputs;

// The test player's file: CRC.wav of the Sounds folder beside the program.
std::string TestSoundFile();
