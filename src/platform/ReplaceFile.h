#pragma once
// Writes a whole file so that readers (and a crash, or a full disk) see either the old content
// or the new one, never a part: the text goes to a file beside the target, is flushed to the
// disk, and is then renamed over the target. Where the caller allows it, an existing file in a
// folder that takes no new file (a read-only install) is written in place instead, as the only
// way left, and flushed; a reader may then see it half-written while it is written. A failed
// write is never followed by a write in place, and a write in place that a full disk or the
// file-size limit would cut short is refused before it starts. A write beyond the file-size limit
// fails with EFBIG where the process ignores SIGXFSZ; otherwise that signal ends the process.
// Any thread; not safe against two writers of one path at once (the caller serialises them).
#include <string>

namespace platform {

// What ReplaceFile does when the file's folder refuses the new file beside it.
enum class TFolderRefuses { Fail, WriteInPlace };

// Replaces the file at path with text. A link at path stays: the file it leads to is replaced,
// in that file's folder. The new file keeps the old one's permission bits (and, where the
// system allows it, its owner). Throws TNotRegularFile when something other than a regular file
// stands there, and std::system_error naming the path when the file may not be written (its
// permission bits let nobody write it, which holds for root too) or any step fails; the old file
// is then untouched and the file beside it removed.
void ReplaceFile(const std::string& path, const std::string& text, TFolderRefuses whenRefused = TFolderRefuses::Fail);

// The name of the file that ReplaceFile writes before the rename.
std::string ReplacementPath(const std::string& path);

}  // namespace platform
