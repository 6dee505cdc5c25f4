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

// TaggedName(name) as one component of a path: any "/" of the tag made "_", so that a tag never
// reaches outside the folder (or the namespace) that the name is meant for.
std::string TaggedFileName(const std::string& name);

// The lock file of the kernel object called name: TaggedFileName(name) + ".lock" in RuntimeDir().
// Throws as RuntimeDir does.
std::string LockFilePath(const std::string& name);

}  // namespace platform
