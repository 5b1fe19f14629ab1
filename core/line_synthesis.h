// The classic line synthesis: each pixel a copy of the one a whole separation to its left,
// the separation from the pixel's 8-bit grey level. The menu program and the command
// line's --classic build their rows with it.
#pragma once

#include <cstdint>

#include "codecs/image.h"

namespace core {

// The repeat distance for grey level v (0..255), the far separation pw and the depth
// factor (the near plane lies at (1 - depthFactor) * pw): pw * (1 - depthFactor * v / 255)
// in the 80-bit extended format, each step rounded, then to nearest, ties to even.
std::int32_t Separation(std::int32_t pw, int v, long double depthFactor);

// The separations of the 256 grey levels, and for each level the lowest level of the same
// separation and how many levels above it share it (the separation never grows with the
// level, so they are one range; read backwards for inverted depth, it never shrinks).
template <typename Sep>
struct LineTables {
  const Sep* separation;
  const std::uint8_t* lowLevel;
  const std::uint8_t* levelSpan;
};

template <typename Sep>
void BuildSeparationRanges(const Sep* table, std::uint8_t* lowLevel, std::uint8_t* levelSpan);

// The row of width columns for the depth levels, built in place: out[0, pw) holds the
// pattern row and src[0, pw) its columns 0 .. pw-1; both need width + pw elements. Pixel is
// a palette index (std::uint8_t) or a codecs::Rgb8.
template <typename Pixel, typename Sep>
void SynthesizeLine(const LineTables<Sep>& t, int width, int pw, const std::uint8_t* depth,
                    Pixel* out, std::uint16_t* src);

}  // namespace core
