#pragma once
// Sets an attribute on a folder for as long as the object lives. Immutable, as a read-only
// install is: no file is created, renamed or removed in it. Append-only: files may be created
// in it, but none renamed or removed. The files in it may still be written either way. Only
// root may set the attributes, and only on a filesystem that has them (ext4 does).
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

class TFolderAttribute {
 public:
  // attribute: FS_IMMUTABLE_FL or FS_APPEND_FL.
  TFolderAttribute(const std::string& path, int attribute)
      : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), attribute_(attribute) {
    set_ = fd_ >= 0 && setAttribute(true);
    if (!set_) refusal_ = std::strerror(errno);
  }
  ~TFolderAttribute() {
    if (set_) setAttribute(false);
    if (fd_ >= 0) ::close(fd_);
  }
  TFolderAttribute(const TFolderAttribute&) = delete;
  TFolderAttribute& operator=(const TFolderAttribute&) = delete;

  bool Set() const { return set_; }
  // Why the attribute could not be set, for the message of a skipped test.
  const std::string& Refusal() const { return refusal_; }

 private:
  bool setAttribute(bool on) const {
    int flags = 0;
    if (::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return false;
    flags = on ? (flags | attribute_) : (flags & ~attribute_);
    return ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }

  int fd_;
  int attribute_;
  bool set_ = false;
  std::string refusal_;
};
