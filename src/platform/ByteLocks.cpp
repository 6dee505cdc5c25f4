#include "ByteLocks.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "IpcNames.h"

namespace platform {
namespace {

struct flock byteLock(short type, off_t byte) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  return fl;
}

// Short enough that a close signal ends a wait well within a second, long enough to cost nothing.
constexpr auto kPollInterval = std::chrono::milliseconds(10);

}  // namespace

TFileDescriptor OpenLockFile(const std::string& name) {
  const std::string path = LockFilePath(name);
  TFileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) throw std::runtime_error("Cannot open the lock file " + path);
  return fd;
}

bool LockByte(int fd, short type, off_t byte) {
  struct flock fl = byteLock(type, byte);
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Polls rather than blocks in the kernel: a blocked lock call resumes after a signal handler,
// so nothing else could end the wait.
TLockWait WaitLockByte(int fd, short type, off_t byte, int timeoutMs, bool (*giveUp)()) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  struct flock fl = byteLock(type, byte);
  while (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return TLockWait::Failed;
    if (timeoutMs != kWaitForever && Clock::now() >= deadline) return TLockWait::TimedOut;
    if (giveUp != nullptr && giveUp()) return TLockWait::GaveUp;
    std::this_thread::sleep_for(kPollInterval);
  }
  return TLockWait::Locked;
}

bool OthersLockByte(int fd, off_t byte) {
  struct flock fl = byteLock(F_WRLCK, byte);
  return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

}  // namespace platform
