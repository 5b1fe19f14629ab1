// Directories and files of the host, by host path, for preparing a working directory:
// make a directory, copy a file to a name nothing has yet, find a name the way the
// program does (exact, else without regard to case).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::posix {

enum class EntryKind { kNone, kDirectory, kFile, kOther };

// What the path is, links followed (a broken link is kOther: something is in the way).
EntryKind KindOf(const std::string& path);

// The entry of dir that the program would take for `name` (ASCII): the exact name, else
// the first in byte order that differs only in the case of its letters. Empty when none.
std::string FindName(const std::string& dir, std::string_view name);

// The names of the regular files in dir (links followed), in byte order; false when the
// directory cannot be read.
bool ListFiles(const std::string& dir, std::vector<std::string>& names);

// 0, or the errno of mkdir (EEXIST when something has the name).
int MakeDirectory(const std::string& path);

// Copies from to a new file `to` (never an existing one: EEXIST then). 0 on success;
// otherwise the errno, and nothing is left at `to`. readFailed tells which side failed.
int CopyToNewFile(const std::string& from, const std::string& to, bool& readFailed);

// The running program's file, and the directory holding it; empty when they cannot be
// found.
std::string ProgramPath();
std::string ProgramDirectory();

}  // namespace platform::posix
