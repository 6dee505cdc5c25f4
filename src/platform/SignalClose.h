#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into a call on the main thread, so that a log-off, a kill
// or Ctrl-C closes the module the way the user would. No library keeps handlers of its own for
// them: the SDL backend tells SDL to leave them alone.
#include <functional>

namespace platform {

// Install once, on the main thread, after the application object exists; onSignal then runs on
// the main thread, from the event loop.
void InstallCloseSignals(std::function<void()> onSignal);

// Whether a close signal has arrived that onSignal has not been run for yet: the main thread
// asks it where it blocks outside the event loop (the creation's version wait, a wait on the
// sound server). Any thread.
bool CloseSignalled();

}  // namespace platform
