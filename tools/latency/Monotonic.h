#pragma once
// The one clock that every helper of the latency bench stamps with, so that a send stamp in one
// process and an arrival stamp in another can be subtracted. Any thread.
#include <time.h>

#include <cstdint>

inline int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
