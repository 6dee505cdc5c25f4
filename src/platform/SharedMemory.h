#pragma once
// A named block of memory shared by the processes of one user: a POSIX shared-memory object,
// mapped read-write. Whichever process opens the name first creates it, zero-filled.
// Opened and freed on one thread; the mapped bytes may be read and written from any thread,
// with whatever synchronisation the user of the block chooses. The owner frees the object,
// which unmaps it; the name itself stays until Remove.
#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class TSharedMemory {
 public:
  // Creates or opens "/" + name (VORN_IPC_TAG appended), mode 0600, and maps size bytes of it.
  // Grows the object to size when it is smaller. Throws std::runtime_error when the object
  // cannot be opened, belongs to another user, or cannot be grown or mapped.
  static std::unique_ptr<TSharedMemory> Create(const std::string& name, size_t size);
  ~TSharedMemory();
  TSharedMemory(const TSharedMemory&) = delete;
  TSharedMemory& operator=(const TSharedMemory&) = delete;

  void* Data() const { return data_; }
  size_t Size() const { return size_; }

  // Removes the name (VORN_IPC_TAG appended); mappings that exist stay valid. For tests, which
  // must not leave their private blocks behind.
  static void Remove(const std::string& name);

 private:
  TSharedMemory(void* data, size_t size) : data_(data), size_(size) {}

  void* data_;
  size_t size_;
};

}  // namespace platform
