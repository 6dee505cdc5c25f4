#include "ReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "FileDescriptor.h"

namespace platform {
namespace {

[[noreturn]] void cannotRead(const std::string& path, int error) {
  throw std::system_error(error, std::generic_category(), "Cannot read " + path);
}

}  // namespace

TFileDescriptor OpenRegularFile(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return TFileDescriptor();
  if (!S_ISREG(status.st_mode)) throw TNotRegularFile(path);
  TFileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return fd;
  // The path may have been replaced in between.
  if (::fstat(fd.get(), &status) != 0) {
    const int error = errno;
    fd.reset();
    errno = error;
    return fd;
  }
  if (!S_ISREG(status.st_mode)) throw TNotRegularFile(path);
  return fd;
}

std::optional<std::string> ReadRegularFile(const std::string& path) {
  const TFileDescriptor fd = OpenRegularFile(path);
  if (!fd.valid()) {
    if (errno == ENOENT) return std::nullopt;
    cannotRead(path, errno);
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) cannotRead(path, errno);
  if ((status.st_mode & 0444) == 0) cannotRead(path, EACCES);
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) cannotRead(path, errno);
    if (n == 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace platform
