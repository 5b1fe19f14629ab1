// Deflate for rows that seldom repeat exactly, as resampled pictures have them: a group of
// rows is filtered as PNG filters rows (none, Sub or Up, one choice for the group, made on
// one of its rows) and deflated at once by ISA-L at its fastest level, or stored where its
// last row does not deflate.
// The piece ends on a byte boundary and is not the stream's last block, so pieces coded
// apart join into one stream. Up reaches the row above only within the group: the group's
// first row takes none or Sub, so a group needs nothing of the rows before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct isal_zstream;

namespace codecs::detail {

class GroupDeflater {
 public:
  // `rowBytes`: a row's bytes behind its filter byte; `step`: the bytes of a pixel, the
  // distance Sub reaches back; `rows`: the most rows of a group.
  GroupDeflater(std::size_t rowBytes, std::size_t step, std::uint32_t rows);
  ~GroupDeflater();
  GroupDeflater(const GroupDeflater&) = delete;
  GroupDeflater& operator=(const GroupDeflater&) = delete;

  // The most bytes a piece of `raw` bytes (filter bytes included) takes.
  static std::size_t Capacity(std::size_t raw);

  // The next row of the group, copied: the caller may reuse its memory at once.
  void AddRow(const std::uint8_t* row);

  struct Piece {
    std::size_t bytes = 0;    // of deflate blocks written
    std::uint32_t adler = 1;  // of the filtered rows with their filter bytes
    std::uint32_t raw = 0;    // their count of bytes
  };
  // Filters the rows added since the last Finish and deflates them into `out`, which has
  // Capacity(raw) bytes of room; false where ISA-L refused.
  bool Finish(std::uint8_t* out, Piece& piece);

 private:
  std::size_t rowBytes_;
  std::size_t step_;
  std::uint32_t count_ = 0;
  std::unique_ptr<std::uint8_t[]> rows_;  // each row behind its filter byte
  std::unique_ptr<isal_zstream> stream_;
};

}  // namespace codecs::detail
