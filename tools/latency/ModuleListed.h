#pragma once
// Whether the link's program list names the sound module yet, for the bench helpers that wait
// for it before they send. Main thread, after MsgInit.
#include <exception>

#include "link/MsgDLL.h"
#include "sound/SoundMessages.h"

inline bool ModuleListed() {
  aTIP_PORT module;
  try {
    appev->GetInstrAddresses(kSoundInstr, module);
  } catch (const std::exception&) {
    return false;  // the program list is not there yet
  }
  return !module.empty();
}
