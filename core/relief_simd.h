// The relief method's two loops that run on every pixel of a row, in vectors: carrying
// coordinates along links, and sampling the pattern at them. Only core/relief.cpp uses it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "codecs/pcx.h"

namespace core::relief_simd {

using codecs::pcx::Vectors;

// A texel as one word: red, green and blue in quarter levels (0..1020), ten bits each from
// the lowest; so that one load fetches a texel and the blend stays in whole numbers.
inline std::int32_t PackTexel(float r, float g, float b) {
  const auto quarter = [](float v) {
    return static_cast<std::int32_t>(std::clamp(v, 0.0f, 255.0f) * 4 + 0.5f);
  };
  return quarter(r) | quarter(g) << 10 | quarter(b) << 20;
}

// Where a coordinate falls among the texels: a blend of texel `cell` and the next, the
// next weighing `weight` of kWhole.
constexpr int kWeightBits = 10;
constexpr int kWhole = 1 << kWeightBits;

// One pixel of SampleRun.
inline void SampleOne(float q, float scale, int lastCell, const std::int32_t* texels,
                      std::uint8_t* rgb) {
  const float pos = q * scale;
  const int cell = std::min(static_cast<int>(pos), lastCell);
  const float f = pos - static_cast<float>(cell);
  const int weight = std::min(kWhole, static_cast<int>(f * kWhole + 0.5f));
  const std::int32_t t0 = texels[cell], t1 = texels[cell + 1];
  for (int c = 0; c < 3; ++c) {
    const std::int32_t c0 = (t0 >> (10 * c)) & 1023, c1 = (t1 >> (10 * c)) & 1023;
    const std::int32_t v =
        (c0 * kWhole + (c1 - c0) * weight + (2 << kWeightBits)) >> (kWeightBits + 2);
    rgb[c] = static_cast<std::uint8_t>(v);
  }
}

// Pixels from..to-1 to RGB bytes (out is the row's start): pixel x shows the texels at
// q[x] * scale, cells 0..lastCell, each blended with the one after it (texels has
// lastCell + 2 entries). q[x] is at least 0 and scale is positive.
void SampleRun(const float* q, int from, int to, float scale, int lastCell,
               const std::int32_t* texels, std::uint8_t* out);

// The lanes of the vectors below, or 0 where the processor has none of their sets (then
// JoinRun goes pixel by pixel, and needs no distance to the partners).
int Lanes();

// A row's chains of links: each pixel's partner (-inf for none), its carried coordinate
// and, where they are kept, its band of wrap pixels.
struct Chains {
  const float* partner = nullptr;
  float* q = nullptr;
  std::int32_t* band = nullptr;  // null: no bands kept
  float wrap = 0;                // coordinates repeat every wrap pixels; 0: they do not
  float perWrap = 0;             // 1 / wrap
  float bandStart = 0;           // where band 0 begins
  float jump = 0;      // linked pixels whose neighbours differ by more take the nearer one's
  bool whole = false;  // every pixel of the runs has a partner (bands are not kept then)
  int width = 0;       // the row's pixels
};

// Pixels from..to-1, at least Lanes() > 0 of them, take the coordinate (and band) at their
// partner's place, linear between the two whole pixels either side, or the nearer one's
// where those differ by more than jump or lie in different bands; a pixel without partner
// takes its own place, wrapped, and its own band. Ascending, the pixels go left to right
// and every partner lies more than Lanes() + 1 below its pixel; else right to left, and
// every partner lies more than Lanes() + 1 above. Pixels are done a vector at a time, so
// their partners must be done before.
void JoinRun(const Chains& chains, int from, int to, bool ascending);

// One pixel of JoinRun, the rule its vectors follow.
inline void JoinOne(const Chains& c, int x) {
  const float p = c.partner[x];
  const float place = static_cast<float>(x);
  if (!(p >= 0)) {
    float own = place;
    if (c.wrap > 0) {
      own -= c.wrap * std::floor(own * c.perWrap);
      own = own >= c.wrap ? own - c.wrap : own;
      own = own < 0 ? own + c.wrap : own;
    }
    c.q[x] = own;
    if (c.band != nullptr)
      c.band[x] = static_cast<std::int32_t>(std::floor((place - c.bandStart) * c.perWrap));
    return;
  }
  const int a = static_cast<int>(p);
  const float f = p - static_cast<float>(a);
  const float qa = c.q[a], qb = c.q[a + 1];
  float d = qb - qa;
  if (c.wrap > 0) {
    d = d > 0.5f * c.wrap ? d - c.wrap : d;
    d = d < -0.5f * c.wrap ? d + c.wrap : d;
  }
  bool joined = std::fabs(d) <= c.jump;
  if (c.band != nullptr) joined = joined && c.band[a] == c.band[a + 1];
  float v = qa + f * d;
  if (c.wrap > 0) {
    v = v >= c.wrap ? v - c.wrap : v;
    v = v < 0 ? v + c.wrap : v;
  }
  const bool low = f < 0.5f;
  c.q[x] = joined ? v : low ? qa : qb;
  if (c.band != nullptr) c.band[x] = joined || low ? c.band[a] : c.band[a + 1];
}

// The same in a given set of vectors (kPortable: the plain rules), for the tests to hold
// each set the processor has to the plain rules. Lanes() is 0 for kPortable.
int LanesWith(Vectors vectors);
void SampleRunWith(Vectors vectors, const float* q, int from, int to, float scale, int lastCell,
                   const std::int32_t* texels, std::uint8_t* out);
void JoinRunWith(Vectors vectors, const Chains& chains, int from, int to, bool ascending);

}  // namespace core::relief_simd
