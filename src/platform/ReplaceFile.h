#pragma once
// Writes a whole file so that readers (and a crash, or a full disk) see either the old content
// or the new one, never a part: the text goes to a file beside the target, is flushed to the
// disk, and is then renamed over the target. Some folders refuse that: one that takes no new
// file (a read-only install), or lets no name be renamed or removed (an immutable or append-only
// folder). There, where the caller allows it, an existing file is written in place instead, as
// the only way left; a reader may then see it half-written while it is written, but a write in
// place that fails at any point puts the old text back, and one that a crash interrupts before
// it has begun to change the text leaves the old text followed by blank lines. A failed write is
// never followed by a write in place, and nothing is left beside the target in a folder that
// refuses. A write beyond the file-size limit fails with EFBIG where the process ignores
// SIGXFSZ; otherwise that signal ends the process. Any thread; not safe against two writers of
// one path at once (the caller serialises them).
#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace platform {

// What ReplaceFile does when the file's folder refuses the new file beside it.
enum class TFolderRefuses { Fail, WriteInPlace };

// Replaces the file at path with text. A link at path stays: the file it leads to is replaced,
// in that file's folder. The new file keeps the old one's permission bits (and, where the
// system allows it, its owner). Throws TNotRegularFile when something other than a regular file
// stands there, and std::system_error naming the path when the file may not be written (its
// permission bits let nobody write it, which holds for root too) or any step fails; the old file
// then holds its old text and nothing new is left beside it.
void ReplaceFile(const std::string& path, const std::string& text, TFolderRefuses whenRefused = TFolderRefuses::Fail);

// Puts text at path, in one step, as a copy of the file whose status is original: the copy has
// its permission bits (and, where the system allows it, its owner). Whatever stands at path is
// replaced itself, a link included, never followed. Throws std::system_error naming the path
// when it cannot; what stood there then stays.
void WriteCopy(const std::string& path, const std::string& text, const struct stat& original);

// The name of the file that ReplaceFile writes before the rename.
std::string ReplacementPath(const std::string& path);

// Test seam: the next write in place calls stop once it has written bytes of the part of the
// file that changes. stop may throw, as a copy-on-write disk that runs full would fail the write
// there, or end the process, as a crash would. Tests only; not safe against other threads.
void StopNextWriteInPlaceForTest(size_t bytes, void (*stop)());

}  // namespace platform
