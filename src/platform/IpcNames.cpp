/*
 * Builds the names and lock-file paths of kernel objects from a per-run tag and a per-user folder,
 * both taken from the environment. The folder is made when missing and checked before any path
 * inside it is handed out.
 */
#include "IpcNames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace platform {

std::string TaggedName(const std::string& name) {
  const char* tag = std::getenv("VORN_IPC_TAG");
  return tag == nullptr ? name : name + tag;
}

std::string RuntimeDir() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  const std::string dir =
      (xdg != nullptr && *xdg != '\0') ? std::string(xdg) : "/tmp/vorn-" + std::to_string(getuid());
  // A folder that already exists passes here; only the ownership, kind and mode checks below judge
  // it.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("Cannot create the runtime folder " + dir);
  struct stat st {};
  // Another user's folder, or one others can write, would let them hold our locks.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    throw std::runtime_error("Refusing the runtime folder " + dir);
  return dir;
}

std::string TaggedFileName(const std::string& name) {
  std::string file = TaggedName(name);
  // With name "snd" and tag "x/y", TaggedName gives "sndx/y" and this gives "sndx_y".
  for (char& c : file)
    if (c == '/') c = '_';
  return file;
}

std::string LockFilePath(const std::string& name) { return RuntimeDir() + "/" + TaggedFileName(name) + ".lock"; }

}  // namespace platform
