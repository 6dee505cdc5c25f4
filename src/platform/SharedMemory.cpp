#include "SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "FileDescriptor.h"
#include "IpcNames.h"

namespace platform {
namespace {

std::string objectName(const std::string& name) {
  std::string object = TaggedName(name);
  for (char& c : object)
    if (c == '/') c = '_';  // a tag never makes the name a path
  return "/" + object;
}

}  // namespace

std::unique_ptr<TSharedMemory> TSharedMemory::Create(const std::string& name, size_t size) {
  const std::string object = objectName(name);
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
  return std::unique_ptr<TSharedMemory>(new TSharedMemory(data, size));
}

TSharedMemory::~TSharedMemory() { munmap(data_, size_); }

void TSharedMemory::Remove(const std::string& name) { shm_unlink(objectName(name).c_str()); }

}  // namespace platform
