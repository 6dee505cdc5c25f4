#include "ReplaceFile.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "FileDescriptor.h"
#include "ReadFile.h"

namespace platform {
namespace {

// The system's own limit on links followed in one path.
constexpr int kMaxLinks = 40;

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
  throw std::system_error(error, std::generic_category(), what + " " + path);
}

// Where the file at path lies: links at path followed to the path they name, which need not
// exist yet. Links among the folders need no following, since a rename works in any folder.
std::string followLinks(std::string path) {
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec)) return path;
    const std::filesystem::path link = std::filesystem::read_symlink(path, ec);
    if (ec) fail("Cannot follow the link", path, ec.value());
    path = link.is_absolute() ? link.string() : (std::filesystem::path(path).parent_path() / link).string();
  }
  fail("Cannot follow the link", path, ELOOP);
}

// The file being replaced, when there is one. The rename would replace even a file that the
// user may not write, so the user's right to write it is checked here.
std::optional<struct stat> replacedFile(const std::string& target, const std::string& path) {
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0) {
    if (errno == ENOENT) return std::nullopt;
    fail("Cannot examine", path, errno);
  }
  if (!S_ISREG(old.st_mode)) throw TNotRegularFile(path);
  if ((old.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    fail("Cannot write", path, EACCES);
  return old;
}

void writeAll(int fd, const std::string& text, const std::string& path) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("Cannot write", path, errno);
    done += static_cast<size_t>(n);
  }
}

// A failing close may be the first report of a failed write, so it counts.
void closeWritten(TFileDescriptor& fd, const std::string& path) {
  if (::close(fd.release()) != 0) fail("Cannot write", path, errno);
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the rename itself survive a crash; a folder that cannot be synced loses nothing that
// the caller could act on, so its failure is not reported.
void syncFolder(const std::string& path) {
  const TFileDescriptor folder(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) ::fsync(folder.get());
}

// The file written before the rename: beside the target, so that the rename stays in one folder.
std::string replacementOf(const std::string& target) { return target + ".new"; }

// Whether the creation of a file failed because its folder takes no new file (no write
// permission, an immutable or append-only folder), as in a read-only install.
bool folderRefusesFiles(int error) { return error == EACCES || error == EPERM; }

// Gives false, having written nothing, when the target's folder takes no new file and the
// caller would rather have the file written in place.
bool writeReplacement(const std::string& temp, const std::optional<struct stat>& old, const std::string& text,
                      TFolderRefuses whenRefused) {
  // A file left by an interrupted save goes first; O_EXCL then also refuses a link planted
  // at the name since.
  ::unlink(temp.c_str());
  TFileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.valid() && old && whenRefused == TFolderRefuses::WriteInPlace && folderRefusesFiles(errno)) return false;
  if (!fd.valid()) fail("Cannot create", temp, errno);
  if (old) {
    if (::fchmod(fd.get(), old->st_mode & 07777) != 0) fail("Cannot set the permissions of", temp, errno);
    // Only a privileged process may give the file back to another owner; others keep their own.
    (void)!::fchown(fd.get(), old->st_uid, old->st_gid);
  }
  writeAll(fd.get(), text, temp);
  if (::fsync(fd.get()) != 0) fail("Cannot flush", temp, errno);
  closeWritten(fd, temp);
  return true;
}

// A write in place that a full disk or a file-size limit would cut short is refused before a
// byte of the file changes: the limit is known, and the space is reserved first.
void reserveInPlace(int fd, size_t size, const std::string& path) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur)
    fail("Cannot write", path, EFBIG);
  if (size == 0) return;
  const int error = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
  if (error != 0) fail("Cannot write", path, error);
}

// For a folder that takes no new file but holds a file that may be written.
void writeInPlace(const std::string& target, const std::string& text, const std::string& path) {
  TFileDescriptor fd(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) fail("Cannot write", path, errno);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) fail("Cannot examine", path, errno);
  // The path may have been replaced since it was examined.
  if (!S_ISREG(status.st_mode)) throw TNotRegularFile(path);
  reserveInPlace(fd.get(), text.size(), path);
  writeAll(fd.get(), text, path);
  if (::ftruncate(fd.get(), static_cast<off_t>(text.size())) != 0) fail("Cannot write", path, errno);
  if (::fsync(fd.get()) != 0) fail("Cannot flush", path, errno);
  closeWritten(fd, path);
}

}  // namespace

std::string ReplacementPath(const std::string& path) { return replacementOf(followLinks(path)); }

void ReplaceFile(const std::string& path, const std::string& text, TFolderRefuses whenRefused) {
  const std::string target = followLinks(path);
  const std::optional<struct stat> old = replacedFile(target, path);
  const std::string temp = replacementOf(target);
  bool replaced = false;
  try {
    replaced = writeReplacement(temp, old, text, whenRefused);
    if (replaced && ::rename(temp.c_str(), target.c_str()) != 0) fail("Cannot replace", path, errno);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (replaced)
    syncFolder(target);
  else
    writeInPlace(target, text, path);
}

}  // namespace platform
