#pragma once
// A named mutex shared by the processes of one user, with the behaviour of the suite's original
// kernel mutex: creating it tells whether it existed already, waiting acquires it (at once when
// its holder has died), and closing the last handle makes the name free again.
// A handle is used by one thread at a time; the owner frees it (which releases it).
#include <memory>
#include <string>

#include "FileDescriptor.h"

namespace platform {

class TNamedMutex {
 public:
  enum class TWaitResult { Acquired, Timeout, Failed };

  // Opens or creates the mutex called name (VORN_IPC_TAG appended). alreadyExists: another
  // handle, in this or another process, holds the name. initialOwner: acquire it at once
  // when this call creates it. Throws std::runtime_error when the lock file cannot be opened.
  static std::unique_ptr<TNamedMutex> Create(const std::string& name, bool initialOwner,
                                             bool* alreadyExists);
  TNamedMutex(const TNamedMutex&) = delete;
  TNamedMutex& operator=(const TNamedMutex&) = delete;

  // Waits up to timeoutMs (polling) for ownership. Owning it already counts as acquiring it.
  // giveUp, when given, is asked between polls; true ends the wait as the time-out would.
  // Failed: the lock file refused the lock for another reason than an owner.
  TWaitResult Wait(int timeoutMs, bool (*giveUp)() = nullptr);
  // Gives up ownership; does nothing when not owned.
  void Release();
  bool Owned() const { return owned_; }

 private:
  explicit TNamedMutex(TFileDescriptor fd) : fd_(std::move(fd)) {}

  TFileDescriptor fd_;
  bool owned_ = false;
};

}  // namespace platform
