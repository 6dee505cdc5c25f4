#pragma once
// Holds the decoding worker while it lives closed: installed as the decoding seam's look at
// whether a decoding was cancelled, it waits there until the test opens it, so that requests
// made meanwhile find the worker busy. It also records the file of every look, in their order.
// The destructor opens it and restores the worker.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/WaveDecoding.h"

class TDecodeGate {
 public:
  TDecodeGate() {
    platform::audio::SetDecodeSeamForTest({{}, [this](const std::string& path) { hold(path); }});
  }
  ~TDecodeGate() {
    Open();
    platform::audio::SetDecodeSeamForTest({});
  }
  TDecodeGate(const TDecodeGate&) = delete;
  TDecodeGate& operator=(const TDecodeGate&) = delete;

  // Main thread: whether the worker has come to the gate, within five minutes.
  bool WaitForArrival() {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, std::chrono::minutes(5), [this] { return !asked_.empty(); });
  }
  void Open() {
    const std::lock_guard lock(lock_);
    open_ = true;
    changed_.notify_all();
  }
  // The files of the looks so far, one entry for each.
  std::vector<std::string> Asked() {
    const std::lock_guard lock(lock_);
    return asked_;
  }

 private:
  // The worker's side.
  void hold(const std::string& path) {
    std::unique_lock lock(lock_);
    asked_.push_back(path);
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> asked_;
  bool open_ = false;
};
