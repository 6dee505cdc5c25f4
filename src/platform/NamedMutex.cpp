#include "NamedMutex.h"

#include <fcntl.h>

#include <stdexcept>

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
  std::unique_ptr<TNamedMutex> mutex(new TNamedMutex(OpenLockFile(name)));
  const int fd = mutex->fd_.get();
  const bool existed = OthersLockByte(fd, kExistsByte);
  if (!LockByte(fd, F_RDLCK, kExistsByte)) throw std::runtime_error("Cannot lock the mutex " + LockFilePath(name));
  if (alreadyExists != nullptr) *alreadyExists = existed;
  if (initialOwner && !existed) mutex->owned_ = LockByte(fd, F_WRLCK, kOwnerByte);
  return mutex;
}

TNamedMutex::TWaitResult TNamedMutex::Wait(int timeoutMs, bool (*giveUp)()) {
  if (owned_) return TWaitResult::Acquired;
  switch (WaitLockByte(fd_.get(), F_WRLCK, kOwnerByte, timeoutMs, giveUp)) {
    case TLockWait::Locked:
      owned_ = true;
      return TWaitResult::Acquired;
    case TLockWait::Failed:
      return TWaitResult::Failed;
    case TLockWait::TimedOut:
    case TLockWait::GaveUp:
      break;
  }
  return TWaitResult::Timeout;
}

void TNamedMutex::Release() {
  if (owned_ && LockByte(fd_.get(), F_UNLCK, kOwnerByte)) owned_ = false;
}

}  // namespace platform
