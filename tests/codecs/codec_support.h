// What the codec tests share: decoding bytes whole, through a seekable source or a pipe,
// and encoding rows into bytes.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/image.h"
#include "platform/byte_stream.h"

namespace codectest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(const std::string& s) {
  return {s.begin(), s.end()};
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A sink that takes `room` bytes and fails from then on, as a full disk does.
class FullSink final : public platform::ByteSink {
 public:
  explicit FullSink(std::size_t room) : room_(room) {}
  bool Write(const std::uint8_t*, std::size_t count) override {
    if (count > room_) {
      room_ = 0;
      return false;
    }
    room_ -= count;
    return true;
  }

 private:
  std::size_t room_;
};

// A pipe: no size, no seeking, and short reads of a few bytes.
class PipeSource final : public platform::ByteSource {
 public:
  explicit PipeSource(Bytes bytes) : bytes_(std::move(bytes)) {}
  std::size_t Read(std::uint8_t* data, std::size_t count) override {
    const std::size_t n = std::min({count, bytes_.size() - pos_, std::size_t{7}});
    std::copy_n(bytes_.data() + pos_, n, data);
    pos_ += n;
    return n;
  }
  bool Failed() const override { return false; }

 private:
  Bytes bytes_;
  std::size_t pos_ = 0;
};

struct Decoded {
  bool opened = false, complete = false;
  std::string problem;  // from OpenImage or the first failing ReadRow
  codecs::PictureInfo info;
  std::vector<Bytes> rows;
};

inline Decoded DecodeFrom(platform::ByteSource& source, codecs::Use use,
                          std::uint32_t maxRows = 0xFFFFFFFFu) {
  Decoded d;
  auto decoder = codecs::OpenImage(source, use, d.problem);
  if (!decoder) return d;
  d.opened = true;
  d.info = decoder->Info();
  const std::size_t bytes = d.info.kind == codecs::PixelKind::kRgb ? 3 : 1;
  Bytes row(bytes * d.info.width);
  for (std::uint32_t y = 0; y < d.info.height && y < maxRows; ++y) {
    if (!decoder->ReadRow(row.data())) {
      d.problem = decoder->Problem();
      return d;
    }
    d.rows.push_back(row);
  }
  d.complete = true;
  return d;
}

inline Decoded Decode(const Bytes& file, codecs::Use use) {
  platform::MemorySource source(file);
  return DecodeFrom(source, use);
}

inline Decoded DecodePiped(const Bytes& file, codecs::Use use) {
  PipeSource source(file);
  return DecodeFrom(source, use);
}

// A depth image read at 16 bits.
struct Decoded16 {
  bool complete = false;
  std::string problem;
  std::vector<std::vector<std::uint16_t>> rows;
};

inline Decoded16 DecodeDepth16(const Bytes& file) {
  Decoded16 d;
  platform::MemorySource source(file);
  auto decoder = codecs::OpenImage(source, codecs::Use::kDepth, d.problem);
  if (!decoder) return d;
  std::vector<std::uint16_t> row(decoder->Info().width);
  for (std::uint32_t y = 0; y < decoder->Info().height; ++y) {
    if (!decoder->ReadDepthRow(row.data())) {
      d.problem = decoder->Problem();
      return d;
    }
    d.rows.push_back(row);
  }
  d.complete = true;
  return d;
}

// Where a 16-bit level and the 8-bit one of the same pixel lie more than two 8-bit levels
// apart (the 8-bit path rounds each step, the 16-bit one keeps the precision): -1 if nowhere.
inline long FirstDisagreement(const std::vector<Bytes>& rows8,
                              const std::vector<std::vector<std::uint16_t>>& rows16) {
  if (rows8.size() != rows16.size()) return 0;
  long at = 0;
  for (std::size_t y = 0; y < rows8.size(); ++y) {
    if (rows8[y].size() != rows16[y].size()) return at;
    for (std::size_t x = 0; x < rows8[y].size(); ++x, ++at)
      if (std::abs(int{rows16[y][x]} - 257 * int{rows8[y][x]}) > 2 * 257) return at;
  }
  return -1;
}

// rows: StoredWidth pixels each.
inline Bytes Encode(codecs::OutputFormat format, const codecs::OutputImage& image,
                    const std::vector<Bytes>& rows) {
  platform::MemorySink sink;
  auto encoder = codecs::CreateEncoder(format, sink, image);
  if (!encoder) return {};
  for (const Bytes& row : rows)
    if (!encoder->WriteRow(row.data())) return {};
  if (!encoder->Finish()) return {};
  return sink.bytes;
}

// What a piece of work costs: how far the peak of resident memory rose above the resident
// memory before it, and how long it took. Resident memory is this process's, as Linux counts
// it (each test runs in a process of its own); rise -1 where the peak cannot be reset.
struct Cost {
  long long riseKiB = -1;
  double seconds = 0;
};

inline long long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  return -1;
}

template <class Work>
Cost CostOf(const Work& work) {
  Cost cost;
  const bool reset = static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5");
  const long long before = StatusKiB("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  work();
  cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (reset && before >= 0) cost.riseKiB = StatusKiB("VmHWM") - before;
  return cost;
}

// A pattern's pixels as colours, whatever its kind.
inline std::vector<codecs::Rgb8> Colours(const Decoded& d) {
  std::vector<codecs::Rgb8> out;
  for (const Bytes& row : d.rows) {
    for (std::uint32_t x = 0; x < d.info.width; ++x) {
      if (d.info.kind == codecs::PixelKind::kRgb) {
        out.push_back({row[3 * x], row[3 * x + 1], row[3 * x + 2]});
      } else {
        out.push_back(d.info.palette[row[x]]);
      }
    }
  }
  return out;
}

}  // namespace codectest
