#include "codecs/row_deflate.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace codecs::detail {

namespace {

// Words are written and compared as little-endian: the stream's first bit is the lowest.
static_assert(std::endian::native == std::endian::little);

// A code as it goes into the stream: its bits in the order they are written, lowest first.
struct Code {
  std::uint32_t bits = 0;
  std::uint32_t count = 0;
};

// Huffman codes are written from their highest bit on.
constexpr std::uint32_t Reversed(std::uint32_t v, int n) {
  std::uint32_t r = 0;
  for (int k = 0; k < n; ++k, v >>= 1) r = r << 1 | (v & 1);
  return r;
}

struct FixedCodes {
  std::array<Code, 256> literal{};
  std::array<Code, 259> length{};            // the length's code and its extra bits, from 3
  std::array<std::uint32_t, 30> distance{};  // the distance codes, reversed
  constexpr FixedCodes() {
    for (std::uint32_t v = 0; v < 256; ++v)
      literal[v] = v < 144 ? Code{Reversed(0x30 + v, 8), 8} : Code{Reversed(0x190 + v - 144, 9), 9};
    constexpr std::array<std::uint32_t, 29> base = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                    15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                    67, 83, 99, 115, 131, 163, 195, 227, 258};
    for (std::uint32_t s = 0; s < base.size(); ++s) {
      const std::uint32_t symbol = 257 + s;
      const Code c = symbol < 280 ? Code{Reversed(symbol - 256, 7), 7}
                                  : Code{Reversed(0xC0 + symbol - 280, 8), 8};
      const std::uint32_t extra = s < 8 || s == 28 ? 0 : (s - 4) / 4;
      // 258 has a code of its own, though 227 and five extra bits would reach it.
      const std::uint32_t last = s == 28 ? 258 : std::min<std::uint32_t>(base[s + 1] - 1, 257);
      for (std::uint32_t l = base[s]; l <= last; ++l)
        length[l] = {c.bits | (l - base[s]) << c.count, c.count + extra};
    }
    for (std::uint32_t d = 0; d < distance.size(); ++d) distance[d] = Reversed(d, 5);
  }
};
constexpr FixedCodes kCodes;

Code Distance(std::uint32_t distance) {
  const std::uint32_t v = distance - 1;
  if (v < 4) return {kCodes.distance[v], 5};
  // Two codes for each power of two, told apart by the bit below the top one.
  const auto top = static_cast<std::uint32_t>(std::bit_width(v) - 1);
  const std::uint32_t extra = top - 1;
  const std::uint32_t code = 2 * top + (v >> extra & 1);
  return {kCodes.distance[code] | (v & ((1u << extra) - 1)) << 5, 5 + extra};
}

std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}
std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, 8);
  return v;
}
// How many of the 8 bytes from a on equal those from b on.
unsigned Same8(const std::uint8_t* a, const std::uint8_t* b) {
  const std::uint64_t x = Load64(a) ^ Load64(b);
  return x == 0 ? 8 : static_cast<unsigned>(std::countr_zero(x)) / 8;
}

constexpr std::uint32_t kFarthest = 32768;
constexpr std::size_t kLongest = 258;

// Bits into the piece 32 at a time; a copy of the coder's state, kept in registers where a
// member written through a byte pointer would be read again after every write.
struct Writer {
  std::uint64_t bits;
  unsigned count;
  std::uint8_t* out;
  void Put(std::uint64_t code, unsigned n) {
    bits |= code << count;
    count += n;
    if (count >= 32) {
      std::memcpy(out, &bits, 8);
      out += 4;
      bits >>= 32;
      count -= 32;
    }
  }
  void Literal(std::uint8_t b) { Put(kCodes.literal[b].bits, kCodes.literal[b].count); }
};

}  // namespace

void RowDeflater::Start(std::uint8_t* out) {
  begin_ = out_ = out;
  bits_ = 0b010;  // a block of fixed codes, not the last
  count_ = 3;
}

void RowDeflater::AddRow(const std::uint8_t* row, std::size_t bytes) {
  Writer w{bits_, count_, out_};
  w.Literal(0);
  last_.fill(0);
  // Copies are looked for while 8 bytes can be read; the rest go as they are.
  const std::size_t end = bytes >= 8 ? bytes - 8 : 0;
  std::uint32_t d = 2 * step_;
  std::size_t i = 0;
  while (i + 4 <= end) {
    const std::uint32_t here = Load32(row + i);
    const std::uint32_t hash = here * 2654435761u >> (32 - kHashBits);
    const std::uint32_t seen = last_[hash];
    last_[hash] = static_cast<std::uint32_t>(i + 1);
    // The copy a pixel nearer or farther than the last, whichever goes on longer; chosen
    // without a branch, as either is as likely.
    std::uint32_t from = 0;
    unsigned length = 0;
    const std::uint32_t nearer = d > step_ ? d - step_ : d, farther = d + step_;
    if (farther <= i && farther <= kFarthest) {
      const unsigned n = Same8(row + i, row + i - nearer), f = Same8(row + i, row + i - farther);
      from = f > n ? farther : nearer;
      length = std::max(n, f);
    }
    if (length < 4) {
      length = 0;
      const std::uint32_t back = static_cast<std::uint32_t>(i + 1) - seen;
      if (seen != 0 && back <= kFarthest && Load32(row + seen - 1) == here) {
        from = back;
        length = 4;
      } else if (d <= i && Load32(row + i - d) == here) {
        from = d;
        length = 4;
      }
    }
    if (length == 0) {
      w.Literal(row[i++]);
      continue;
    }
    const std::size_t most = std::min(kLongest, end - i);
    if (length == 4 || length == 8) {
      // Not yet ended: on 8 bytes at a time.
      for (unsigned more = 8; more == 8 && length < most; length += more)
        more = Same8(row + i + length, row + i + length - from);
    }
    length = static_cast<unsigned>(std::min<std::size_t>(length, most));
    const Code& l = kCodes.length[length];
    const Code far = Distance(from);
    w.Put(l.bits | std::uint64_t{far.bits} << l.count, l.count + far.count);
    d = from;
    i += length;
  }
  for (; i < bytes; ++i) w.Literal(row[i]);
  bits_ = w.bits;
  count_ = w.count;
  out_ = w.out;
}

std::size_t RowDeflater::Finish() {
  Writer w{bits_, count_, out_};
  w.Put(0, 7);  // the end of the block
  // An empty stored block, not the last: its length and the length's complement start on
  // a byte boundary, so the piece ends on one.
  w.Put(0, 3);
  w.Put(0, (8 - w.count % 8) % 8);
  w.Put(0xFFFF0000u, 32);
  std::memcpy(w.out, &w.bits, 8);
  const auto size = static_cast<std::size_t>(w.out - begin_) + w.count / 8;
  out_ = w.out;
  bits_ = 0;
  count_ = 0;
  return size;
}

}  // namespace codecs::detail
