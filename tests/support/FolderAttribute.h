#pragma once
// Makes a folder immutable for as long as the object lives, as a read-only install is: no file
// is created, renamed or removed in it, while the files in it may still be written. Only root
// may set the attribute, and only on a filesystem that has it (ext4 does, tmpfs does not).
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

class TImmutableFolder {
 public:
  explicit TImmutableFolder(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    set_ = fd_ >= 0 && setImmutable(true);
    if (!set_) refusal_ = std::strerror(errno);
  }
  ~TImmutableFolder() {
    if (set_) setImmutable(false);
    if (fd_ >= 0) ::close(fd_);
  }
  TImmutableFolder(const TImmutableFolder&) = delete;
  TImmutableFolder& operator=(const TImmutableFolder&) = delete;

  bool Set() const { return set_; }
  // Why the attribute could not be set, for the message of a skipped test.
  const std::string& Refusal() const { return refusal_; }

 private:
  bool setImmutable(bool on) const {
    int flags = 0;
    if (::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return false;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    return ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }

  int fd_;
  bool set_ = false;
  std::string refusal_;
};
