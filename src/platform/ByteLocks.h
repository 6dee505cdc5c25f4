#pragma once
// Locks on single bytes of a lock file, with Linux open-file-description locks: they belong to
// the open file (a handle), not to the process, so two handles in one process exclude each
// other, and a process that ends drops all of its locks. Any thread, one at a time per handle.
#include <sys/types.h>

namespace platform {

// Sets, converts or (F_UNLCK) drops the lock of type on byte without waiting; false when another
// handle's lock is in the way, and then this handle's own lock on the byte stays as it was.
bool LockByte(int fd, short type, off_t byte);
// As LockByte, but waits while another handle's lock is in the way; false on a failure.
bool WaitLockByte(int fd, short type, off_t byte);
// Whether another handle holds any lock on byte.
bool OthersLockByte(int fd, off_t byte);

}  // namespace platform
