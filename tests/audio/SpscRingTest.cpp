/*
 * Checks that a ring made for n slots takes exactly n values before Push returns false, hands them
 * back first in first out, and that Pop returns false once it is empty.
 */
#include "platform/audio/SpscRing.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(SpscRingTest, KeepsItsCapacityAndOrder) {
  platform::audio::TSpscRing<int> ring(3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ring.Push(i));
  EXPECT_FALSE(ring.Push(3));
  int value = -1;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(ring.Pop(value));
    EXPECT_EQ(value, i);
  }
  EXPECT_FALSE(ring.Pop(value));
}

TEST(SpscRingTest, CarriesEveryValueInOrderBetweenTwoThreads) {
  constexpr int kCount = 200000;
  platform::audio::TSpscRing<int> ring(64);
  // Push returns false while the ring is full, so the producer retries the same value until the
  // consumer makes room; 200000 values go round the 64 slots many times.
  std::thread producer([&] {
    for (int i = 0; i < kCount;)
      if (ring.Push(i)) ++i;
  });
  int expected = 0;
  int value = 0;
  while (expected < kCount) {
    if (ring.Pop(value)) {
      ASSERT_EQ(value, expected++);
    }
  }
  producer.join();
}

}  // namespace
