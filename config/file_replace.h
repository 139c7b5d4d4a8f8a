#pragma once

#include <functional>
#include <string>

// Replacing a small file whole, so that whatever happens (a crash, a power
// cut, a full disk) it holds either all of its old bytes or all of the new.
// One implementation per platform: file_replace_posix.cpp, file_replace_win.cpp.

// Makes a file's new bytes from its current ones (`current` is nullptr when
// there is no file yet). Returns true with `replacement` filled, or false with
// `reason` set to leave the file as it is.
using FileEdit =
    std::function<bool(const std::string* current, std::string& replacement, std::string& reason)>;

// Reads the file at `path`, lets `edit` make the new bytes, writes them to a
// new file in the same folder, flushes it to the disk and puts it in place of
// the old one in one step. A symbolic link is followed: the file it names is
// replaced and the link stays. The old file's permissions are kept; a new file
// gets those a plain create gives. Only a regular file is read or replaced.
// Returns "" when the file holds the new bytes, otherwise the reason it was
// left as it was (with no other file left behind). Throws only what `edit`
// throws or std::bad_alloc.
std::string ReplaceFileContents(const std::string& path, const FileEdit& edit);
