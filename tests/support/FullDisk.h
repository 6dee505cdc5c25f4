#pragma once
// A small tmpfs mounted on a folder for as long as the object lives, to be filled up: a full
// disk, on which a file that is there may still be written where its text needs no new space.
// Only root may mount; where the mount is refused, Refusal says why.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

class TFullDisk {
 public:
  // options: the mount's, such as "size=64k".
  TFullDisk(const std::string& folder, const std::string& options) : folder_(folder) {
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) refusal_ = std::strerror(errno);
  }
  ~TFullDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  TFullDisk(const TFullDisk&) = delete;
  TFullDisk& operator=(const TFullDisk&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Refusal() const { return refusal_; }

  // Takes the space left with one file; with inodes, also every inode left with empty files.
  // Gives whether the disk ran full as asked.
  bool Fill(bool inodes) const {
    const int fd = ::open((folder_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    if (!full || !inodes) return full;
    for (int i = 0;; ++i) {
      const int empty = ::open((folder_ + "/empty" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (empty < 0) return errno == ENOSPC;
      ::close(empty);
    }
  }

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string refusal_;
};
