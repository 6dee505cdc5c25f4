#pragma once
// Ambient sounds play on players of their own: one slot per table entry that MSG_SOUND_AMBIENT
// ever asked for, created on first request and kept for the program's life. The GPWS tests and
// the cabin chimes run step by step on their slot's player: its finish callback advances the
// slot's step and posts WM_AMBIENT_STEP, whose handler plays the step. Both are TForm1's
// (MainWindow.h) and live in AmbientSounds.cpp. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "sound/SoundPlayer.h"

struct tambientsound {
  // The slot's own player, on the output of the entry the slot was made for. Owned by the slot;
  // the main window's close query frees it and leaves the reference empty.
  std::unique_ptr<TSoundPlayer> player;
  // The table entry the slot was made for; no two slots share one.
  int32_t Sound = 0;
  // Step of the sequence that runs on the slot.
  int32_t iSequence = 0;
};

// The slots in creation order; only ever appended to.
extern std::vector<tambientsound> ambientSounds;

// Index of the slot of a table entry, or -1 when there is none.
int AmbientSlotOf(int32_t sound);

// Index of the slot of a table entry, appending one with a new player when there is none.
int ObtainAmbientSlot(int32_t sound);

// Plays what a request of MSG_SOUND_AMBIENT asks for on its slot, which is idle or new: the
// first step of a GPWS test or of the chimes (lparam: how many), or the entry itself, looped
// when lparam is 0 (always, for the entries that only loop).
void StartAmbientRequest(int slot, int32_t lparam);

// Plays table entry sound once on the player of the given slot.
void PlayAmbientStep(int32_t sound, int32_t slot);

// Frees the player of every slot, in list order, and clears the references.
void FreeAmbientPlayers();
