#pragma once
// The entries of the sound table that the tests play and set, by their index in the table,
// and the module's four outputs by the names that the tests' timelines give them.
#include <cstdint>

inline constexpr int32_t kForty = 9;           // "40.wav"
inline constexpr int32_t kSingleChime = 23;    // "SingleChime.wav"
inline constexpr int32_t kCRC = 24;            // "CRC.wav"
inline constexpr int32_t kCricket = 27;        // "Cricket.wav"
inline constexpr int32_t kPullUp = 32;         // "pull up.wav"
inline constexpr int32_t kTraffic = 39;        // "traffic traffic.wav"
inline constexpr int32_t kTerrainAhead = 43;   // "terrain ahead.wav"
inline constexpr int32_t kSeatbelt = 44;       // "seatbelt.wav", ambient cabin
inline constexpr int32_t kGPWStest = 57;       // "GPWS test.wav"
inline constexpr int32_t kSecondTest = 58;     // "GPWS test2.wav"
inline constexpr int32_t kPTU = 62;            // "PTU.wav"
inline constexpr int32_t kRelay = 68;          // "Relay.wav", ambient cockpit
inline constexpr int32_t kAvionics = 69;       // "Avionics.wav", ambient cockpit
inline constexpr int32_t kBell = 73;           // "bell.wav", ambient cockpit, where the folder holds it
inline constexpr int32_t kCabinChime = 100;    // "cabin_chime.wav", ambient cabin
inline constexpr int32_t kGear = 101;          // "Gear.wav", ambient exterior, always looped
inline constexpr int32_t kHorn = 114;          // "EXTERNAL HORN.wav", the last of 115
inline constexpr int32_t kConsigne = 115;      // the first cabin announcement, of 121

// In the order of the sound groups.
inline constexpr const char* kOutputNames[] = {"main speakers", "ambient cockpit", "ambient exterior",
                                               "ambient cabin"};
inline constexpr const char* kMain = kOutputNames[0];
inline constexpr const char* kCockpit = kOutputNames[1];
