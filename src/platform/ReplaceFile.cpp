#include "ReplaceFile.h"

#include <fcntl.h>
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

void writeReplacement(const std::string& temp, const std::optional<struct stat>& old, const std::string& text) {
  // A file left by an interrupted save goes first; O_EXCL then also refuses a link planted
  // at the name since.
  ::unlink(temp.c_str());
  TFileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.valid()) fail("Cannot create", temp, errno);
  if (old) {
    if (::fchmod(fd.get(), old->st_mode & 07777) != 0) fail("Cannot set the permissions of", temp, errno);
    // Only a privileged process may give the file back to another owner; others keep their own.
    (void)!::fchown(fd.get(), old->st_uid, old->st_gid);
  }
  writeAll(fd.get(), text, temp);
  if (::fsync(fd.get()) != 0) fail("Cannot flush", temp, errno);
  // A failing close may be the first report of a failed write, so it counts.
  if (::close(fd.release()) != 0) fail("Cannot write", temp, errno);
}

}  // namespace

std::string ReplacementPath(const std::string& path) { return followLinks(path) + ".new"; }

void ReplaceFile(const std::string& path, const std::string& text) {
  const std::string target = followLinks(path);
  const std::optional<struct stat> old = replacedFile(target, path);
  const std::string temp = target + ".new";
  try {
    writeReplacement(temp, old, text);
    if (::rename(temp.c_str(), target.c_str()) != 0) fail("Cannot replace", path, errno);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  syncFolder(target);
}

}  // namespace platform
