#include "SilentClock.h"

#include <chrono>

namespace platform::audio {

TSilentClock::TSilentClock(TDeviceFormat deviceFormat, TRenderTarget& target)
    : deviceFormat_(deviceFormat), target_(target), buffer_(static_cast<size_t>(kDeviceBufferFrames * deviceFormat.channels)) {}

TSilentClock::~TSilentClock() {
  stopping_.store(true);
  if (thread_.joinable()) thread_.join();
}

void TSilentClock::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void TSilentClock::run() noexcept {
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(kDeviceBufferFrames) / deviceFormat_.rate));
  // Deadlines follow each other rather than the moment a render ended, so that the pace does
  // not drift with the time that rendering takes.
  auto deadline = Clock::now();
  while (!stopping_.load(std::memory_order_relaxed)) {
    target_.Render(buffer_.data(), kDeviceBufferFrames);
    deadline += period;
    std::this_thread::sleep_until(deadline);
  }
}

}  // namespace platform::audio
