// Arbitrary bytes through the codec layer as depth image or pattern, from memory or from
// a pipe: opening and every row must never crash, read or write out of bounds, or hang.
// The same bytes, as rows, must come back from zlib through the PNG writer's row coder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/image.h"
#include "platform/byte_stream.h"
#include "tests/support/deflate_pieces.h"

namespace {

// A pipe that hands out a few bytes at a time.
class Pipe final : public platform::ByteSource {
 public:
  Pipe(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t Read(std::uint8_t* out, std::size_t count) override {
    const std::size_t n = std::min({count, size_ - pos_, std::size_t{61}});
    std::copy_n(data_ + pos_, n, out);
    pos_ += n;
    return n;
  }
  bool Failed() const override { return false; }

 private:
  const std::uint8_t* data_;
  std::size_t size_, pos_ = 0;
};

// The bytes cut into rows (the first byte says how wide), coded as one piece with pixels
// of `step` bytes, and inflated by zlib: the filter byte and the bytes of each row.
void DeflateRoundTrip(const std::uint8_t* bytes, std::size_t size, std::size_t step) {
  if (size < 2) return;
  const std::size_t width = std::max<std::size_t>(1, (bytes[0] + 1) * (size - 1) / 256);
  std::vector<testsupport::Bytes> rows;
  for (std::size_t at = 1; at < size; at += width)
    rows.emplace_back(bytes + at, bytes + std::min(size, at + width));
  const testsupport::Bytes raw = testsupport::RawRows(rows);
  bool ended = false;
  if (testsupport::InflatePieces(testsupport::DeflateRows(rows, step), raw.size(), ended) != raw ||
      !ended)
    __builtin_trap();
}

// Pictures held whole stay small here, so a header alone cannot exhaust the fuzzer.
constexpr std::uint64_t kWholePixels = std::uint64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte: bit 0 depth image, bit 1 from a pipe, bit 2 the coder's pixels of three bytes.
  // The picture follows.
  const std::uint8_t choice = size > 0 ? data[0] : 0;
  const codecs::Use use = (choice & 1) != 0 ? codecs::Use::kDepth : codecs::Use::kPattern;
  const std::uint8_t* file = data + (size > 0 ? 1 : 0);
  const std::size_t length = size > 0 ? size - 1 : 0;
  DeflateRoundTrip(file, length, (choice & 4) != 0 ? 3 : 1);
  platform::MemorySource memory(std::vector<std::uint8_t>(file, file + length));
  Pipe pipe(file, length);
  platform::ByteSource& source =
      (choice & 2) != 0 ? static_cast<platform::ByteSource&>(pipe) : memory;

  std::string problem;
  auto decoder = codecs::OpenImage(source, use, problem, kWholePixels);
  if (!decoder) {
    if (problem.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  const codecs::PictureInfo& info = decoder->Info();
  if (info.width == 0 || info.width > codecs::kMaxWidth || info.height == 0) __builtin_trap();
  std::vector<std::uint8_t> row(3 * std::size_t{info.width});
  const std::uint32_t rows = std::min<std::uint32_t>(info.height, 64);
  std::vector<std::vector<std::uint8_t>> read;
  for (std::uint32_t y = 0; y < rows; ++y) {
    if (!decoder->ReadRow(row.data())) {
      if (decoder->Problem().empty()) __builtin_trap();
      break;
    }
    read.push_back(row);
  }

  return 0;
}
