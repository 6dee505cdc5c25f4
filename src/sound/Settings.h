#pragma once
// The settings file sounds.xml beside the program: the main window's position, the
// start-minimized choice, the four outputs' devices and every sound's volume and enablement.
// Main thread only (window handlers and the link's message hook); they use Form1, its outputs
// and playSounds, which must exist.
#include <cstdint>
#include <string>

// The settings file's path: the program's folder followed by "sounds.xml".
std::string SettingsPath();

// Writes the whole file from the live state, replacing the old file in one step (through a link,
// keeping its group and permission bits), or in place where a new file could not be what the
// file is (platform::ReplaceFile). Writes nothing before LoadSettings has
// read the file or found none, so that defaults never replace the user's settings. Throws
// (std::system_error naming the file) when it cannot, a file whose permission bits let nobody
// write it included; the old file then stays as it was.
void SaveSettings();

// Reads the file, when it exists, and applies it. Throws std::runtime_error naming the file:
// - when it is not well-formed XML (with the line and at most 80 bytes of it), has no "Sounds"
//   element, or cannot be read: nothing is applied, and the file is renamed to sounds.xml.bad
//   (replacing an older one, or a link there, never what that leads to), after which the saves
//   write a new file; a link to a file that was read stays, its text copied to sounds.xml.bad
//   with that file's mode, and the saves write through it. A link whose file sounds.xml.bad
//   leads to as well is left as it is, with the text in that file, and nothing is saved for the
//   rest of the run, as a save would write over it. The message names where the text lies;
// - when something other than a regular file stands there: it is left alone, never opened
//   blocking, and nothing is saved for the rest of the run.
// Window positions are applied within what Qt can hold (QWIDGETSIZE_MAX either way). A device
// that cannot be switched may also throw, and nothing is saved then, as not all was applied.
void LoadSettings();

// Sets Play and the volume cell of every entry whose file name equals name, ASCII letter case
// aside.
void ApplySoundSetting(const std::string& name, int32_t volume, bool play);
