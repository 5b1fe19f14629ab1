// One stereogram row, built in place in the output line.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace engine {

void SynthesizeRow(Engine& e);

// The repeat distance for grey level v and pattern width pw, in the extended format and
// in the order pw * (1 - DepthFactor * v / 255), rounded to nearest, ties to even.
std::int16_t Separation(int pw, int v);
// The same for any far separation pw and depth factor (the near plane lies at
// (1 - depthFactor) * pw).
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
// a palette index (std::uint8_t) or an Rgb.
template <typename Pixel, typename Sep>
void SynthesizeLine(const LineTables<Sep>& t, int width, int pw, const std::uint8_t* depth,
                    Pixel* out, std::uint16_t* src);

}  // namespace engine
