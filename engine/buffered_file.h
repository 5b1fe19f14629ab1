// Buffered reading and writing of one binary file through the DOS file services,
// so the engine asks for blocks instead of single bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/files.h"
#include "platform/pstring.h"

namespace engine {

inline constexpr std::size_t kFileBufferSize = 32768;

class InputFile {
 public:
  // Binds the file to a path; it is not opened yet.
  void Assign(const platform::PString& path) { path_ = path; }
  const platform::PString& Path() const { return path_; }

  // Opens the bound path for reading (closing whatever was open). Returns the DOS result.
  int Open(platform::FileSystem& files);
  bool IsOpen() const { return handle_ != platform::kNoFile; }
  // Next byte; false at the end of the file (or a read error).
  bool ReadByte(std::uint8_t& b) {
    if (pos_ < len_) {
      b = buffer_[pos_++];
      return true;
    }
    return Refill() && (b = buffer_[pos_++], true);
  }
  // Reads count bytes; false when the file ends first (the rest of data is untouched).
  bool ReadBytes(std::uint8_t* data, std::size_t count);
  // The bytes buffered and not yet read, refilled when none are left (empty at the end of
  // the file), and reading count <= Ahead().size() of them.
  std::span<const std::uint8_t> Ahead() {
    if (pos_ == len_) Refill();
    return {buffer_.data() + pos_, len_ - pos_};
  }
  void Take(std::size_t count) { pos_ += count; }
  // A target inside the bytes already buffered costs no file access (the pattern goes
  // back to its first scanline every PatternInfo.Height rows).
  int Seek(std::int64_t offset);
  std::int64_t Size();
  void Close();

 private:
  bool Refill();

  platform::FileSystem* files_ = nullptr;
  platform::PString path_;
  platform::FileHandle handle_ = platform::kNoFile;
  std::array<std::uint8_t, kFileBufferSize> buffer_{};
  std::size_t pos_ = 0, len_ = 0;
  std::int64_t bufferOffset_ = 0;  // file offset of buffer_[0]
};

class OutputFile {
 public:
  // Creates (or truncates) the file. Returns the DOS result.
  int Create(platform::FileSystem& files, const platform::PString& path);
  bool IsOpen() const { return handle_ != platform::kNoFile; }
  const platform::PString& Path() const { return path_; }

  void Put(std::uint8_t b) {
    if (len_ == buffer_.size()) Flush();
    buffer_[len_++] = b;
  }
  void Put(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) Put(b);
  }
  // False once any write has failed.
  bool Good() const { return error_ == 0; }
  // The first error of the file's life (creation or a write), or 0.
  int Error() const { return error_; }
  int Flush();
  // Writes bytes at an offset already written (the header after an abort).
  int Patch(std::int64_t offset, const std::uint8_t* data, std::size_t count);
  // Flushes and closes; returns the first error of the file's life, or 0.
  int Close();
  // Closes without caring and removes the file, if this object created it.
  void Discard();

 private:
  platform::FileSystem* files_ = nullptr;
  platform::PString path_;
  platform::FileHandle handle_ = platform::kNoFile;
  std::array<std::uint8_t, kFileBufferSize> buffer_{};
  std::size_t len_ = 0;
  std::int64_t written_ = 0;
  int error_ = 0;
  bool created_ = false;
};

}  // namespace engine
