#pragma once
// A device without sound: a thread of its own calls the target with a 512-frame buffer at the
// pace that a real device of that rate would, and throws the samples away. Created and
// destroyed on the main thread; destruction stops and joins the thread.
#include <atomic>
#include <thread>
#include <vector>

#include "AudioBackend.h"

namespace platform::audio {

class TSilentClock : public TAudioDevice {
 public:
  TSilentClock(TDeviceFormat deviceFormat, TRenderTarget& target);
  ~TSilentClock() override;

  TDeviceFormat DeviceFormat() const override { return deviceFormat_; }
  void Start() override;
  bool Lost() const override { return false; }
  // It keeps its pace while idle, so that the outputs' progress does not depend on it.
  void SetActive(bool) override {}
  int QueuedFrames() const override { return 0; }
  // It never stalls, and it is never asked to stand aside.
  TDeviceProgress Progress() override { return {}; }
  void SetRendering(bool) override {}

 private:
  void run() noexcept;

  const TDeviceFormat deviceFormat_;
  TRenderTarget& target_;
  std::vector<float> buffer_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace platform::audio
