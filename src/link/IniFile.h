#pragma once
// Writing one value of an INI file, with the effect of the suite's INI-file routine. Any thread;
// the caller serialises writers of one file.
#include <string>

namespace suitelink {

// Sets key=value in [section] of the file at path: creates the file, then the section (at the
// end), when missing; replaces the first line of the key in the first such section, else adds
// the line after the section's last non-blank line. Section and key names match regardless of
// ASCII letter case and surrounding blanks. Every other byte of the file stays as it was; new
// lines end like the file's first line (LF for a new file). The file is replaced in one step
// (a link at path stays; the file keeps its group and permission bits), so that a failed write
// leaves it whole; where a new file could not be what the file is (other names, a group the
// writer may not give, no space for a new file) or in a folder that refuses it (a read-only
// install, an append-only folder) it is written in place, its old text put back when that
// fails (platform::ReplaceFile). Throws
// std::runtime_error "Unable to write to <path>" when the file cannot be read or written, or when
// something other than a regular file stands at path, which is left alone and never waited on.
void WriteIniString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value);

}  // namespace suitelink
