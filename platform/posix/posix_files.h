// DOS file services over a POSIX file system: drive C: is the root, every path
// component is found without regard to case, names are CP437 in the program.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace platform::posix {

class PosixFileSystem : public FileSystem {
 public:
  PosixFileSystem();
  ~PosixFileSystem() override;

  int FindFirst(std::string_view path, std::uint8_t searchAttr, SearchRec& rec) override;
  int FindNext(SearchRec& rec) override;
  void FindClose(SearchRec& rec) override;
  PString GetDir(std::uint8_t drive) override;
  std::int64_t DiskSize(std::uint8_t drive) override;
  int Open(std::string_view path, OpenMode mode, FileHandle& handle) override;
  int Read(FileHandle handle, std::uint8_t* data, std::size_t count, std::size_t& got) override;
  int Write(FileHandle handle, const std::uint8_t* data, std::size_t count) override;
  int Seek(FileHandle handle, std::int64_t offset) override;
  std::int64_t Size(FileHandle handle) override;
  int Close(FileHandle handle) override;
  int Erase(std::string_view path) override;
  int Rename(std::string_view from, std::string_view to) override;
  int LastResult() const override { return last_; }
  void GuardIncomplete(std::string_view path) override;
  bool HostToDos(std::string_view hostPath, PString& dosPath) override;

  // The host path that a DOS path names (existing components matched without regard
  // to case, the rest as written); false when the path cannot be resolved.
  bool Resolve(std::string_view dosPath, std::string& hostPath);

 private:
  struct Search;
  int last_ = 0;
  std::int32_t nextSearch_ = 0;
  std::map<std::int32_t, std::unique_ptr<Search>> searches_;
};

}  // namespace platform::posix
