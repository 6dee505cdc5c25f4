/*
 * Gives the test override when one is set, else the folder of the kernel's link to the running
 * executable.
 */
#include "ProgramDir.h"

#include <filesystem>

namespace platform {
namespace {

std::string& overrideDir() {
  static std::string dir;
  return dir;
}

}  // namespace

std::string ProgramDir() {
  if (!overrideDir().empty()) return overrideDir();
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

void SetProgramDirForTest(const std::string& dir) { overrideDir() = dir; }

}  // namespace platform
