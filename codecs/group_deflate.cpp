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

// `size` bytes as stored blocks at a byte boundary, none of them the last: each a header
// byte (not final, stored, padded to the byte), its length and the length's complement.
std::size_t Store(const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
  std::size_t at = 0;
  do {
    const std::size_t n = std::min<std::size_t>(size, 65535);
    const std::size_t complement = ~n & 0xFFFF;
    const std::uint8_t head[] = {0, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                 static_cast<std::uint8_t>(complement),
                                 static_cast<std::uint8_t>(complement >> 8)};
    std::memcpy(out + at, head, sizeof head);
    std::memcpy(out + at + sizeof head, in, n);
    at += sizeof head + n;
    in += n;
    size -= n;
  } while (size > 0);
  return at;
}

void StartDeflate(isal_zstream& z, const std::uint8_t* in, std::size_t size, std::uint8_t* out,
                  std::size_t room) {
  z = isal_zstream{};
  isal_deflate_stateless_init(&z);
  // The fastest level, its codes ISA-L's own: the levels above it, with codes made for the
  // data, gave other bytes for the same rows now and then when several threads coded.
  z.level = 0;
  z.flush = FULL_FLUSH;  // byte-aligned at the end
  z.end_of_stream = 0;   // and not the last block
  z.gzip_flag = IGZIP_DEFLATE;
  z.next_in = const_cast<std::uint8_t*>(in);
  z.avail_in = static_cast<std::uint32_t>(size);
  z.next_out = out;
  z.avail_out = static_cast<std::uint32_t>(room);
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
  // Rows of noise, as a noisy texture makes most of a picture, are stored: deflate would
  // take most of the run's time to gain nothing. The group's last row tells, deflated on
  // its own into `out` (the room for the group's piece is more than enough); a row too
  // short to tell is not tried.
  if (count > 0 && stride >= 1024) {
    const std::uint8_t* last = rows + (count - 1) * stride;
    StartDeflate(z, last, stride, out, Capacity(raw));
    if (isal_deflate_stateless(&z) != COMP_OK) return false;
    if (z.total_out >= stride - stride / 64) {
      piece.bytes = Store(rows, raw, out);
      return true;
    }
  }
  StartDeflate(z, rows, raw, out, Capacity(raw));
  const int result = isal_deflate_stateless(&z);
  piece.bytes = z.total_out;
  return result == COMP_OK;
}

}  // namespace codecs::detail
