#pragma once
// The settings file sounds.xml beside the program: the main window's position, the
// start-minimized choice, the four outputs' devices and every sound's volume and enablement.
// Main thread only (window handlers and the link's message hook); they use Form1, its outputs
// and playSounds, which must exist.
#include <cstdint>
#include <string>

// The settings file's path: the program's folder followed by "sounds.xml".
std::string SettingsPath();

// Writes the whole file from the live state, replacing the old file in one step. Throws
// (std::system_error naming the file) when it cannot; the old file then stays as it was.
void SaveSettings();

// Reads the file, when it exists, and applies it. Throws std::runtime_error naming the file and
// the line when it is not well-formed XML (nothing applied then), or when it has no "Sounds"
// element; a device that cannot be switched may also throw.
void LoadSettings();

// Sets Play and the volume cell of every entry whose file name equals name, ASCII letter case
// aside.
void ApplySoundSetting(const std::string& name, int32_t volume, bool play);
