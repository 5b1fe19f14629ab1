// A pattern of random dots for patterns the user does not bring: every dot is drawn from
// the seed and its place alone, so the same command gives the same picture everywhere and
// any row can be made without the rows above it.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/image.h"
#include "core/sources.h"

namespace core {

// Philox4x32-10 (Salmon et al., "Parallel random numbers: as easy as 1, 2, 3", 2011): a
// counter-based generator with published known answers. Returns the four output words.
std::array<std::uint32_t, 4> Philox4x32(std::array<std::uint32_t, 4> counter,
                                        std::array<std::uint32_t, 2> key);

class RandomDots final : public PatternSource {
 public:
  static constexpr std::uint32_t kMaxWidth = 2000;

  // seed 0..4294967295; colours 2, 16 or 256; width 1..kMaxWidth (others are the caller's
  // fault: colours fall back to 2 and the width is clamped).
  RandomDots(std::uint32_t seed, int colours, std::uint32_t width);

  // 2: black and white; 16: the monitor's colours; 256: colours drawn from the seed.
  // Entries past the colours are black.
  const codecs::Palette& Colours() const override { return palette_; }
  std::uint32_t Width() const override { return width_; }
  codecs::PixelKind Kind() const override { return codecs::PixelKind::kIndexed; }
  int ColourCount() const { return 1 << bits_; }

  // Width() palette indices of row y into out.
  void Row(std::uint32_t y, std::uint8_t* out) const override;

 private:
  std::uint32_t seed_;
  int bits_;  // a dot's bits: 1, 4 or 8
  std::uint32_t width_;
  codecs::Palette palette_{};
};

}  // namespace core
