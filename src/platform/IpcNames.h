#pragma once
// Names of the suite's kernel objects on this machine. Any thread.
#include <string>

namespace platform {

// name followed by the value of VORN_IPC_TAG when it is set, so that test runs side by side
// never meet each other or a suite running on the same machine.
std::string TaggedName(const std::string& name);

// The per-user folder of lock files: $XDG_RUNTIME_DIR, else /tmp/vorn-<uid> (created 0700).
// Throws std::runtime_error when the folder belongs to someone else or others may write it.
std::string RuntimeDir();

// The lock file of the kernel object called name: TaggedName(name) + ".lock" in RuntimeDir(), with
// any "/" of the tag made "_" so that it stays in that folder. Throws as RuntimeDir does.
std::string LockFilePath(const std::string& name);

}  // namespace platform
