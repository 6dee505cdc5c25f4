#pragma once
// Writes a whole file so that readers (and a crash) see either the old content or the new one,
// never a part: the text goes to a file beside the target, is flushed to the disk, and is then
// renamed over the target. Any thread; not safe against two writers of one path at once.
#include <string>

// Replaces the file at path with text. The new file keeps the old one's permission bits.
// Throws std::system_error naming the path when any step fails; the old file is then untouched
// and the file beside it removed.
void ReplaceFile(const std::string& path, const std::string& text);

// The name of the file that ReplaceFile writes before the rename.
std::string ReplacementPath(const std::string& path);
