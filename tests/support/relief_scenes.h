// Depth scenes for the relief method, whole pictures built from them, and what a decoded
// picture is measured against: the true separation at a cyclopean column and how near a
// place is to a depth edge.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/relief.h"
#include "support/relief_decoder.h"

namespace relieftest {

struct DepthMap {
  int width = 0, height = 0;
  std::vector<std::uint16_t> depth;
  DepthMap(int w, int h, std::uint16_t fill = 0)
      : width(w),
        height(h),
        depth(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}
  std::uint16_t& At(int x, int y) {
    return depth[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x)];
  }
  std::uint16_t At(int x, int y) const {
    return depth[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x)];
  }
  std::span<const std::uint16_t> Row(int y) const {
    return {depth.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
            static_cast<std::size_t>(width)};
  }
};

inline std::uint16_t Level(double v) {
  return static_cast<std::uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
}

inline DepthMap Disc(int w, int h, double cx, double cy, double r, std::uint16_t back,
                     std::uint16_t front) {
  DepthMap m(w, h, back);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) m.At(x, y) = front;
  return m;
}

inline DepthMap Sphere(int w, int h, double cx, double cy, double r, std::uint16_t back,
                       std::uint16_t front) {
  DepthMap m(w, h, back);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double u = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (r * r);
      if (u < 1) m.At(x, y) = Level(back + (front - back) * std::sqrt(1 - u));
    }
  return m;
}

// Far at the left edge to near at the right.
inline DepthMap RampAcross(int w, int h) {
  DepthMap m(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.At(x, y) = Level(65535.0 * x / (w - 1));
  return m;
}

// Far at the top left to near at the bottom right along u = x + lean * y, with a plateau
// `flat` wide at each end: a lean that is no whole number puts each row's pixel centres at
// other depths.
inline DepthMap RampDiagonal(int w, int h, double lean, double flat) {
  DepthMap m(w, h);
  const double span = w - 1 + lean * (h - 1) - 2 * flat;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      m.At(x, y) = Level(65535.0 * std::clamp((x + lean * y - flat) / span, 0.0, 1.0));
  return m;
}

// A vertical bar of columns [x0, x0 + barWidth) before a wall.
inline DepthMap Bar(int w, int h, int x0, int barWidth, std::uint16_t wall, std::uint16_t bar) {
  DepthMap m(w, h, wall);
  for (int y = 0; y < h; ++y)
    for (int x = x0; x < x0 + barWidth && x < w; ++x) m.At(x, y) = bar;
  return m;
}

// Raised capitals in a 5x7 font, each font pixel scale pixels square, centred.
inline DepthMap Text(int w, int h, std::string_view text, int scale, std::uint16_t back,
                     std::uint16_t front) {
  struct Glyph {
    char c;
    std::array<std::uint8_t, 7> rows;  // five bits a row, the leftmost highest
  };
  static constexpr Glyph kFont[] = {
      {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
      {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
      {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
      {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
      {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
      {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
      {'3', {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E}},
  };
  DepthMap m(w, h, back);
  const int advance = 6 * scale;
  const int x0 = (w - advance * static_cast<int>(text.size()) + scale) / 2;
  const int y0 = (h - 7 * scale) / 2;
  for (std::size_t k = 0; k < text.size(); ++k)
    for (const Glyph& g : kFont) {
      if (g.c != text[k]) continue;
      for (int gy = 0; gy < 7; ++gy)
        for (int gx = 0; gx < 5; ++gx) {
          if (((g.rows[static_cast<std::size_t>(gy)] >> (4 - gx)) & 1) == 0) continue;
          for (int py = 0; py < scale; ++py)
            for (int px = 0; px < scale; ++px) {
              const int x = x0 + static_cast<int>(k) * advance + gx * scale + px;
              const int y = y0 + gy * scale + py;
              if (x >= 0 && x < w && y >= 0 && y < h) m.At(x, y) = front;
            }
        }
    }
  return m;
}

// Noise of a texture: random bytes, softened by a 2x2 mean so neighbours are a little alike.
inline std::vector<std::uint8_t> NoisePattern(int w, int h, std::uint32_t seed) {
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
  for (auto& v : raw) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<std::uint8_t>(seed >> 24);
  }
  std::vector<std::uint8_t> out(raw.size());
  auto at = [&](int x, int y, int c) {
    return raw[(static_cast<std::size_t>((y + h) % h) * static_cast<std::size_t>(w) +
                static_cast<std::size_t>((x + w) % w)) *
                   3 +
               static_cast<std::size_t>(c)];
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        out[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
             static_cast<std::size_t>(x)) *
                3 +
            static_cast<std::size_t>(c)] =
            static_cast<std::uint8_t>(
                (at(x, y, c) + at(x + 1, y, c) + at(x, y + 1, c) + at(x + 1, y + 1, c) + 2) / 4);
  return out;
}

inline std::vector<core::Rgb> RandomPalette(std::uint32_t seed) {
  std::vector<core::Rgb> palette(256);
  for (auto& c : palette) {
    seed = seed * 1664525u + 1013904223u;
    c = {static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(seed >> 16),
         static_cast<std::uint8_t>(seed >> 8)};
  }
  return palette;
}

struct Built {
  Picture picture;
  core::ReliefRowStats stats;
  std::uint64_t distinctSeparations = 0;
};

inline Built Build(const core::Relief& relief, const DepthMap& map) {
  Built b;
  b.picture = {map.width, map.height,
               std::vector<std::uint8_t>(static_cast<std::size_t>(map.width) *
                                         static_cast<std::size_t>(map.height) * 3)};
  core::ReliefScratch scratch(relief);
  core::SeparationTally tally(relief.Planes());
  for (int y = 0; y < map.height; ++y) {
    std::span<std::uint8_t> row(b.picture.rgb.data() + static_cast<std::size_t>(y) *
                                                           static_cast<std::size_t>(map.width) * 3,
                                static_cast<std::size_t>(map.width) * 3);
    relief.BuildRow(static_cast<std::uint32_t>(y), map.Row(y), row, scratch, b.stats, &tally);
  }
  b.distinctSeparations = tally.Distinct();
  return b;
}

// The separation the depth map asks for at real column c of row y (depth linear between
// pixel centres).
inline double TrueSeparation(const DepthMap& m, core::ReliefPlanes planes, int y, double c) {
  const double at = std::clamp(c, 0.0, m.width - 1.0);
  const int i = std::min(static_cast<int>(at), m.width - 2);
  const double f = at - i;
  const double d = m.At(i, y) * (1 - f) + m.At(i + 1, y) * f;
  return planes.farSeparation - d / 65535.0 * (planes.farSeparation - planes.nearSeparation);
}

// The point that the left eye sees at column x of row y (where c - S(c) / 2 = x), found
// by fixed-point steps from the far plane; near an edge it may be either side.
inline double TrueCyclopean(const DepthMap& m, core::ReliefPlanes planes, int y, double x) {
  double c = x + planes.farSeparation / 2;
  for (int i = 0; i < 30; ++i) c = x + TrueSeparation(m, planes, y, c) / 2;
  return c;
}

// For every place, how far (in columns) the nearest depth edge is within a band of rows: an
// edge is a step between neighbours of more than `step` levels, across or down.
class EdgeDistance {
 public:
  EdgeDistance(const DepthMap& m, int step, int halfHeight) : w_(m.width), h_(m.height) {
    std::vector<int> edge(static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_), 0);
    auto mark = [&](int x, int y) { edge[Index(x, y)] = 1; };
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        if (x + 1 < w_ && std::abs(m.At(x, y) - m.At(x + 1, y)) > step) mark(x, y), mark(x + 1, y);
        if (y + 1 < h_ && std::abs(m.At(x, y) - m.At(x, y + 1)) > step) mark(x, y), mark(x, y + 1);
      }
    std::vector<int> across(edge.size(), kFar);
    for (int y = 0; y < h_; ++y) {
      int last = -kFar;
      for (int x = 0; x < w_; ++x) {
        if (edge[Index(x, y)]) last = x;
        across[Index(x, y)] = x - last;
      }
      last = 2 * kFar;
      for (int x = w_ - 1; x >= 0; --x) {
        if (edge[Index(x, y)]) last = x;
        across[Index(x, y)] = std::min(across[Index(x, y)], last - x);
      }
    }
    distance_.assign(edge.size(), kFar);
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x)
        for (int dy = -halfHeight; dy <= halfHeight; ++dy)
          if (y + dy >= 0 && y + dy < h_)
            distance_[Index(x, y)] = std::min(distance_[Index(x, y)], across[Index(x, y + dy)]);
  }
  int At(double c, int y) const {
    const int x = std::clamp(static_cast<int>(std::lround(c)), 0, w_ - 1);
    return distance_[Index(x, y)];
  }

 private:
  static constexpr int kFar = 1 << 20;
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(x);
  }
  int w_, h_;
  std::vector<int> distance_;
};

}  // namespace relieftest
