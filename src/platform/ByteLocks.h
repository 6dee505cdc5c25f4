#pragma once
// Locks on single bytes of a lock file, with Linux open-file-description locks: they belong to
// the open file (a handle), not to the process, so two handles in one process exclude each
// other, and a process that ends drops all of its locks. Any thread, one at a time per handle.
#include <sys/types.h>

#include <string>

#include "FileDescriptor.h"

namespace platform {

// The lock file of the kernel object called name (LockFilePath), opened read-write and created
// when missing. Throws std::runtime_error naming it when it cannot be opened.
TFileDescriptor OpenLockFile(const std::string& name);

// Sets, converts or (F_UNLCK) drops the lock of type on byte without waiting; false when another
// handle's lock is in the way, and then this handle's own lock on the byte stays as it was.
bool LockByte(int fd, short type, off_t byte);

// A wait on a lock that another program may hold for ever: the program may have stopped.
inline constexpr int kWaitForever = -1;

// How a wait for a byte's lock ended.
enum class TLockWait { Locked, TimedOut, GaveUp, Failed };

// As LockByte, but waits while another handle's lock is in the way, at most timeoutMs
// (kWaitForever: without a limit). giveUp, when given, is asked between polls; true ends the
// wait (GaveUp). Failed: the lock call itself failed, for another reason than a lock in the way.
TLockWait WaitLockByte(int fd, short type, off_t byte, int timeoutMs = kWaitForever, bool (*giveUp)() = nullptr);

// Whether another handle holds any lock on byte.
bool OthersLockByte(int fd, off_t byte);

}  // namespace platform
