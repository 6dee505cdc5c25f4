#pragma once
// A named block of memory shared by the processes of one user: a POSIX shared-memory object,
// mapped read-write. Like a named mapping of the suite's original platform it lives only while
// some handle has it open: every handle holds byte 0 of the name's lock file (LockFilePath)
// shared for as long as it has the block mapped, and a handle that opens the name while no other
// handle holds it finds the block zero-filled, whatever a program that has ended left in it.
// Opened and freed on one thread; the mapped bytes may be read and written from any thread,
// with whatever synchronisation the user of the block chooses. The owner frees the object,
// which unmaps it and lets go of the name.
#include <cstddef>
#include <memory>
#include <string>

#include "FileDescriptor.h"

namespace platform {

class TSharedMemory {
 public:
  // Creates or opens "/" + name (VORN_IPC_TAG appended), mode 0600, and maps size bytes of it.
  // Grows the object to size when it is smaller; empties it to size zero bytes when no other
  // handle holds it. Waits while another handle is opening or emptying it; giveUp, when given,
  // is asked meanwhile, and true ends the wait: Create then gives nothing. Throws
  // std::runtime_error when the lock file or the object cannot be opened, the object belongs to
  // another user, or it cannot be grown or mapped.
  static std::unique_ptr<TSharedMemory> Create(const std::string& name, size_t size, bool (*giveUp)() = nullptr);
  ~TSharedMemory();
  TSharedMemory(const TSharedMemory&) = delete;
  TSharedMemory& operator=(const TSharedMemory&) = delete;

  void* Data() const { return data_; }
  size_t Size() const { return size_; }

  // Removes the name and its lock file (VORN_IPC_TAG appended); mappings that exist stay valid,
  // and the next Create makes a new block. For tests, which must not leave their private blocks
  // behind.
  static void Remove(const std::string& name);

 private:
  TSharedMemory(void* data, size_t size, TFileDescriptor holder)
      : data_(data), size_(size), holder_(std::move(holder)) {}

  void* data_;
  size_t size_;
  TFileDescriptor holder_;  // the lock file, its byte 0 held shared while mapped
};

}  // namespace platform
