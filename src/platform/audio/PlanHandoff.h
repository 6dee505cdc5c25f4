#pragma once
// Hands immutable plans from the main thread to one audio thread without a lock: the main
// thread publishes a new plan, the audio thread adopts it at the start of its next render and
// hands the plan it used before back, and the main thread frees what came back at its next
// publish or collect. The audio thread therefore never frees (or allocates) a plan.
#include <atomic>
#include <memory>

#include "SpscRing.h"

namespace platform::audio {

template <typename T>
class TPlanHandoff {
 public:
  TPlanHandoff() : retired_(kRetiredCapacity) {}
  ~TPlanHandoff() { Clear(); }
  TPlanHandoff(const TPlanHandoff&) = delete;
  TPlanHandoff& operator=(const TPlanHandoff&) = delete;

  // Main thread. A plan published before and not adopted yet is dropped for this one.
  void Publish(std::unique_ptr<T> plan) {
    Collect();
    delete next_.exchange(plan.release(), std::memory_order_acq_rel);
  }

  // Main thread: frees the plans that the audio thread has handed back.
  void Collect() {
    T* old = nullptr;
    while (retired_.Pop(old)) delete old;
  }

  // Main thread, only while no render can run (the device is closed): frees every plan.
  void Clear() {
    Collect();
    delete next_.exchange(nullptr, std::memory_order_acq_rel);
    delete current_;
    current_ = nullptr;
  }

  // Audio thread: the plan to render with, or null before the first publish.
  T* Acquire() noexcept {
    if (T* fresh = next_.exchange(nullptr, std::memory_order_acq_rel)) {
      // Between two collects at most two plans come back (one adopted just before the
      // collect, one after it), so the ring never fills.
      if (current_ != nullptr) retired_.Push(current_);
      current_ = fresh;
    }
    return current_;
  }

 private:
  static constexpr size_t kRetiredCapacity = 4;
  std::atomic<T*> next_{nullptr};
  T* current_ = nullptr;
  TSpscRing<T*> retired_;
};

}  // namespace platform::audio
