/*
 * Checks TSharedMemory, a named block that each Create call maps at the requested size. The first
 * opener finds it zero-filled, and later openers see the same bytes. A block that no handle and no
 * outside holder keeps is found zeroed again. The VORN_IPC_TAG variable keeps runs apart under the
 * same name, and Remove drops the name while existing mappings stay valid.
 */
#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ByteLocks.h"
#include "platform/FileDescriptor.h"
#include "platform/IpcNames.h"
#include "support/HoldingChild.h"

namespace {

using platform::TSharedMemory;

class SharedMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tag carries the pid, so concurrent runs of these tests never meet under "block".
    setenv("VORN_IPC_TAG", ("_shmtest_" + std::to_string(getpid())).c_str(), 1);
    // Each test starts with no block under its tag, so the first Create is truly the first opener.
    TSharedMemory::Remove("block");
  }
  void TearDown() override {
    TSharedMemory::Remove("block");
    unsetenv("VORN_IPC_TAG");
  }
  // Checks every byte up to Size(), not only the bytes a test wrote.
  static bool allZero(const TSharedMemory& memory) {
    const auto* bytes = static_cast<const uint8_t*>(memory.Data());
    return std::all_of(bytes, bytes + memory.Size(), [](uint8_t b) { return b == 0; });
  }
};

TEST_F(SharedMemoryTest, TheFirstOpenerCreatesItZeroFilledAndEveryOpenerSharesIt) {
  auto first = TSharedMemory::Create("block", 1328);
  EXPECT_TRUE(allZero(*first));
  // Opening the same name again maps the same bytes: a write through first shows at offset 1327
  // through second.
  auto second = TSharedMemory::Create("block", 1328);
  std::memset(first->Data(), 0x5A, 1328);
  EXPECT_EQ(static_cast<uint8_t*>(second->Data())[1327], 0x5A);
}

TEST_F(SharedMemoryTest, ABlockThatNoHandleHoldsAnyMoreIsFoundEmpty) {
  auto first = TSharedMemory::Create("block", 1328);
  std::memset(first->Data(), 0x5A, 1328);
  auto second = TSharedMemory::Create("block", 1328);
  first.reset();
  auto third = TSharedMemory::Create("block", 1328);  // the second still holds it
  EXPECT_EQ(static_cast<uint8_t*>(third->Data())[1327], 0x5A);
  second.reset();
  third.reset();
  // Once all three handles are reset nothing keeps the block, so the next opener starts from
  // zeros.
  EXPECT_TRUE(allZero(*TSharedMemory::Create("block", 1328)));
}

// Other programs of the suite share the block by the same rule: byte 0 of the name's lock file
// held shared while they have it mapped.
TEST_F(SharedMemoryTest, AnotherProgramHoldingTheBlockKeepsItUntilItEnds) {
  // The lambda maps and fills the block, then reports 'x'; the test waits for that report before
  // checking the lock.
  THoldingChild child([](const THoldingChild::TReport& report) {
    auto held = TSharedMemory::Create("block", 1328);
    std::memset(held->Data(), 0x5A, 1328);
    report('x');
  });
  ASSERT_EQ(child.Report(), 'x') << "the other program could not take the block";
  const platform::TFileDescriptor lock(open(platform::LockFilePath("block").c_str(), O_RDWR));
  // Another process holding byte 0 is what marks the block as in use.
  EXPECT_TRUE(platform::OthersLockByte(lock.get(), 0));
  EXPECT_TRUE(platform::LockByte(lock.get(), F_RDLCK, 0));  // held shared, not exclusively
  EXPECT_EQ(static_cast<uint8_t*>(TSharedMemory::Create("block", 1328)->Data())[0], 0x5A);
  child.Kill();
  // With the child killed, only the test's own shared lock on byte 0 still counts as a holder.
  EXPECT_EQ(static_cast<uint8_t*>(TSharedMemory::Create("block", 1328)->Data())[0], 0x5A)
      << "the lock that the test holds by hand keeps it too";
  EXPECT_TRUE(platform::LockByte(lock.get(), F_UNLCK, 0));
  // With byte 0 unlocked no holder is left, so the block comes back zeroed.
  EXPECT_TRUE(allZero(*TSharedMemory::Create("block", 1328)));
}

TEST_F(SharedMemoryTest, ASmallerBlockGrowsAndKeepsItsBytes) {
  auto small = TSharedMemory::Create("block", 16);
  std::memset(small->Data(), 0x11, 16);
  // The larger size spans a second 4096-byte page: the first 16 bytes survive, and everything
  // after them reads zero.
  auto large = TSharedMemory::Create("block", 4096 + 16);
  const auto* bytes = static_cast<const uint8_t*>(large->Data());
  EXPECT_EQ(bytes[15], 0x11);
  EXPECT_EQ(bytes[16], 0);
  EXPECT_EQ(bytes[4096 + 15], 0);  // beyond the first page, readable and zero
}

TEST_F(SharedMemoryTest, TheTagKeepsRunsApartAndRemoveForgetsTheName) {
  auto tagged = TSharedMemory::Create("block", 64);
  std::memset(tagged->Data(), 1, 64);
  // Under another tag the same name is a separate block, so this one starts zeroed.
  setenv("VORN_IPC_TAG", ("_shmother_" + std::to_string(getpid())).c_str(), 1);
  auto other = TSharedMemory::Create("block", 64);
  EXPECT_TRUE(allZero(*other));
  TSharedMemory::Remove("block");
  setenv("VORN_IPC_TAG", ("_shmtest_" + std::to_string(getpid())).c_str(), 1);
  // Removing the original name makes the next Create a fresh, zeroed block, while tagged still
  // reads its old bytes.
  TSharedMemory::Remove("block");
  EXPECT_TRUE(allZero(*TSharedMemory::Create("block", 64)));
  EXPECT_EQ(static_cast<uint8_t*>(tagged->Data())[0], 1);  // a removed name's mapping stays valid
}

}  // namespace
