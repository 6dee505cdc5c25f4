#pragma once
// The folder of the running executable, where the module keeps its Sounds folder and
// sounds.xml. Main thread.
#include <string>

namespace platform {

// The program's folder, without a trailing separator.
std::string ProgramDir();

// Test seam: makes ProgramDir give dir; an empty dir restores the executable's folder.
void SetProgramDirForTest(const std::string& dir);

}  // namespace platform
