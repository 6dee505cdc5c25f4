/*
 * Routes SIGTERM, SIGINT and SIGHUP to the main thread through a pipe that the process writes to
 * itself. The handler only sets a flag and writes one byte. A QSocketNotifier on the pipe's read
 * end then drains the pipe, clears the flag and runs the callback from the event loop.
 */
#include "SignalClose.h"

#include <QSocketNotifier>
#include <QCoreApplication>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

int signalPipe[2] = {-1, -1};
std::atomic<bool> signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Only async-signal-safe work here: the main thread does the rest when it reads the pipe.
void onSignalRaised(int) {
  signalled = true;
  const char byte = 1;
  (void)!write(signalPipe[1], &byte, 1);
}

}  // namespace

void InstallCloseSignals(std::function<void()> onSignal) {
  // When the pipe cannot be made, no handler is installed, so these signals keep their default
  // action and end the process.
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onSignal = std::move(onSignal)] {
    char drained[16];
    // The read end is non-blocking, so this loop stops once the pipe is empty; several signals
    // queued before the event loop ran give a single call.
    while (read(signalPipe[0], drained, sizeof drained) > 0) {
    }
    // The flag is cleared before onSignal runs, so a signal that arrives during the callback sets
    // it again.
    signalled = false;
    onSignal();
  });
  struct sigaction action {};
  action.sa_handler = onSignalRaised;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

bool CloseSignalled() { return signalled; }

}  // namespace platform
