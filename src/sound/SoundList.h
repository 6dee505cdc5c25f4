#pragma once
// The sound list report to the suite's program of instrument type 17: the whole list (row -1)
// or the numeric state of one grid row (1 to the table's length), always headed by the grid's
// row count. Names and volumes come from the options window's grid, Play and mute from the sound
// table. Main thread only; the options window must exist.
#include <cstdint>

inline constexpr int32_t kWholeSoundList = -1;

void SendSoundList(int32_t row);
