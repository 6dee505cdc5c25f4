#include "DeviceWatch.h"

#include <algorithm>

namespace platform::audio {

void TDeviceWatch::Start(const TDeviceProgress& progress) {
  last_ = progress;
  sinceServed_ = coveredMs_ = quietChecks_ = checksSinceRetry_ = 0;
}

void TDeviceWatch::Tried(uint64_t listGeneration) {
  listGeneration_ = listGeneration;
  checksSinceRetry_ = 0;
}

// A device that was idle starts anew when the output has something to play again: a corked
// stream takes as long to start as a new one. A check is quiet once even the longest time since
// the device last served, a check more than the checks since, is beyond what its latency covers.
bool TDeviceWatch::Stalled(const TDeviceProgress& progress, bool active) {
  const bool served = progress.taken != last_.taken || progress.draining != last_.draining;
  last_ = progress;
  if (!active) {
    sinceServed_ = coveredMs_ = quietChecks_ = 0;
    return false;
  }
  const int latencyMs = std::min(progress.latencyMs, kLatencyMsAtMost);
  if (served) {
    sinceServed_ = quietChecks_ = 0;
    coveredMs_ = latencyMs;
    return false;
  }
  coveredMs_ = std::max(coveredMs_, latencyMs);
  ++sinceServed_;
  quietChecks_ = sinceServed_ * kCheckMs > coveredMs_ ? quietChecks_ + 1 : 0;
  return quietChecks_ >= kStallChecks;
}

bool TDeviceWatch::Asked(const TDeviceProgress& progress) {
  const bool asked = progress.taken != last_.taken;
  last_ = progress;
  return asked;
}

bool TDeviceWatch::RetryDue(uint64_t listGeneration) {
  if (listGeneration == listGeneration_ && ++checksSinceRetry_ < kRetryChecks) return false;
  Tried(listGeneration);
  return true;
}

}  // namespace platform::audio
