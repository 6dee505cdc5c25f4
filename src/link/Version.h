#pragma once
// The module's entry in the suite's version.ini, and two small routines beside it. Main thread.
#include <cstdint>
#include <string>

namespace suitelink {

// The version that this module records.
inline constexpr const char* kModuleVersion = "B60.0.6";
// The mutex that the suite's programs hold while they write version.ini.
inline constexpr const char* kVersionMutexName = "OGWWiwycrpvUgbhm";
inline constexpr int kVersionWaitMs = 60000;

// Writes key=B60.0.6 in the section [Versions] of the INI file iniPath while holding the
// version mutex, replacing the file in one step (WriteIniString). Waits up to a minute for the
// mutex (an abandoned one is taken at once), less when a close signal arrives meanwhile
// (platform::CloseSignalled); when the wait ends without it, returns without writing. Throws std::runtime_error when the mutex
// cannot be opened, and "Unable to write to <iniPath>" after releasing it when the file cannot
// be written. Blocks the calling thread while another program holds the mutex.
void WriteVersion(const std::string& key, const std::string& iniPath);

// The absolute folder above folder, lexically (symbolic links are not followed): a relative
// folder counts from the current folder, runs of "/" collapse, "." and ".." are resolved, and
// the result has no trailing "/" unless it is the root. "/suite/sound/" and "/suite/sound"
// give "/suite"; "/" gives "/".
std::string ParentDir(const std::string& folder);

// 1 for true, 0 for false.
int32_t BoolToInt(bool value);

// Test seam: WriteVersion waits timeoutMs for the mutex instead of a minute. Returns the
// previous wait; pass it back to restore.
int SetVersionWaitForTest(int timeoutMs);

}  // namespace suitelink
