// Byte streams the image codecs read and write: host files, pipes, memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to count bytes into data; 0 at the end. A read error gives 0 too, and Failed().
  virtual std::size_t Read(std::uint8_t* data, std::size_t count) = 0;
  virtual bool Failed() const = 0;
  // Where the source allows it (a regular file, memory): its size and a new position.
  // -1 and false where it does not (a pipe).
  virtual std::int64_t Size() { return -1; }
  virtual bool Seek(std::int64_t /*offset*/) { return false; }
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // All count bytes, or false.
  virtual bool Write(const std::uint8_t* data, std::size_t count) = 0;
};

// Bytes in memory, for tests and for inputs kept whole.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  explicit MemorySource(const std::string& bytes) : bytes_(bytes.begin(), bytes.end()) {}
  std::size_t Read(std::uint8_t* data, std::size_t count) override {
    const std::size_t n = std::min(count, bytes_.size() - pos_);
    std::copy_n(bytes_.data() + pos_, n, data);
    pos_ += n;
    return n;
  }
  bool Failed() const override { return false; }
  std::int64_t Size() override { return static_cast<std::int64_t>(bytes_.size()); }
  bool Seek(std::int64_t offset) override {
    if (offset < 0 || offset > Size()) return false;
    pos_ = static_cast<std::size_t>(offset);
    return true;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

class MemorySink final : public ByteSink {
 public:
  bool Write(const std::uint8_t* data, std::size_t count) override {
    bytes.insert(bytes.end(), data, data + count);
    return true;
  }
  std::vector<std::uint8_t> bytes;
};

}  // namespace platform
