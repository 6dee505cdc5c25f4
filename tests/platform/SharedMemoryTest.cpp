#include "platform/SharedMemory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using platform::TSharedMemory;

class SharedMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VORN_IPC_TAG", ("_shmtest_" + std::to_string(getpid())).c_str(), 1);
    TSharedMemory::Remove("block");
  }
  void TearDown() override {
    TSharedMemory::Remove("block");
    unsetenv("VORN_IPC_TAG");
  }
  static bool allZero(const TSharedMemory& memory) {
    const auto* bytes = static_cast<const uint8_t*>(memory.Data());
    return std::all_of(bytes, bytes + memory.Size(), [](uint8_t b) { return b == 0; });
  }
};

TEST_F(SharedMemoryTest, TheFirstOpenerCreatesItZeroFilledAndEveryOpenerSharesIt) {
  auto first = TSharedMemory::Create("block", 1328);
  EXPECT_TRUE(allZero(*first));
  auto second = TSharedMemory::Create("block", 1328);
  std::memset(first->Data(), 0x5A, 1328);
  EXPECT_EQ(static_cast<uint8_t*>(second->Data())[1327], 0x5A);
}

TEST_F(SharedMemoryTest, ASmallerBlockGrowsAndKeepsItsBytes) {
  auto small = TSharedMemory::Create("block", 16);
  std::memset(small->Data(), 0x11, 16);
  auto large = TSharedMemory::Create("block", 4096 + 16);
  const auto* bytes = static_cast<const uint8_t*>(large->Data());
  EXPECT_EQ(bytes[15], 0x11);
  EXPECT_EQ(bytes[16], 0);
  EXPECT_EQ(bytes[4096 + 15], 0);  // beyond the first page, readable and zero
}

TEST_F(SharedMemoryTest, TheTagKeepsRunsApartAndRemoveForgetsTheName) {
  auto tagged = TSharedMemory::Create("block", 64);
  std::memset(tagged->Data(), 1, 64);
  setenv("VORN_IPC_TAG", ("_shmother_" + std::to_string(getpid())).c_str(), 1);
  auto other = TSharedMemory::Create("block", 64);
  EXPECT_TRUE(allZero(*other));
  TSharedMemory::Remove("block");
  setenv("VORN_IPC_TAG", ("_shmtest_" + std::to_string(getpid())).c_str(), 1);
  TSharedMemory::Remove("block");
  EXPECT_TRUE(allZero(*TSharedMemory::Create("block", 64)));
  EXPECT_EQ(static_cast<uint8_t*>(tagged->Data())[0], 1);  // a removed name's mapping stays valid
}

}  // namespace
