#include "ReplaceFile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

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

// Writes all of bytes at offset.
void writeAt(int fd, std::string_view bytes, off_t offset, const std::string& path) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("Cannot write", path, errno);
    done += static_cast<size_t>(n);
  }
}

void flush(int fd, const std::string& path) {
  if (::fsync(fd) != 0) fail("Cannot flush", path, errno);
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

// Whether a step of the replacement beside the target failed because the folder refuses it (no
// write permission, an immutable folder, a sticky folder and another user's file) rather than
// because a write failed.
bool refuses(int error) { return error == EACCES || error == EPERM; }

// Whether a step failed for want of space for the new file, which a write in place, needing no
// new file, may not lack.
bool lacksSpace(int error) { return error == ENOSPC || error == EDQUOT; }

// Whether the folder's attributes let no name in it be renamed or removed (immutable or
// append-only): a file made there beside the target could neither replace it nor go again.
bool folderKeepsItsNames(const std::string& target) {
  const TFileDescriptor folder(::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int flags = 0;
  return folder.valid() && ::ioctl(folder.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
         (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

// Names tried for the file beside the target before the folder counts as full of them.
constexpr int kNameAttempts = 100;

// A name of the module's own beside the target: <target>.<eight letters or digits>.new.
std::string replacementName(const std::string& target) {
  static constexpr char kSymbols[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<size_t> pick(0, sizeof kSymbols - 2);
  std::string name = target + ".";
  for (int i = 0; i < 8; ++i) name += kSymbols[pick(random)];
  return name + ".new";
}

// The file written before the rename, beside the target so that the rename stays in one folder,
// under a name that nothing had: the create is exclusive, so that no file of the user's (nor a
// link planted at the name) is ever taken for the module's, and only the file made here is ever
// removed. Sets errno when none could be made.
TFileDescriptor createReplacement(const std::string& target, std::string& temp) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temp = replacementName(target);
    TFileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.valid() || errno != EEXIST) return fd;
  }
  return TFileDescriptor();
}

// Gives the new file the old one's group, permission bits and, where the system allows it, owner:
// only a privileged process gives a file to another owner; others give it the group alone, which
// they may where they belong to it. The group goes first, since a change of group takes away the
// set-user-ID and set-group-ID bits. False where the file did not take the group and bits.
bool takeStatus(int fd, const struct stat& old, const std::string& temp) {
  const bool group =
      ::fchown(fd, old.st_uid, old.st_gid) == 0 || ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
  if (::fchmod(fd, old.st_mode & 07777) != 0) fail("Cannot set the permissions of", temp, errno);
  struct stat now {};
  return group && ::fstat(fd, &now) == 0 && (now.st_mode & 07777) == (old.st_mode & 07777);
}

// Why the text did not replace the target through a file beside it, with nothing new left there.
struct TNotReplaced {
  int error;
  // The folder refuses the file beside the target; else that file could not be what the target
  // is, for want of space or of the target's group and permission bits.
  bool folderRefuses;
};

// Where error, of a step of the replacement, leaves another way to write the text.
std::optional<TNotReplaced> otherWayAfter(int error) {
  if (!refuses(error) && !lacksSpace(error)) return std::nullopt;
  return TNotReplaced{error, refuses(error)};
}

// Whether a new file that does not take the old one's group and bits stops the replacement.
enum class TStatus { MustBeKept, KeptWhereAllowed };

// Gives the file beside the target its status and text and renames it over the target: nothing
// when done, else why not. Throws on any other failure.
std::optional<TNotReplaced> renameOver(TFileDescriptor& fd, const std::string& temp, const std::string& target,
                                       const std::optional<struct stat>& old, const std::string& text,
                                       const std::string& path, TStatus status) {
  if (old && !takeStatus(fd.get(), *old, temp) && status == TStatus::MustBeKept) return TNotReplaced{EPERM, false};
  writeAt(fd.get(), text, 0, temp);
  flush(fd.get(), temp);
  closeWritten(fd, temp);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    if (const std::optional<TNotReplaced> why = otherWayAfter(error)) return why;
    fail("Cannot replace", path, error);
  }
  syncFolder(target);
  return std::nullopt;
}

// Replaces target by a file written beside it and renamed over it (a link at target is replaced
// itself). Gives nothing when done, else why not, with nothing new left beside the target; throws
// on any other failure, target untouched and nothing left beside it.
std::optional<TNotReplaced> replaceBeside(const std::string& target, const std::optional<struct stat>& old,
                                          const std::string& text, const std::string& path, TStatus status) {
  if (folderKeepsItsNames(target)) return TNotReplaced{EPERM, true};
  std::string temp;
  TFileDescriptor fd = createReplacement(target, temp);
  if (!fd.valid()) {
    const int error = errno;
    if (const std::optional<TNotReplaced> why = otherWayAfter(error)) return why;
    fail("Cannot create", temp, error);
  }
  std::optional<TNotReplaced> why;
  try {
    why = renameOver(fd, temp, target, old, text, path, status);
  } catch (const std::system_error& failure) {
    ::unlink(temp.c_str());
    if (!lacksSpace(failure.code().value())) throw;
    return TNotReplaced{failure.code().value(), false};
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (why) ::unlink(temp.c_str());
  return why;
}

// What a write in place puts where the file is longer than the text it holds at that moment, so
// that a crash in between leaves the old text (or the new one) followed by blank lines, which the
// readers of the suite's text files pass over, instead of NUL bytes or a piece of a line.
constexpr char kFiller = '\n';

// Where the test seam stops the next write in place.
struct TStop {
  size_t bytes;
  void (*stop)();
};
std::optional<TStop> seam;

// Writes the changed part of the text over the old one; the test seam stops it on the way.
void overwrite(int fd, std::string_view bytes, off_t offset, const std::string& path) {
  if (const std::optional<TStop> stop = std::exchange(seam, std::nullopt)) {
    const size_t part = std::min(stop->bytes, bytes.size());
    writeAt(fd, bytes.substr(0, part), offset, path);
    stop->stop();
    bytes.remove_prefix(part);
    offset += static_cast<off_t>(part);
  }
  writeAt(fd, bytes, offset, path);
}

// A write in place that the file-size limit would cut short could not put the old text back
// either, so it is refused before a byte of the file changes.
void checkSizeLimit(size_t size, const std::string& path) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur)
    fail("Cannot write", path, EFBIG);
}

// After a failed write in place: the file cut back to the old text's length, and the old text
// from changedFrom on, the first byte that may have changed, written again. As far as the disk
// lets it: the failure that led here is the one reported.
void putBack(int fd, const std::string& old, size_t changedFrom, const std::string& path) {
  (void)::ftruncate(fd, static_cast<off_t>(old.size()));
  try {
    writeAt(fd, std::string_view(old).substr(changedFrom), static_cast<off_t>(changedFrom), path);
  } catch (const std::system_error&) {
  }
  (void)::fsync(fd);
}

// For an existing file in a folder that refuses the file beside it. The file first grows by
// filler, which takes from the disk the space that the text needs (a full disk fails it there,
// before the text changes); then the changed part of the text goes over the old one (padded with
// filler where the file shrinks), and the file is cut to the text's length. A copy-on-write
// disk may still run full over the old bytes; any failure puts the old text back, which was
// read first. The file is opened for reading as well: the C library's stand-in for a missing
// fallocate, too, reads what it reserves.
void writeInPlace(const std::string& target, const std::string& text, const std::string& path) {
  TFileDescriptor fd(::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) fail("Cannot write", path, errno);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) fail("Cannot examine", path, errno);
  // The path may have been replaced since it was examined.
  if (!S_ISREG(status.st_mode)) throw TNotRegularFile(path);
  const std::string old = ReadToEnd(fd.get(), path);
  checkSizeLimit(std::max(old.size(), text.size()), path);
  // The bytes before the first that differs stay as they are.
  const auto firstChange = std::mismatch(old.begin(), old.end(), text.begin(), text.end()).first;
  const size_t same = static_cast<size_t>(firstChange - old.begin());
  size_t changedFrom = old.size();
  try {
    if (text.size() > old.size()) {
      writeAt(fd.get(), std::string(text.size() - old.size(), kFiller), static_cast<off_t>(old.size()), path);
      flush(fd.get(), path);
    }
    changedFrom = same;
    std::string changed = text.substr(same);
    if (old.size() > text.size()) changed.append(old.size() - text.size(), kFiller);
    overwrite(fd.get(), changed, static_cast<off_t>(same), path);
    if (::ftruncate(fd.get(), static_cast<off_t>(text.size())) != 0) fail("Cannot write", path, errno);
    // After the flush, the close has no failed write left to report.
    flush(fd.get(), path);
  } catch (...) {
    putBack(fd.get(), old, changedFrom, path);
    throw;
  }
}

}  // namespace

void ReplaceFile(const std::string& path, const std::string& text, TFolderRefuses whenRefused) {
  const std::string target = followLinks(path);
  const std::optional<struct stat> old = replacedFile(target, path);
  // A new file would take the target's name from its other names, which would keep the old text.
  if (old && old->st_nlink > 1) return writeInPlace(target, text, path);
  const std::optional<TNotReplaced> why = replaceBeside(target, old, text, path, TStatus::MustBeKept);
  if (!why) return;
  // A read-only install still lets its files be written, and a file written in place keeps what
  // it is and needs no new space where its text fits: the only way left to write this one.
  if (!old || (why->folderRefuses && whenRefused == TFolderRefuses::Fail)) fail("Cannot replace", path, why->error);
  writeInPlace(target, text, path);
}

void WriteCopy(const std::string& path, const std::string& text, const struct stat& original) {
  if (const std::optional<TNotReplaced> why = replaceBeside(path, original, text, path, TStatus::KeptWhereAllowed))
    fail("Cannot create", path, why->error);
}

void StopNextWriteInPlaceForTest(size_t bytes, void (*stop)()) { seam = TStop{bytes, stop}; }

}  // namespace platform
