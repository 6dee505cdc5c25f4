/*
 * Opens a path only after stat shows a regular file, checks the opened handle once more, and reads
 * it to end of file. ReadRegularFile chains these steps and adds a missing-file case and a
 * permission-bit check. Failures surface as std::system_error with the path in the message.
 */
#include "ReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

class TNotRegularCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "file kind"; }
  std::string message(int) const override { return "not a regular file"; }
};

const std::error_category& notRegularCategory() {
  static const TNotRegularCategory category;
  return category;
}

[[noreturn]] void cannotRead(const std::string& path, int error) {
  throw std::system_error(error, std::generic_category(), "Cannot read " + path);
}

void requireRegular(const struct stat& status, const std::string& path) {
  if (!S_ISREG(status.st_mode)) throw TNotRegularFile(path);
}

}  // namespace

TNotRegularFile::TNotRegularFile(const std::string& path) : std::system_error(1, notRegularCategory(), path) {}

TFileDescriptor OpenRegularFile(const std::string& path) {
  struct stat status {};
  // stat follows links, so a link to a regular file passes.
  if (::stat(path.c_str(), &status) != 0) cannotRead(path, errno);
  requireRegular(status, path);
  // O_NONBLOCK keeps the open from waiting should a FIFO take the path's place after the check
  // above.
  TFileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) cannotRead(path, errno);
  // The path may have been replaced in between.
  if (::fstat(fd.get(), &status) != 0) cannotRead(path, errno);
  requireRegular(status, path);
  return fd;
}

std::string ReadToEnd(int fd, const std::string& path) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) cannotRead(path, errno);
    if (n == 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

std::optional<std::string> ReadRegularFile(const std::string& path) {
  TFileDescriptor fd;
  try {
    fd = OpenRegularFile(path);
  } catch (const std::system_error& error) {
    // Only a missing file becomes nothing; a TNotRegularFile, whose code lies in its own category,
    // never matches and is rethrown.
    if (error.code() == std::errc::no_such_file_or_directory) return std::nullopt;
    throw;
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) cannotRead(path, errno);
  // A mode of 0200, for example, has no read bit, so this fails with EACCES even where root's open
  // succeeded.
  if ((status.st_mode & 0444) == 0) cannotRead(path, EACCES);
  return ReadToEnd(fd.get(), path);
}

}  // namespace platform
