#pragma once
// The device selection dialog of an audio output: a modal list of the playback devices, the
// system's default ("Default") first, with the output's current device selected. Main thread
// only; the dialog lives for the call.
class QWidget;

namespace platform {
class TALAudioOut;
}

// Runs the dialog over parent. When the user confirms a device, sets it as the output's device
// name and answers true; otherwise changes nothing and answers false. The output stays as it is
// (enabled or not): the new name takes effect when it is next enabled.
bool ShowDeviceSelctDialog(platform::TALAudioOut& output, QWidget* parent);
