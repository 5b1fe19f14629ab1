// Deflate for rows that repeat themselves a little further on, as a stereogram's rows do:
// each pixel is a copy of one a separation to its left, and the separation moves by a
// pixel at a time where the depth changes. The coder looks for a copy at the last
// distance a pixel nearer and farther first, and through a small hash only where neither
// holds, so it finds the picture's own copies without a general search; the codes are
// deflate's fixed ones, so no table is built or sent. A piece of rows ends on a byte
// boundary and is not the stream's last block, so pieces coded apart join into one stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace codecs::detail {

class RowDeflater {
 public:
  // `step`: the bytes of a pixel, the steps in which a copy's distance moves.
  explicit RowDeflater(std::size_t step) : step_(static_cast<std::uint32_t>(step)) {}

  // The most bytes a piece of `raw` bytes (filter bytes included) takes, with the room
  // the coder writes beyond its end.
  static std::size_t Capacity(std::size_t raw) { return (9 * raw + 59) / 8 + 8; }

  // A new piece into `out`, which has Capacity(raw) bytes of room for the rows to come.
  void Start(std::uint8_t* out);
  // A row of `bytes` bytes behind its filter byte (none, 0). Copies reach back only
  // within the row, so the caller may reuse the row's memory at once.
  void AddRow(const std::uint8_t* row, std::size_t bytes);
  // Ends the piece; its size in bytes.
  std::size_t Finish();

 private:
  static constexpr int kHashBits = 10;

  std::uint32_t step_;
  std::uint8_t* begin_ = nullptr;
  std::uint8_t* out_ = nullptr;
  std::uint64_t bits_ = 0;  // not yet written, the first ones lowest
  unsigned count_ = 0;      // of bits_, below 32 between calls
  // A row's positions (plus one, 0: none) by the hash of the four bytes there.
  std::array<std::uint32_t, 1u << kHashBits> last_{};
};

}  // namespace codecs::detail
