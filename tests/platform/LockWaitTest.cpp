#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/ByteLocks.h"
#include "platform/FileDescriptor.h"
#include "platform/SharedMemory.h"
#include "platform/ThreadHandOff.h"  // SOUND_THREAD_SANITIZER

namespace {

using platform::TSharedMemory;

volatile sig_atomic_t closeSignalled = 0;
void onCloseSignal(int) { closeSignalled = 1; }
bool giveUp() { return closeSignalled != 0; }

// Whether the child ended before the deadline; its wait status in status.
bool endsWithin(pid_t child, std::chrono::seconds limit, int& status) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class LockWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VORN_IPC_TAG", ("_lockwait_" + std::to_string(getpid())).c_str(), 1);
    TSharedMemory::Remove("list");
  }
  void TearDown() override {
    TSharedMemory::Remove("list");
    unsetenv("VORN_IPC_TAG");
  }
};

// Another program of the suite that stopped while it held a byte of the list's lock file keeps
// every opener of the list waiting. A close signal, caught as the module catches it (its
// handler only notes it, and interrupted calls resume), must still end that wait: the opener
// gets no list and goes on to end.
TEST_F(LockWaitTest, ACloseSignalEndsTheWaitForALockByteThatAnotherProgramHolds) {
#ifdef SOUND_THREAD_SANITIZER
  // Under load, the forked child's handler then now and then never runs (2 runs in 96, 32 at a
  // time; none in 96 of the other builds): the sanitizer defers a signal to a later call of its
  // own, which the child may not make. The other builds show what the wait does with it.
  GTEST_SKIP() << "ThreadSanitizer may hold a forked child's signal back for good";
#endif
  struct Case {
    const char* name;
    off_t byte;  // held exclusively by the other program
  };
  const Case cases[] = {{"held while opening the list", 1}, {"held while emptying the list", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::TFileDescriptor held = platform::OpenLockFile("list");
    ASSERT_TRUE(platform::LockByte(held.get(), F_WRLCK, c.byte));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      struct sigaction action {};
      action.sa_handler = onCloseSignal;
      action.sa_flags = SA_RESTART;
      sigemptyset(&action.sa_mask);
      sigaction(SIGTERM, &action, nullptr);
      (void)!::write(ready[1], "x", 1);
      const auto list = TSharedMemory::Create("list", 1328, giveUp);
      ::_exit(list == nullptr ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ::kill(child, SIGTERM);
    int status = 0;
    const bool ended = endsWithin(child, std::chrono::seconds(10), status);
    if (!ended) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }
    EXPECT_TRUE(ended) << "the wait went on after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  }
}

}  // namespace
