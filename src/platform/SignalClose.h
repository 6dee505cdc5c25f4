#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into a call on the main thread, so that a log-off, a kill
// or Ctrl-C closes the module the way the user would. Install once, on the main thread, after
// the application object exists; onSignal then runs on the main thread.
#include <functional>

namespace platform {

void InstallCloseSignals(std::function<void()> onSignal);

}  // namespace platform
