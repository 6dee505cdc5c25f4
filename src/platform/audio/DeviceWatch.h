#pragma once
// An output's watch of its device, fed at every device check (kCheckMs apart) with what the
// device tells of itself (TDeviceProgress). It says when a device that renders the output has
// stalled, when a device that a silent clock stands in for asks for the output again, and when an
// output that could take a device should try to open it. Main thread.
#include <cstdint>

#include "AudioBackend.h"

namespace platform::audio {

// The device checks come a quarter of a second apart: a device that has served the output
// nothing at kStallChecks checks in a row stalls (the first of them may come just after it last
// served, so that is half a second at least); an output without its device tries again at least
// every kRetryChecks checks.
// What a device took last is heard only after the latency that it reports: its quiet checks
// count only once that latency, up to kLatencyMsAtMost, no longer covers the time since it last
// served (since it started, for a device that starts: a sink that still plays what it rendered
// before asks a new stream for nothing meanwhile), so that a device that stops is still seen
// within a second of its latency, and within about three seconds at most.
inline constexpr int kCheckMs = 250;
inline constexpr int kStallChecks = 3;
inline constexpr int kRetryChecks = 8;
inline constexpr int kLatencyMsAtMost = 2500;

class TDeviceWatch {
 public:
  // A device or a silent clock starts to render the output: progress is the device's (nothing
  // for a clock without a device).
  void Start(const TDeviceProgress& progress);
  // The output tries to open a device, with the backend's device list at listGeneration. Only
  // a try counts: a device lost after the list changed (a server that came back before its
  // output saw the loss) is tried again at the next check.
  void Tried(uint64_t listGeneration);

  // At a check while the device renders the output; active: the output has something to play.
  // A device serves the output while it takes samples from it or plays, without asking, what
  // it took before or what its sink holds ahead of the stream; one that only asks (filling with
  // silence of its own) serves nothing. It has stalled once it has served nothing at
  // kStallChecks checks in a row, counted only while the output has something to play and once
  // the latency that the device reported since it last served no longer covers the time since.
  bool Stalled(const TDeviceProgress& progress, bool active);
  // At a check while a silent clock renders the output beside the device: whether the device
  // has taken the output's samples since the last check.
  bool Asked(const TDeviceProgress& progress);
  // At a check: whether an output that could take a device should try now: the backend's
  // device list has changed, or kRetryChecks checks have passed since the last try.
  bool RetryDue(uint64_t listGeneration);
  // Whether the backend's device list has changed since the output last tried a device.
  bool ListChanged(uint64_t listGeneration) const { return listGeneration != listGeneration_; }

 private:
  TDeviceProgress last_;
  // While the output has something to play: the checks since the device last served (or
  // started), the latency that it reported since, and of those checks the ones in a row that
  // its latency no longer covers.
  int sinceServed_ = 0;
  int coveredMs_ = 0;
  int quietChecks_ = 0;
  int checksSinceRetry_ = 0;
  uint64_t listGeneration_ = 0;
};

}  // namespace platform::audio
