#include "ByteLocks.h"

#include <fcntl.h>

#include <cerrno>

namespace platform {
namespace {

struct flock byteLock(short type, off_t byte) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  return fl;
}

}  // namespace

bool LockByte(int fd, short type, off_t byte) {
  struct flock fl = byteLock(type, byte);
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool WaitLockByte(int fd, short type, off_t byte) {
  struct flock fl = byteLock(type, byte);
  while (fcntl(fd, F_OFD_SETLKW, &fl) != 0)
    if (errno != EINTR) return false;
  return true;
}

bool OthersLockByte(int fd, off_t byte) {
  struct flock fl = byteLock(F_WRLCK, byte);
  return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

}  // namespace platform
