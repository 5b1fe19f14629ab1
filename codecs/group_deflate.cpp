#include "codecs/group_deflate.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace codecs::detail {

namespace {

enum Filter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2 };

// Zeros behind a group's rows, as far as ISA-L looks ahead: whatever it reads beyond its
// input is the same whatever this room held before.
constexpr std::size_t kTail = 2 * ISAL_LOOK_AHEAD;

using Histogram = std::array<std::uint32_t, 256>;

// How few bits the bytes counted take as literals, for counts of the same total: the sum of
// c log2 c, larger where they take fewer.
double Concentration(const Histogram& h) {
  double sum = 0;
  for (const std::uint32_t c : h)
    if (c > 1) sum += c * std::log2(static_cast<double>(c));
  return sum;
}

struct Choice {
  Filter first;  // the group's first row
  Filter rest;
};

// The filter whose bytes take fewest bits in `row`, `above` the row before it or null; ties
// go to no filter, then to Sub.
Choice Choose(const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes,
              std::size_t step) {
  Histogram none{}, sub{}, up{};
  for (std::size_t i = 0; i < bytes; ++i) {
    ++none[row[i]];
    ++sub[static_cast<std::uint8_t>(i < step ? row[i] : row[i] - row[i - step])];
    if (above != nullptr) ++up[static_cast<std::uint8_t>(row[i] - above[i])];
  }
  const double n = Concentration(none), s = Concentration(sub);
  const Filter first = s > n ? kSub : kNone;
  if (above != nullptr && Concentration(up) > std::max(n, s)) return {first, kUp};
  return {first, first};
}

// In place, from the row's end, so every byte is taken from the unfiltered ones.
void SubFilter(std::uint8_t* row, std::size_t bytes, std::size_t step) {
  for (std::size_t i = bytes; i-- > step;)
    row[i] = static_cast<std::uint8_t>(row[i] - row[i - step]);
}

void UpFilter(std::uint8_t* __restrict row, const std::uint8_t* __restrict above,
              std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] - above[i]);
}

}  // namespace

GroupDeflater::GroupDeflater(std::size_t rowBytes, std::size_t step, std::uint32_t rows)
    : rowBytes_(rowBytes),
      step_(step),
      // Left as they are: written before they are read, first touched where they are used.
      rows_(std::make_unique_for_overwrite<std::uint8_t[]>(rows * (rowBytes + 1) + kTail)),
      stream_(std::make_unique<isal_zstream>()) {}

GroupDeflater::~GroupDeflater() = default;

std::size_t GroupDeflater::Capacity(std::size_t raw) {
  // ISA-L stores what does not compress: a stored block's head for each 64 KiB, the
  // empty block that ends the piece on a byte boundary, and a little to spare.
  return raw + 5 * (raw / 65535 + 2) + 64;
}

void GroupDeflater::AddRow(const std::uint8_t* row) {
  std::memcpy(rows_.get() + count_ * (rowBytes_ + 1) + 1, row, rowBytes_);
  ++count_;
}

bool GroupDeflater::Finish(std::uint8_t* out, Piece& piece) {
  const std::size_t stride = rowBytes_ + 1;
  const std::uint32_t count = count_;
  count_ = 0;
  std::uint8_t* const rows = rows_.get();
  // The choice made on the second row, which has one above it in the group.
  const std::uint32_t sample = count > 1 ? 1 : 0;
  const Choice choice = count == 0 ? Choice{kNone, kNone}
                                   : Choose(rows + sample * stride + 1,
                                            sample > 0 ? rows + (sample - 1) * stride + 1 : nullptr,
                                            rowBytes_, step_);
  // From the last row up, so each row's Up takes the unfiltered one above.
  for (std::uint32_t r = count; r-- > 0;) {
    std::uint8_t* row = rows + r * stride;
    const Filter filter = r == 0 ? choice.first : choice.rest;
    row[0] = filter;
    if (filter == kSub) SubFilter(row + 1, rowBytes_, step_);
    if (filter == kUp) UpFilter(row + 1, row + 1 - stride, rowBytes_);
  }
  const std::size_t raw = count * stride;
  piece.raw = static_cast<std::uint32_t>(raw);
  piece.adler = libdeflate_adler32(1, rows, raw);

  std::memset(rows + raw, 0, kTail);
  isal_zstream& z = *stream_;
  z = isal_zstream{};
  isal_deflate_stateless_init(&z);
  // The fastest level, its codes ISA-L's own: the levels above it, with codes made for the
  // data, gave other bytes for the same rows now and then when several threads coded.
  z.level = 0;
  z.flush = FULL_FLUSH;  // byte-aligned at the end
  z.end_of_stream = 0;   // and not the last block
  z.gzip_flag = IGZIP_DEFLATE;
  z.next_in = rows;
  z.avail_in = static_cast<std::uint32_t>(raw);
  z.next_out = out;
  z.avail_out = static_cast<std::uint32_t>(Capacity(raw));
  const int result = isal_deflate_stateless(&z);
  piece.bytes = z.total_out;
  return result == COMP_OK;
}

}  // namespace codecs::detail
