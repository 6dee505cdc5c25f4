#include "DeviceWatch.h"

#include <algorithm>

namespace platform::audio {

void TDeviceWatch::Start(const TDeviceProgress& progress, uint64_t listGeneration) {
  last_ = progress;
  activeChecks_ = quietChecks_ = checksSinceRetry_ = 0;
  listGeneration_ = listGeneration;
}

// A device that was idle starts anew when the output has something to play again: a corked
// stream takes as long to start as a new one.
bool TDeviceWatch::Stalled(const TDeviceProgress& progress, bool active) {
  const bool served = progress.taken != last_.taken || progress.draining != last_.draining;
  last_ = progress;
  if (!active) {
    activeChecks_ = quietChecks_ = 0;
    return false;
  }
  ++activeChecks_;
  const bool starting = (activeChecks_ - 1) * kCheckMs < std::min(progress.latencyMs, kStartMsAtMost);
  quietChecks_ = served || starting ? 0 : quietChecks_ + 1;
  return quietChecks_ >= kStallChecks;
}

bool TDeviceWatch::Asked(const TDeviceProgress& progress) {
  const bool asked = progress.taken != last_.taken;
  last_ = progress;
  return asked;
}

bool TDeviceWatch::RetryDue(uint64_t listGeneration) {
  if (listGeneration == listGeneration_ && ++checksSinceRetry_ < kRetryChecks) return false;
  listGeneration_ = listGeneration;
  checksSinceRetry_ = 0;
  return true;
}

}  // namespace platform::audio
