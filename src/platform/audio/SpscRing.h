#pragma once
// A bounded queue between exactly two threads: one pushes, the other pops. Neither waits, locks
// or allocates once it is built (on the main thread); the owner frees it when neither uses it.
#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace platform::audio {

template <typename T>
class TSpscRing {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  explicit TSpscRing(size_t capacity) : size_(capacity + 1), slots_(new T[capacity + 1]) {}
  TSpscRing(const TSpscRing&) = delete;
  TSpscRing& operator=(const TSpscRing&) = delete;

  // Producer thread. False when the ring is full; nothing is stored then.
  bool Push(const T& value) noexcept {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    const size_t next = advance(tail);
    if (next == head_.load(std::memory_order_acquire)) return false;
    slots_[tail] = value;
    tail_.store(next, std::memory_order_release);
    return true;
  }

  // Consumer thread. False when the ring is empty.
  bool Pop(T& value) noexcept {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    value = slots_[head];
    head_.store(advance(head), std::memory_order_release);
    return true;
  }

 private:
  size_t advance(size_t index) const noexcept { return index + 1 == size_ ? 0 : index + 1; }

  const size_t size_;  // one slot stays free so that full and empty differ
  std::unique_ptr<T[]> slots_;
  alignas(64) std::atomic<size_t> head_{0};
  alignas(64) std::atomic<size_t> tail_{0};
};

}  // namespace platform::audio
