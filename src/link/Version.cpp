#include "Version.h"

#include <filesystem>

#include "IniFile.h"
#include "platform/NamedMutex.h"
#include "platform/SignalClose.h"

namespace suitelink {
namespace {

int versionWaitMs = kVersionWaitMs;

}  // namespace

void WriteVersion(const std::string& key, const std::string& iniPath) {
  const auto mutex = platform::TNamedMutex::Create(kVersionMutexName, false, nullptr);
  // A close signal ends the wait: the user must not have to wait a minute for the module to end.
  if (mutex->Wait(versionWaitMs, platform::CloseSignalled) != platform::TNamedMutex::TWaitResult::Acquired) return;
  try {
    WriteIniString(iniPath, "Versions", key, kModuleVersion);
  } catch (...) {
    mutex->Release();
    throw;
  }
  mutex->Release();
}

std::string ParentDir(const std::string& folder) {
  std::string parent =
      std::filesystem::absolute(folder + "/..").lexically_normal().string();
  if (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  return parent;
}

int32_t BoolToInt(bool value) { return value ? 1 : 0; }

int SetVersionWaitForTest(int timeoutMs) {
  const int previous = versionWaitMs;
  versionWaitMs = timeoutMs;
  return previous;
}

}  // namespace suitelink
