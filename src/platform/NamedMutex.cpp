#include "NamedMutex.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "ByteLocks.h"
#include "IpcNames.h"

namespace platform {
namespace {

// Byte 0 is held shared by every open handle: its presence is "the mutex exists".
// Byte 1 is held exclusively by the owner. Open-file-description locks belong to the handle,
// not the process, so two handles in one process exclude each other as on the original.
constexpr off_t kExistsByte = 0;
constexpr off_t kOwnerByte = 1;

}  // namespace

std::unique_ptr<TNamedMutex> TNamedMutex::Create(const std::string& name, bool initialOwner,
                                                 bool* alreadyExists) {
  const std::string path = LockFilePath(name);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("Cannot open the mutex " + path);
  std::unique_ptr<TNamedMutex> mutex(new TNamedMutex(fd));
  const bool existed = OthersLockByte(fd, kExistsByte);
  if (!LockByte(fd, F_RDLCK, kExistsByte)) throw std::runtime_error("Cannot lock the mutex " + path);
  if (alreadyExists != nullptr) *alreadyExists = existed;
  if (initialOwner && !existed) mutex->tryAcquire();
  return mutex;
}

TNamedMutex::~TNamedMutex() { close(fd_); }

bool TNamedMutex::tryAcquire() {
  if (!owned_) owned_ = LockByte(fd_, F_WRLCK, kOwnerByte);
  return owned_;
}

TNamedMutex::TWaitResult TNamedMutex::Wait(int timeoutMs, bool (*giveUp)()) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!tryAcquire()) {
    if (Clock::now() >= deadline || (giveUp != nullptr && giveUp())) return TWaitResult::Timeout;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return TWaitResult::Acquired;
}

void TNamedMutex::Release() {
  if (owned_ && LockByte(fd_, F_UNLCK, kOwnerByte)) owned_ = false;
}

}  // namespace platform
