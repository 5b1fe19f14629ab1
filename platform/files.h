// DOS file and directory services: find-first/next with attributes, drives and their
// current directories, and binary files addressed by DOS paths ("C:\X\Y.PCX", "ORBEL\A.PCX").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pstring.h"

namespace platform {

namespace attr {
inline constexpr std::uint8_t kReadOnly = 1;
inline constexpr std::uint8_t kHidden = 2;
inline constexpr std::uint8_t kSystem = 4;
inline constexpr std::uint8_t kVolumeId = 8;
inline constexpr std::uint8_t kDirectory = 16;
inline constexpr std::uint8_t kArchive = 32;
inline constexpr std::uint8_t kAnyFile = 63;
}  // namespace attr

// DOS result codes.
namespace dos {
inline constexpr int kOk = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kNoMoreFiles = 18;
inline constexpr int kDiskReadError = 100;
inline constexpr int kDiskWriteError = 101;
}  // namespace dos

// One directory entry found by FindFirst/FindNext. The search keeps its own state.
struct SearchRec {
  PString Name;
  std::uint8_t Attr = 0;
  std::int32_t Time = 0;  // packed DOS date and time
  std::int32_t Size = 0;
  std::int32_t handle = -1;  // the file system's search in progress
};

enum class OpenMode {
  kRead,       // existing file, reading only
  kReadWrite,  // existing file, reading and writing
  kCreate,     // create, or truncate an existing file; reading and writing
};

using FileHandle = int;
inline constexpr FileHandle kNoFile = -1;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Returns 0 or a DOS error code (18 when nothing more matches).
  virtual int FindFirst(std::string_view path, std::uint8_t searchAttr, SearchRec& rec) = 0;
  virtual int FindNext(SearchRec& rec) = 0;
  // Ends a search early (a finished search ends itself).
  virtual void FindClose(SearchRec& rec) = 0;

  // Current directory of a drive (0 the current one, 1 A:, 3 C:), e.g. "C:\WORK" or "C:\".
  virtual PString GetDir(std::uint8_t drive) = 0;
  // Total size in bytes, -1 for a drive that does not exist.
  virtual std::int64_t DiskSize(std::uint8_t drive) = 0;

  // Each returns 0 or a DOS error code, also kept as LastResult().
  virtual int Open(std::string_view path, OpenMode mode, FileHandle& handle) = 0;
  // Reads up to count bytes; `got` tells how many arrived (0 at the end of the file).
  virtual int Read(FileHandle handle, std::uint8_t* data, std::size_t count, std::size_t& got) = 0;
  virtual int Write(FileHandle handle, const std::uint8_t* data, std::size_t count) = 0;
  virtual int Seek(FileHandle handle, std::int64_t offset) = 0;
  virtual std::int64_t Size(FileHandle handle) = 0;
  virtual int Close(FileHandle handle) = 0;
  virtual int Erase(std::string_view path) = 0;
  virtual int Rename(std::string_view from, std::string_view to) = 0;
  virtual int LastResult() const = 0;

  // The file being written that a terminating signal must remove (empty: none).
  virtual void GuardIncomplete(std::string_view path) = 0;

  // A host path (UTF-8, relative to the working directory or absolute) as a DOS path;
  // false when code page 437 cannot hold it.
  virtual bool HostToDos(std::string_view hostPath, PString& dosPath) = 0;
};

// True when a find-first of the path with the search attribute finds an entry.
inline bool EntryExists(FileSystem& files, std::string_view path, std::uint8_t searchAttr) {
  SearchRec rec;
  const bool found = files.FindFirst(path, searchAttr, rec) == dos::kOk;
  files.FindClose(rec);
  return found;
}

}  // namespace platform
