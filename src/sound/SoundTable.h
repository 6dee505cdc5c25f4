#pragma once
// The sound table: every command of the suite names a sound by its index here. Built once by
// the main window's creation; its length never changes afterwards. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

enum TSoundGroup : uint8_t {
  sgMainSKR = 0,
  sgAmbientCKPT = 1,
  sgAmbientExterior = 2,
  sgAmbientCabin = 3,
  sgDefault = 4,
};

// The groups that have an output, in the output order; a group's value is its place there.
inline constexpr TSoundGroup kOutputGroups[] = {sgMainSKR, sgAmbientCKPT, sgAmbientExterior, sgAmbientCabin};

// One entry. Copies share the entry's volume and mute cells, so a change through any copy is
// seen by every other copy and by a player that is playing the entry. The cells live as long
// as the program.
struct TplaySound {
  std::string fname;
  bool Play = true;
  TSoundGroup SoundGroup = sgMainSKR;
  int32_t* volume = nullptr;
  bool* mute = nullptr;
};

inline constexpr int kSoundTableLength = 115;
inline constexpr int kCabinSoundTableLength = 121;

extern std::vector<TplaySound> playSounds;
extern bool cabinSoundsPresent;
extern bool bellPresent;

// The Sounds folder beside the program, with a trailing separator.
std::string SoundsFolder();

// Builds playSounds from the Sounds folder beside the program: tests only whether
// Selvora/consigne.wav and bell.wav exist, opens no sound file.
void InitSoundTable();

// The entry's name: the last component of its fname (empty for a bare folder path).
std::string SoundName(const TplaySound& entry);
