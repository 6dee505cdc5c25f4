/*
 * Checks the named mutex that programs share by name. Create reports through its flag whether
 * another open handle already had the name, and gives initial ownership only to the handle that
 * made it. Wait gives Timeout while another handle or process owns the mutex, and Acquired once
 * that owner releases it or dies; waiting again while owning it also gives Acquired. Names are
 * scoped by VORN_IPC_TAG, which each test sets to a value holding its process id.
 */
#include "platform/NamedMutex.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/HoldingChild.h"

namespace {

using platform::TNamedMutex;

class NamedMutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the tag keeps concurrent test runs from opening each other's mutexes.
    setenv("VORN_IPC_TAG", ("_mutextest_" + std::to_string(getpid())).c_str(), 1);
  }
  void TearDown() override { unsetenv("VORN_IPC_TAG"); }
};

TEST_F(NamedMutexTest, ExistsWhileAnotherHandleIsOpenAndNotAfterItCloses) {
  bool exists = true;
  auto first = TNamedMutex::Create("m", false, &exists);
  EXPECT_FALSE(exists);
  auto second = TNamedMutex::Create("m", false, &exists);
  EXPECT_TRUE(exists);
  first.reset();
  second.reset();
  // Once both handles are closed, the name is gone, so a new Create reports that it did not exist.
  auto third = TNamedMutex::Create("m", false, &exists);
  EXPECT_FALSE(exists);
}

TEST_F(NamedMutexTest, InitialOwnershipOnlyForTheCreator) {
  bool exists = false;
  auto first = TNamedMutex::Create("m", true, &exists);
  EXPECT_TRUE(first->Owned());
  auto second = TNamedMutex::Create("m", true, &exists);
  EXPECT_FALSE(second->Owned());
}

TEST_F(NamedMutexTest, WaitTimesOutWhileOwnedElsewhereAndAcquiresAfterRelease) {
  auto owner = TNamedMutex::Create("m", true, nullptr);
  auto waiter = TNamedMutex::Create("m", false, nullptr);
  EXPECT_EQ(waiter->Wait(30), TNamedMutex::TWaitResult::Timeout);
  owner->Release();
  EXPECT_EQ(waiter->Wait(0), TNamedMutex::TWaitResult::Acquired);
  EXPECT_EQ(waiter->Wait(0), TNamedMutex::TWaitResult::Acquired);  // owning it already
}

// The holder runs in another process and reports whether it owns the mutex. Killing it while it
// owns the mutex lets the waiter acquire it without any release.
TEST_F(NamedMutexTest, AHolderThatDiesAbandonsItAndTheWaiterGetsItAtOnce) {
  THoldingChild holder([](const THoldingChild::TReport& report) {
    auto held = TNamedMutex::Create("m", true, nullptr);
    report(held->Owned() ? 'y' : 'n');
  });
  ASSERT_EQ(holder.Report(), 'y');
  auto waiter = TNamedMutex::Create("m", false, nullptr);
  EXPECT_EQ(waiter->Wait(0), TNamedMutex::TWaitResult::Timeout);
  holder.Kill();
  EXPECT_EQ(waiter->Wait(0), TNamedMutex::TWaitResult::Acquired);
}

TEST_F(NamedMutexTest, TagKeepsRunsApart) {
  auto tagged = TNamedMutex::Create("m", true, nullptr);
  // Changing the tag makes the same name a different mutex, which is new and owned by its creator.
  setenv("VORN_IPC_TAG", ("_other_" + std::to_string(getpid())).c_str(), 1);
  bool exists = true;
  auto other = TNamedMutex::Create("m", true, &exists);
  EXPECT_FALSE(exists);
  EXPECT_TRUE(other->Owned());
}

}  // namespace
