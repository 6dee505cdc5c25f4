#pragma once
// Spoken numbers: a number from 0 to 400 becomes the one to three recorded words that speak it,
// held in FWCqueue until FWCplayer has spoken them. Main thread only.
#include <cstdint>
#include <vector>

#include "sound/SoundTable.h"

// Number codes of MSG_SOUND_FWC: code c speaks the number -1000 - c.
inline constexpr int32_t kFirstNumberCode = -1000;
inline constexpr int32_t kLastNumberCode = -1400;

// Whether code is a number code (from -1400 to -1000, both ends included).
bool IsNumberCode(int32_t code);

// The words of a number still to speak on FWCplayer, the last element next. Its elements are
// copies of table entries and share their volume and mute cells.
extern std::vector<TplaySound> FWCqueue;

// The table entry that speaks the word for n: a digit, a teen, a ten, a hundred, or -100 for the
// joining "hundred and"; any other n gives the entry of "1".
int32_t NumberSoundIndex(int32_t n);

// Replaces FWCqueue with the words of n (0 to 400), the first word to speak as the last element.
// A failure while filling leaves the queue empty and is not passed on.
void BuildNumberCallout(int32_t n);
