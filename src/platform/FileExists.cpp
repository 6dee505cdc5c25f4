/*
 * Asks the filesystem, following links, and turns any error into false.
 */
#include "FileExists.h"

#include <filesystem>

namespace platform {

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace platform
