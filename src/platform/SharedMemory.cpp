#include "SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "ByteLocks.h"
#include "IpcNames.h"

namespace platform {
namespace {

// Byte 0 of the lock file is held shared by every handle that has the block mapped.
// Byte 1 is held exclusively while a handle opens the block: a handle that finds itself the only
// holder of byte 0 is then sure that no other opener counted on it to keep the block alive.
constexpr off_t kHoldersByte = 0;
constexpr off_t kOpeningByte = 1;

std::string objectName(const std::string& name) { return "/" + TaggedFileName(name); }

// Maps size bytes of object, growing it when it is smaller.
void* mapObject(const std::string& object, size_t size) {
  const TFileDescriptor fd(shm_open(object.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) throw std::runtime_error("Cannot open the shared memory " + object);
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) throw std::runtime_error("Cannot examine " + object);
  // A block that another user made would let that user choose where our messages go.
  if (st.st_uid != geteuid()) throw std::runtime_error("Refusing the shared memory " + object);
  // A new object has no bytes; growing it zero-fills. Another process may be growing it at the
  // same moment: growing to the same size again changes none of its bytes.
  if (static_cast<size_t>(st.st_size) < size && ftruncate(fd.get(), static_cast<off_t>(size)) != 0)
    throw std::runtime_error("Cannot size the shared memory " + object);
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (data == MAP_FAILED) throw std::runtime_error("Cannot map the shared memory " + object);
  return data;
}

}  // namespace

std::unique_ptr<TSharedMemory> TSharedMemory::Create(const std::string& name, size_t size, bool (*giveUp)()) {
  TFileDescriptor lock = OpenLockFile(name);
  // Another opener holds byte 1 while it opens the block and byte 0 exclusively while it empties
  // it; it may have stopped while it held either.
  TLockWait wait = WaitLockByte(lock.get(), F_WRLCK, kOpeningByte, kWaitForever, giveUp);
  if (wait == TLockWait::Locked) wait = WaitLockByte(lock.get(), F_RDLCK, kHoldersByte, kWaitForever, giveUp);
  if (wait == TLockWait::GaveUp) return nullptr;
  if (wait != TLockWait::Locked) throw std::runtime_error("Cannot lock " + LockFilePath(name));
  // Alone on byte 0: the block is left over from programs that have all ended, and this handle
  // holds the byte exclusively until it has emptied the block.
  const bool alone = LockByte(lock.get(), F_WRLCK, kHoldersByte);
  void* data = mapObject(objectName(name), size);
  if (alone) {
    std::memset(data, 0, size);
    // One conversion, so that no other opener finds the byte free and takes the block for one
    // that nobody holds.
    LockByte(lock.get(), F_RDLCK, kHoldersByte);
  }
  LockByte(lock.get(), F_UNLCK, kOpeningByte);
  return std::unique_ptr<TSharedMemory>(new TSharedMemory(data, size, std::move(lock)));
}

TSharedMemory::~TSharedMemory() { munmap(data_, size_); }

void TSharedMemory::Remove(const std::string& name) {
  shm_unlink(objectName(name).c_str());
  unlink(LockFilePath(name).c_str());
}

}  // namespace platform
