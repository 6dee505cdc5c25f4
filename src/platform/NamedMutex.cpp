#include "NamedMutex.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "IpcNames.h"

namespace platform {
namespace {

// Byte 0 is held shared by every open handle: its presence is "the mutex exists".
// Byte 1 is held exclusively by the owner. Open-file-description locks belong to the handle,
// not the process, so two handles in one process exclude each other as on the original.
constexpr off_t kExistsByte = 0;
constexpr off_t kOwnerByte = 1;

bool setLock(int fd, short type, off_t byte) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool othersHold(int fd, off_t byte) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

std::string lockPath(const std::string& name) {
  std::string file = TaggedName(name);
  for (char& c : file)
    if (c == '/') c = '_';  // a name never reaches outside the runtime folder
  return RuntimeDir() + "/" + file + ".lock";
}

}  // namespace

std::unique_ptr<TNamedMutex> TNamedMutex::Create(const std::string& name, bool initialOwner,
                                                 bool* alreadyExists) {
  const std::string path = lockPath(name);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("Cannot open the mutex " + path);
  std::unique_ptr<TNamedMutex> mutex(new TNamedMutex(fd));
  const bool existed = othersHold(fd, kExistsByte);
  if (!setLock(fd, F_RDLCK, kExistsByte)) throw std::runtime_error("Cannot lock the mutex " + path);
  if (alreadyExists != nullptr) *alreadyExists = existed;
  if (initialOwner && !existed) mutex->tryAcquire();
  return mutex;
}

TNamedMutex::~TNamedMutex() { close(fd_); }

bool TNamedMutex::tryAcquire() {
  if (!owned_) owned_ = setLock(fd_, F_WRLCK, kOwnerByte);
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
  if (owned_ && setLock(fd_, F_UNLCK, kOwnerByte)) owned_ = false;
}

}  // namespace platform
