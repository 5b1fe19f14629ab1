#include "core/random_dots.h"

#include <algorithm>
#include <cstddef>

#include "platform/framebuffer.h"

namespace core {

namespace {

// Separate streams: the counter's third word says what the numbers are for, so the
// palette of 256 never repeats the bits of a row of dots.
constexpr std::uint32_t kDotDomain = 0;
constexpr std::uint32_t kPaletteDomain = 1;

constexpr std::uint32_t kM0 = 0xD2511F53, kM1 = 0xCD9E8D57;
constexpr std::uint32_t kW0 = 0x9E3779B9, kW1 = 0xBB67AE85;

// 128 bits a block: the dots of one block of columns.
constexpr std::uint32_t kBlockBits = 128;

}  // namespace

std::array<std::uint32_t, 4> Philox4x32(std::array<std::uint32_t, 4> c,
                                        std::array<std::uint32_t, 2> k) {
  for (int round = 0; round < 10; ++round) {
    if (round > 0) {
      k[0] += kW0;
      k[1] += kW1;
    }
    const std::uint64_t p0 = std::uint64_t{kM0} * c[0];
    const std::uint64_t p1 = std::uint64_t{kM1} * c[2];
    c = {static_cast<std::uint32_t>(p1 >> 32) ^ c[1] ^ k[0], static_cast<std::uint32_t>(p1),
         static_cast<std::uint32_t>(p0 >> 32) ^ c[3] ^ k[1], static_cast<std::uint32_t>(p0)};
  }
  return c;
}

RandomDots::RandomDots(std::uint32_t seed, int colours, std::uint32_t width)
    : seed_(seed),
      bits_(colours == 256  ? 8
            : colours == 16 ? 4
                            : 1),
      width_(std::clamp<std::uint32_t>(width, 1, kMaxWidth)) {
  if (bits_ == 1) {
    palette_[1] = {255, 255, 255};
  } else if (bits_ == 4) {
    // The monitor's 16 colours, as the picture on the monitor shows them.
    for (std::size_t i = 0; i < platform::kDefaultPalette.size(); ++i) {
      const std::uint32_t rgb = platform::DisplayRgb(platform::kDefaultPalette[i]);
      palette_[i] = {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                     static_cast<std::uint8_t>(rgb)};
    }
  } else {
    // 768 bytes from 48 blocks, R, G, B in turn, lowest byte of each word first.
    std::size_t at = 0;
    for (std::uint32_t block = 0; at < 3 * palette_.size(); ++block) {
      for (const std::uint32_t word : Philox4x32({block, 0, kPaletteDomain, 0}, {seed_, 0})) {
        for (int b = 0; b < 4; ++b, ++at) {
          codecs::Rgb8& entry = palette_[at / 3];
          const auto value = static_cast<std::uint8_t>(word >> (8 * b));
          (at % 3 == 0 ? entry.R : at % 3 == 1 ? entry.G : entry.B) = value;
        }
      }
    }
  }
}

namespace {

// Blocks are made eight at a time: eight independent counters side by side keep the
// multipliers busy (and vectorise), where one block after another waits on each round.
constexpr std::uint32_t kLanes = 8;
using Words = std::array<std::uint32_t, 4 * kLanes>;  // block after block, four words each

void PhiloxLanes(std::uint32_t firstBlock, std::uint32_t y, std::uint32_t seed, Words& out) {
  std::array<std::uint32_t, kLanes> c0, c1, c2, c3;
  for (std::uint32_t l = 0; l < kLanes; ++l) {
    c0[l] = firstBlock + l;
    c1[l] = y;
    c2[l] = kDotDomain;
    c3[l] = 0;
  }
  std::uint32_t k0 = seed, k1 = 0;
  for (int round = 0; round < 10; ++round) {
    if (round > 0) {
      k0 += kW0;
      k1 += kW1;
    }
    for (std::uint32_t l = 0; l < kLanes; ++l) {
      const std::uint64_t p0 = std::uint64_t{kM0} * c0[l];
      const std::uint64_t p1 = std::uint64_t{kM1} * c2[l];
      const auto n0 = static_cast<std::uint32_t>(p1 >> 32) ^ c1[l] ^ k0;
      const auto n2 = static_cast<std::uint32_t>(p0 >> 32) ^ c3[l] ^ k1;
      c1[l] = static_cast<std::uint32_t>(p1);
      c3[l] = static_cast<std::uint32_t>(p0);
      c0[l] = n0;
      c2[l] = n2;
    }
  }
  for (std::uint32_t l = 0; l < kLanes; ++l) {
    out[4 * l] = c0[l];
    out[4 * l + 1] = c1[l];
    out[4 * l + 2] = c2[l];
    out[4 * l + 3] = c3[l];
  }
}

// The first count dots of the words.
template <std::uint32_t kBits>
void Unpack(const Words& words, std::uint32_t count, std::uint8_t* out) {
  constexpr std::uint32_t kPerWord = 32 / kBits;
  constexpr std::uint32_t kMask = (1u << kBits) - 1;
  for (std::uint32_t i = 0; i < count; ++i)
    out[i] = static_cast<std::uint8_t>((words[i / kPerWord] >> (kBits * (i % kPerWord))) & kMask);
}

template <std::uint32_t kBits>
void DotRow(std::uint32_t seed, std::uint32_t y, std::uint32_t width, std::uint8_t* out) {
  constexpr std::uint32_t kPerBlock = kBlockBits / kBits;
  constexpr std::uint32_t kPerChunk = kPerBlock * kLanes;
  Words words;
  for (std::uint32_t x = 0, block = 0; x < width; x += kPerChunk, block += kLanes) {
    PhiloxLanes(block, y, seed, words);
    Unpack<kBits>(words, std::min(kPerChunk, width - x), out + x);
  }
}

}  // namespace

// Block b of row y holds the dots of columns b * perBlock ... ; within a block the words
// in order, within a word from the lowest bits up. A power-of-two count of colours takes
// whole bits, so every colour is equally likely.
void RandomDots::Row(std::uint32_t y, std::uint8_t* out) const {
  if (bits_ == 8) {
    DotRow<8>(seed_, y, width_, out);
  } else if (bits_ == 4) {
    DotRow<4>(seed_, y, width_, out);
  } else {
    DotRow<1>(seed_, y, width_, out);
  }
}

}  // namespace core
