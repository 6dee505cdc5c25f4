#pragma once
// The program's backend where a PulseAudio server (or PipeWire's PulseAudio service) answers:
// one connection to the server and one thread of libpulse's threaded main loop serve every
// output, each device being a playback stream that is corked while its output has nothing to
// play. Devices are listed by their description, the name that users see; a silent clock
// stands in for a device that cannot be opened. Main thread; the streams' renders run on the
// loop's thread, which asks for real-time scheduling where the system grants it.
#include <memory>

#include "AudioBackend.h"

namespace platform::audio {

// The backend, connected; null when no server answers now.
std::unique_ptr<TAudioBackend> ConnectPulseBackend();
// Test seam: streams woken from now on take the server for one that reports no latency for its
// devices (a configured latency of 0, as pipewire-pulse reports for its sinks), until called
// with false.
void SetSinkLatencyUnreportedForTest(bool unreported);

}  // namespace platform::audio
