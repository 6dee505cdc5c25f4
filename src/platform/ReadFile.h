#pragma once
// Reading a whole file that the user keeps beside the programs (sounds.xml, version.ini),
// without ever waiting on something else put in its place. Any thread.
#include <optional>
#include <string>
#include <system_error>

#include "FileDescriptor.h"

namespace platform {

// Something other than a regular file (a folder, a FIFO, a device) stands at a file's path. Its
// code's message is "not a regular file".
class TNotRegularFile : public std::system_error {
 public:
  explicit TNotRegularFile(const std::string& path);
};

// The regular file at path (a link to one counts), opened for reading without blocking. Throws
// std::system_error naming the path when it cannot be opened (the code gives the reason), and
// TNotRegularFile when something else is there: that is never opened, as opening a FIFO or
// device may wait or act.
TFileDescriptor OpenRegularFile(const std::string& path);

// The bytes of the open file fd, from its offset to its end. Throws std::system_error naming
// path when it cannot be read.
std::string ReadToEnd(int fd, const std::string& path);

// The bytes of the regular file at path (a link to one counts); nothing when no file is there.
// Throws TNotRegularFile when something else is there, and std::system_error naming the path
// when it cannot be read. A file whose permission bits let nobody read it counts as unreadable
// for root too, as its owner meant.
std::optional<std::string> ReadRegularFile(const std::string& path);

}  // namespace platform
