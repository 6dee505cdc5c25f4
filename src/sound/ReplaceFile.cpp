#include "ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
  throw std::system_error(error, std::generic_category(), what + " " + path);
}

class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return fd_; }
  // A failing close may be the first report of a failed write, so it counts.
  int release() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

void writeAll(int fd, const std::string& text, const std::string& path) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("Cannot write", path, errno);
    done += static_cast<size_t>(n);
  }
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the rename itself survive a crash; a folder that cannot be synced loses nothing that
// the caller could act on, so its failure is not reported.
void syncFolder(const std::string& path) {
  TFd folder(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
}

void writeReplacement(const std::string& temp, const std::string& path, const std::string& text) {
  // A file left by an interrupted save goes first; O_EXCL then also refuses a link planted
  // at the name since.
  ::unlink(temp.c_str());
  TFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) fail("Cannot create", temp, errno);
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && ::fchmod(fd.get(), old.st_mode & 07777) != 0)
    fail("Cannot set the permissions of", temp, errno);
  writeAll(fd.get(), text, temp);
  if (::fsync(fd.get()) != 0) fail("Cannot flush", temp, errno);
  if (fd.release() != 0) fail("Cannot write", temp, errno);
}

}  // namespace

std::string ReplacementPath(const std::string& path) { return path + ".new"; }

void ReplaceFile(const std::string& path, const std::string& text) {
  const std::string temp = ReplacementPath(path);
  try {
    writeReplacement(temp, path, text);
    if (::rename(temp.c_str(), path.c_str()) != 0) fail("Cannot replace", path, errno);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  syncFolder(path);
}
