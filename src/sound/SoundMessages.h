#pragma once
// Message numbers and command parameters that the module exchanges with the suite, and the
// messages it posts to its own main window. Constants only; any thread may read them.
#include <cstdint>

// Commands that reach the module through the link.
inline constexpr int32_t MSG_SOUND_FWC = 0x803E;
inline constexpr int32_t MSG_SOUND_SETTING = 0x803F;
inline constexpr int32_t MSG_SOUND_HIDE = 0x8043;
inline constexpr int32_t MSG_SOUND_SHOW = 0x8044;
inline constexpr int32_t MSG_SOUND_QUIT = 0x8047;
inline constexpr int32_t MSG_SOUND_TCAS = 0x8053;
inline constexpr int32_t MSG_SOUND_AMBIENT = 0x8054;

// Reports that the module sends through the link.
inline constexpr int32_t MSG_GPWS_TEST = 0x804A;   // to the server
inline constexpr int32_t MSG_SOUND_STATE = 0x8055;  // to the player-state receiver

// Instrument types that receive the reports.
inline constexpr int32_t kServerInstr = 1;
inline constexpr int32_t kPlayerStateInstr = 24;

// WParam of MSG_SOUND_STATE: which main-speaker player the report is about.
inline constexpr int32_t kFWCplayerState = 0;
inline constexpr int32_t kTCASplayerState = 1;

// Command parameters.
inline constexpr int32_t SND_STOP = 10000000;
inline constexpr int32_t SND_NONE = -1;

// Posted by the module to its own main window.
inline constexpr uint32_t WM_AMBIENT_STEP = 0x400;
inline constexpr uint32_t WM_TCAS_APPEND = 0x401;
inline constexpr uint32_t WM_FWC_APPEND = 0x402;
