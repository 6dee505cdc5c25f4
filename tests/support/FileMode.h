#pragma once
// A file's type and permission bits as the tests compare them, of a link itself rather than
// what it points to; 0 when nothing stands at the path.
#include <sys/stat.h>

#include <string>

inline mode_t modeOf(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}
