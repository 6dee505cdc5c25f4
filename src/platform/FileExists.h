#pragma once
// Whether a file the module reads is there to be read. Any thread.
#include <string>

namespace platform {

// True for a regular file, or a link that leads to one; false for a folder, anything else, or
// a path that cannot be examined.
bool FileExists(const std::string& path);

}  // namespace platform
