#pragma once
// Writes a whole file so that readers (and a crash, or a full disk) see either the old content
// or the new one, never a part: the text goes to a new file beside the target, under a name of
// the module's own (<target>.<eight letters or digits>.new, made by an exclusive create, so that
// no file of the user's is taken for it; only that file is ever removed, and one that a crash
// left stays), is flushed to the disk, and is then renamed over the target. Where that new file
// cannot be what the old one is, the existing file is written in place instead: where it has
// other names (hard links), which would keep the old text; where the new file cannot take its
// group and permission bits (a user not allowed to give it that group); where the disk or the
// user's quota has no space for the new file. Some folders refuse the new file: one that takes
// no new file (a read-only install), or lets no name be renamed or removed (an immutable or
// append-only folder). There, where the caller allows it, an existing file is written in place
// as well, as the only way left. A reader may see a file half-written while it is written in
// place, but a write in place that fails at any point (a disk so full that the text does not fit
// either) puts the old text back, and one that a crash interrupts before it has begun to change
// the text leaves the old text followed by blank lines. A write that fails for another reason
// than space is never followed by a write in place, and nothing new is left beside the target
// whatever the outcome. A write beyond the file-size limit fails with EFBIG where the process
// ignores SIGXFSZ; otherwise that signal ends the process. Any thread; not safe against two
// writers of one path at once (the caller serialises them).
#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace platform {

// What ReplaceFile does when the file's folder refuses the new file beside it.
enum class TFolderRefuses { Fail, WriteInPlace };

// Replaces the file at path with text. A link at path stays: the file it leads to is replaced,
// in that file's folder. The file keeps its group and permission bits (and, where the system
// allows it, its owner), or is written in place. Throws TNotRegularFile when something other
// than a regular file stands there, and std::system_error naming the path when the file may not
// be written (its permission bits let nobody write it, which holds for root too) or any step
// fails; the old file then holds its old text and nothing new is left beside it.
void ReplaceFile(const std::string& path, const std::string& text, TFolderRefuses whenRefused = TFolderRefuses::Fail);

// Puts text at path, in one step, as a copy of the file whose status is original: the copy has
// its permission bits (and, where the system allows it, its owner and group). Whatever stands
// at path is replaced itself, a link included, never followed. Throws std::system_error naming
// the path when it cannot; what stood there then stays.
void WriteCopy(const std::string& path, const std::string& text, const struct stat& original);

// Test seam: the next write in place calls stop once it has written bytes of the part of the
// file that changes. stop may throw, as a copy-on-write disk that runs full would fail the write
// there, or end the process, as a crash would. Tests only; not safe against other threads.
void StopNextWriteInPlaceForTest(size_t bytes, void (*stop)());

}  // namespace platform
