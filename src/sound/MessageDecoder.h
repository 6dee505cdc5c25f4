#pragma once
// The module's command interface. The link calls SoundMsgDecode on the main thread for every
// numbered message of the suite; it plays, holds and stops sounds, speaks numbers, applies the
// settings of a remote panel and records the hide and quit requests. An exception leaves the
// decoder at once; the link's hook catches it.
#include <cstdint>
#include <functional>

// WParam 159 of MSG_SOUND_SETTING asks for the whole sound list when LParam is this code, agreed
// with the program that asks for the list.
inline constexpr int32_t kSoundListRequestCode = 0x534E444C;  // "SNDL"

void SoundMsgDecode(int32_t msg, int32_t wparam, int32_t laparam);

// What a setting from the suite does beyond the sound table: the sound list report (row -1 the
// whole list, row r >= 1 grid row r), the settings file, and the options window's refresh from
// the table and the repaint of its grid. Empty until the settings file, the sound list and the
// options window are built; each fills its own. Main thread only.
// The settings file is not written inside the decoder: a volume or enablement setting queues
// one call of SaveSettings on the main window's event loop, behind the messages already posted,
// and the settings that come before it runs share it. A failure of that call is dropped; a
// window destroyed before it runs takes the call with it.
struct TSettingHooks {
  std::function<void(int32_t row)> SendSoundList;
  std::function<void()> SaveSettings;
  std::function<void()> RefreshOptionsWindow;
  std::function<void()> RepaintOptionsGrid;
};
TSettingHooks& SettingHooks();
