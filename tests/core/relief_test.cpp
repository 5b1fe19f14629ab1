// The relief method: the fast rows against a plain step-by-step rendering of the method,
// the eyes' rays, the colours of linked pairs, fresh dots, the edges of the planes, and
// what an independent decoder reads back from whole pictures.
#include "core/relief.h"
#include "core/relief_simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/relief_decoder.h"
#include "support/relief_scenes.h"

namespace {

using core::Relief;
using core::ReliefPlanes;
using core::ReliefRowStats;
using core::ReliefScratch;
using relieftest::DepthMap;
using relieftest::Picture;

constexpr ReliefPlanes kPlanes{96, 128};

// ---- The method step by step ----

// One row as the method reads, in doubles and by brute force: for each pixel the point it
// shows is sought among all the row's segments, and each eye's ray is tested against every
// pixel centre.
class Reference {
 public:
  Reference(ReliefPlanes planes, const std::vector<std::uint16_t>& depth)
      : planes_(planes), w_(static_cast<int>(depth.size())) {
    for (const std::uint16_t d : depth)
      s_.push_back(planes.farSeparation -
                   d / 65535.0 * (planes.farSeparation - planes.nearSeparation));
  }

  double S(double c) const {
    const int i = std::min(static_cast<int>(c), w_ - 2);
    return s_[static_cast<std::size_t>(i)] +
           (c - i) * (s_[static_cast<std::size_t>(i + 1)] - s_[static_cast<std::size_t>(i)]);
  }
  double L(double c) const { return c - S(c) / 2; }
  double R(double c) const { return c + S(c) / 2; }

  // Hidden from the right eye: a point to the right is on or before its ray. Both eye
  // positions are linear between pixel centres, so the centres decide.
  bool HiddenRight(double c) const {
    for (int k = static_cast<int>(std::floor(c)) + 1; k < w_; ++k)
      if (k > c && R(k) <= R(c)) return true;
    return false;
  }
  bool HiddenLeft(double c) const {
    for (int k = 0; k < c; ++k)
      if (L(k) >= L(c)) return true;
    return false;
  }

  // The points whose eye position (L or R) is x.
  std::vector<double> PointsAt(double x, bool right) const {
    std::vector<double> points;
    for (int i = 0; i + 1 < w_; ++i) {
      const double a = right ? R(i) : L(i);
      const double b = right ? R(i + 1) : L(i + 1);
      if (a == b) continue;
      const double t = (x - a) / (b - a);
      if (t >= 0 && t <= 1) points.push_back(i + t);
    }
    return points;
  }

  // Where each pixel's colour comes from, or NaN: right of the centre the right eye's
  // point on the pixel (the nearest on its ray: the rightmost), linked to where the left
  // eye sees it; left of the centre the other way round.
  std::vector<double> Partners() const {
    std::vector<double> partner(static_cast<std::size_t>(w_), std::nan(""));
    const int m = w_ / 2;
    for (int x = 0; x < w_; ++x) {
      const bool right = x >= m;
      const std::vector<double> points = PointsAt(x, right);
      if (points.empty()) continue;
      const double c = right ? *std::max_element(points.begin(), points.end())
                             : *std::min_element(points.begin(), points.end());
      if (HiddenLeft(c) || HiddenRight(c)) continue;
      partner[static_cast<std::size_t>(x)] = right ? L(c) : R(c);
    }
    return partner;
  }

  // Carried coordinates: from the centre outwards, each pixel takes the coordinate at its
  // partner (linear between the two pixels there unless they are more than 3 apart, or of
  // different bands, when the nearer one's) if both are done; otherwise its own place. wrap:
  // texture coordinates, modulo the far separation, with the band of far separations
  // (counted from the centre) where the chain began.
  std::vector<double> Coordinates(std::vector<double>& partner, bool wrap,
                                  std::vector<int>& band) const {
    const double far = planes_.farSeparation;
    std::vector<double> q(static_cast<std::size_t>(w_));
    band.assign(static_cast<std::size_t>(w_), 0);
    std::vector<bool> done(static_cast<std::size_t>(w_), false);
    std::vector<int> order;
    const int m = w_ / 2;
    for (int k = 0; k < w_; ++k) {
      if (m + k < w_) order.push_back(m + k);
      if (m - 1 - k >= 0) order.push_back(m - 1 - k);
    }
    for (const int x : order) {
      const double p = partner[static_cast<std::size_t>(x)];
      const auto ux = static_cast<std::size_t>(x);
      bool linked = false;
      if (!std::isnan(p) && p >= 0) {
        const int a = static_cast<int>(std::floor(p));
        const double f = p - a;
        const int b = f > 0 ? a + 1 : a;
        if (b < w_ && done[static_cast<std::size_t>(a)] && done[static_cast<std::size_t>(b)]) {
          const auto ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b);
          double d = q[ub] - q[ua];
          if (wrap) d = std::remainder(d, far);
          if (std::fabs(d) <= 3 && band[ua] == band[ub]) {
            q[ux] = q[ua] + f * d;
            if (wrap) q[ux] -= far * std::floor(q[ux] / far);
            band[ux] = band[ua];
          } else {
            q[ux] = q[f < 0.5 ? ua : ub];
            band[ux] = band[f < 0.5 ? ua : ub];
          }
          linked = true;
        }
      }
      if (!linked) {
        partner[ux] = std::nan("");
        q[ux] = wrap ? std::fmod(x, far) : x;
        band[ux] = static_cast<int>(std::floor((x - (m - far / 2)) / far));
      }
      done[ux] = true;
    }
    return q;
  }

 private:
  ReliefPlanes planes_;
  int w_;
  std::vector<double> s_;
};

// What a reference row looks like: the pattern sampled bilinearly (aspect kept, each band
// a golden fraction of the pattern's height below the one before) at each coordinate, or
// the dot field blended between neighbouring dots.
std::vector<std::uint8_t> ReferenceColours(const std::vector<double>& q,
                                           const std::vector<int>& band, ReliefPlanes planes,
                                           std::uint32_t y,
                                           const std::vector<std::uint8_t>* pattern, int pw, int ph,
                                           const Relief& dots) {
  std::vector<std::uint8_t> out;
  for (std::size_t x = 0; x < q.size(); ++x) {
    const double coord = q[x];
    double colour[3];
    if (pattern != nullptr) {
      const double golden = 0.6180339887498949 * band[x];
      const double px = coord * pw / planes.farSeparation;
      const double py =
          std::fmod(y * pw / planes.farSeparation + (golden - std::floor(golden)) * ph, ph);
      const int x0 = static_cast<int>(std::floor(px)), y0 = static_cast<int>(std::floor(py));
      const double fx = px - x0, fy = py - y0;
      auto at = [&](int x, int yy, int c) {
        return (*pattern)[(static_cast<std::size_t>(yy % ph) * static_cast<std::size_t>(pw) +
                           static_cast<std::size_t>(x % pw)) *
                              3 +
                          static_cast<std::size_t>(c)];
      };
      for (int c = 0; c < 3; ++c) {
        const double top = at(x0, y0, c) * (1 - fx) + at(x0 + 1, y0, c) * fx;
        const double bottom = at(x0, y0 + 1, c) * (1 - fx) + at(x0 + 1, y0 + 1, c) * fx;
        colour[c] = top * (1 - fy) + bottom * fy;
      }
    } else {
      const int x0 = static_cast<int>(std::floor(coord));
      const double f = coord - x0;
      const core::Rgb a = dots.Dot(static_cast<std::uint32_t>(x0), y);
      const core::Rgb b = dots.Dot(static_cast<std::uint32_t>(x0 + 1), y);
      colour[0] = a.R + f * (b.R - a.R);
      colour[1] = a.G + f * (b.G - a.G);
      colour[2] = a.B + f * (b.B - a.B);
    }
    for (const double v : colour) out.push_back(static_cast<std::uint8_t>(std::lround(v)));
  }
  return out;
}

std::vector<std::uint16_t> RowOf(const DepthMap& m, int y) {
  const auto row = m.Row(y);
  return {row.begin(), row.end()};
}

// Random steps of random heights: occlusions of every size, both ways.
DepthMap Steps(int w, int h, std::uint32_t seed) {
  DepthMap m(w, h);
  for (int y = 0; y < h; ++y) {
    std::uint16_t level = 0;
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      if ((seed >> 28) < 2) {
        seed = seed * 1664525u + 1013904223u;
        level = static_cast<std::uint16_t>(seed >> 16);
      }
      m.At(x, y) = level;
    }
  }
  return m;
}

struct RowResult {
  std::vector<std::uint8_t> rgb;
  std::vector<float> partners;
  ReliefRowStats stats;
};

RowResult FastRow(const Relief& relief, ReliefScratch& scratch, const DepthMap& m, int y) {
  RowResult r;
  const auto w = static_cast<std::size_t>(relief.Width());
  r.rgb.resize(w * 3);
  r.partners.resize(w);
  EXPECT_TRUE(relief.BuildRow(static_cast<std::uint32_t>(y), m.Row(y), r.rgb, scratch, r.stats,
                              nullptr, r.partners));
  return r;
}

struct SceneCase {
  std::string name;
  std::function<DepthMap()> make;
  ReliefPlanes planes = kPlanes;
};

std::vector<SceneCase> SmallScenes() {
  return {
      {"disc", [] { return relieftest::Disc(300, 6, 150, 3, 60, 10000, 50000); }},
      {"sphere", [] { return relieftest::Sphere(300, 6, 160, 3, 80, 8000, 65535); }},
      {"ramp", [] { return relieftest::RampAcross(300, 4); }},
      {"bar", [] { return relieftest::Bar(300, 4, 140, 8, 20000, 65535); }},
      {"steps", [] { return Steps(300, 6, 7); }},
      {"steps, planes 3.5 to 40", [] { return Steps(200, 4, 9); }, {3.5, 40}},
      {"sphere, planes 150.25 to 260.5",
       [] { return relieftest::Sphere(700, 3, 300, 1, 200, 0, 65535); },
       {150.25, 260.5}},
      {"ramp, planes 20 to 21", [] { return relieftest::RampAcross(250, 2); }, {20, 21}},
  };
}

// The fast rows make the same links as the reference, and the same colours within a
// level, for texture and dots; the scratch carries nothing from one row to the next
// (rows are built in a mixed order with one scratch).
TEST(ReliefReference, FastRowsMatchTheStepwiseMethod) {
  const std::vector<core::Rgb> palette = relieftest::RandomPalette(11);
  for (const SceneCase& scene : SmallScenes()) {
    const DepthMap m = scene.make();
    const ReliefPlanes planes = scene.planes;
    // Narrower than the far separation, so that it is stretched, not low-passed.
    const int pw = std::max(8, static_cast<int>(planes.farSeparation * 0.8));
    const std::vector<std::uint8_t> pattern = relieftest::NoisePattern(pw, 70, 3);
    const auto texture = Relief::WithTexture(planes, m.width, {pattern, pw, 70});
    const auto dots = Relief::WithDots(planes, m.width, {5, 16, palette});
    ASSERT_TRUE(texture && dots);
    for (const Relief* relief : {&*texture, &*dots}) {
      const bool isTexture = relief == &*texture;
      SCOPED_TRACE(scene.name + (isTexture ? " texture" : " dots"));
      ReliefScratch scratch(*relief);
      std::vector<int> rows(static_cast<std::size_t>(m.height));
      std::iota(rows.begin(), rows.end(), 0);
      std::reverse(rows.begin(), rows.end());
      int linkDiffers = 0, colourDiffers = 0, links = 0;
      for (const int y : rows) {
        const Reference ref(planes, RowOf(m, y));
        std::vector<double> partner = ref.Partners();
        std::vector<int> band;
        const std::vector<double> q = ref.Coordinates(partner, isTexture, band);
        const std::vector<std::uint8_t> want =
            ReferenceColours(q, band, planes, static_cast<std::uint32_t>(y),
                             isTexture ? &pattern : nullptr, pw, 70, *dots);
        const RowResult got = FastRow(*relief, scratch, m, y);
        for (int x = 0; x < m.width; ++x) {
          const double p = partner[static_cast<std::size_t>(x)];
          const float g = got.partners[static_cast<std::size_t>(x)];
          links += !std::isnan(p);
          if (std::isnan(p) != std::isnan(g) || (!std::isnan(p) && std::fabs(p - g) > 2e-3))
            ++linkDiffers;
        }
        for (std::size_t i = 0; i < want.size(); ++i)
          colourDiffers += std::abs(want[i] - got.rgb[i]) > 1;
        EXPECT_EQ(got.stats.links + got.stats.freePixels, static_cast<std::uint64_t>(m.width));
      }
      EXPECT_GT(links, m.width * m.height / 4);
      // Floats against doubles: a pixel whose point lies within a rounding of a pixel
      // centre may fall either way.
      EXPECT_LE(linkDiffers, m.height) << "of " << m.width * m.height;
      EXPECT_LE(colourDiffers, 3 * m.height) << "of " << m.width * m.height * 3;
    }
  }
}

// ---- The eyes' rays ----

// Every link is of a point that both eyes see, found by tracing each eye's ray through the
// two linked screen positions against the whole row; and the shadow of a thin bar holds
// free pixels, counted as links removed.
TEST(ReliefRays, NoLinkThroughABlockedRay) {
  const std::vector<core::Rgb> palette = relieftest::RandomPalette(2);
  for (const SceneCase& scene : SmallScenes()) {
    SCOPED_TRACE(scene.name);
    const DepthMap m = scene.make();
    const auto relief = Relief::WithDots(scene.planes, m.width, {1, 256, palette});
    ASSERT_TRUE(relief);
    ReliefScratch scratch(*relief);
    std::uint64_t removed = 0;
    for (int y = 0; y < m.height; ++y) {
      const Reference geometry(scene.planes, RowOf(m, y));
      const RowResult r = FastRow(*relief, scratch, m, y);
      removed += r.stats.hiddenRemoved;
      for (int x = 0; x < m.width; ++x) {
        const float p = r.partners[static_cast<std::size_t>(x)];
        if (std::isnan(p)) continue;
        const double left = std::min<double>(x, p), right = std::max<double>(x, p);
        // The point: where the left eye's ray through `left` meets the right eye's through
        // `right`, on the surface.
        const double c = (left + right) / 2;
        EXPECT_NEAR(right - left, geometry.S(c), 2e-3) << x;
        EXPECT_FALSE(geometry.HiddenLeft(c + 1e-3) && geometry.HiddenLeft(c - 1e-3)) << x;
        EXPECT_FALSE(geometry.HiddenRight(c + 1e-3) && geometry.HiddenRight(c - 1e-3)) << x;
      }
    }
    if (scene.name == "bar" || scene.name == "steps" || scene.name == "disc") {
      EXPECT_GT(removed, 0u);
    }
  }
}

TEST(ReliefRays, ThinBarShadowIsFreeOnBothSides) {
  // Wall separation 118.2, bar 96: each side of the bar, 11 pixels of wall are seen by
  // one eye only; the bar is narrower than its shadow.
  const DepthMap m = relieftest::Bar(400, 1, 200, 8, 20000, 65535);
  const auto relief = Relief::WithDots(kPlanes, m.width, {1, 2, relieftest::RandomPalette(1)});
  ASSERT_TRUE(relief);
  ReliefScratch scratch(*relief);
  const RowResult r = FastRow(*relief, scratch, m, 0);
  const double wall = relief->Separation(20000), bar = relief->Separation(65535);
  const double shadow = (wall - bar) / 2;
  // The right eye's images of wall points just left of the bar are hidden; so are the left
  // eye's of those just right of it. Their screen pixels are not links of the wall.
  int freeNearBar = 0;
  for (int x = 0; x < m.width; ++x) {
    const float p = r.partners[static_cast<std::size_t>(x)];
    if (std::isnan(p)) {
      ++freeNearBar;
      continue;
    }
    const double c = (x + p) / 2.0;
    // No linked point lies in the shadow: within `shadow` of the bar's sides on the wall.
    const bool inLeftShadow = c > 199 - shadow + 0.5 && c < 199;
    const bool inRightShadow = c > 207 && c < 207 + shadow - 0.5;
    EXPECT_FALSE(inLeftShadow || inRightShadow) << "x " << x << " point " << c;
  }
  EXPECT_GE(r.stats.hiddenRemoved, static_cast<std::uint64_t>(2 * shadow) - 2);
  EXPECT_EQ(r.stats.freePixels, static_cast<std::uint64_t>(freeNearBar));
}

// ---- Colours ----

// A linked pixel shows what its partner's place shows: the picture interpolated at the
// partner position, within the error of resampling the pattern; only where the partner
// lies on a seam of the pattern (one a period, where the chain began) may they differ.
TEST(ReliefColours, LinkedPairsMatchWithinResampling) {
  // A smooth pattern, so that resampling errors are small against its contrast.
  std::vector<std::uint8_t> smooth(128 * 128 * 3);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x)
      for (int c = 0; c < 3; ++c)
        smooth[static_cast<std::size_t>((y * 128 + x) * 3 + c)] = static_cast<std::uint8_t>(
            127.5 + 127 * std::sin(2 * M_PI * (x * (c + 1) + y * (3 - c)) / 128.0));
  const DepthMap m = relieftest::Sphere(500, 8, 250, 4, 140, 0, 65535);
  const auto relief = Relief::WithTexture(kPlanes, m.width, {smooth, 128, 128});
  ASSERT_TRUE(relief);
  ReliefScratch scratch(*relief);
  double sum = 0;
  int count = 0, large = 0;
  for (int y = 0; y < m.height; ++y) {
    const RowResult r = FastRow(*relief, scratch, m, y);
    for (int x = 0; x < m.width; ++x) {
      const float p = r.partners[static_cast<std::size_t>(x)];
      if (std::isnan(p)) continue;
      const int a = static_cast<int>(std::floor(p));
      const float f = p - static_cast<float>(a);
      bool off = false;
      for (int c = 0; c < 3; ++c) {
        const double there =
            r.rgb[static_cast<std::size_t>(a * 3 + c)] * (1 - f) +
            r.rgb[static_cast<std::size_t>(std::min(a + 1, m.width - 1) * 3 + c)] * f;
        const double e = std::fabs(there - r.rgb[static_cast<std::size_t>(x * 3 + c)]);
        sum += e;
        off = off || e > 12;
        ++count;
      }
      large += off;
    }
  }
  ASSERT_GT(count, 0);
  EXPECT_LT(sum / count, 1.0);
  EXPECT_LE(large, m.height * (m.width / 96 + 1));
}

// Free background pixels are fresh dots: no more alike to the pixel a far separation away
// than chance says, where a repeated tile would make them equal.
TEST(ReliefColours, FreeDotsAreFresh) {
  // Many thin bars: much of the wall is seen by one eye only.
  DepthMap m(900, 40, 0);
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x)
      if (x % 37 < 5) m.At(x, y) = 65535;
  const auto relief = Relief::WithDots(kPlanes, m.width, {9, 16, relieftest::RandomPalette(4)});
  ASSERT_TRUE(relief);
  ReliefScratch scratch(*relief);
  int free = 0, same = 0;
  for (int y = 0; y < m.height; ++y) {
    const RowResult r = FastRow(*relief, scratch, m, y);
    for (int x = 128; x < m.width; ++x) {
      if (!std::isnan(r.partners[static_cast<std::size_t>(x)])) continue;
      ++free;
      same += std::equal(&r.rgb[static_cast<std::size_t>(x * 3)],
                         &r.rgb[static_cast<std::size_t>(x * 3 + 3)],
                         &r.rgb[static_cast<std::size_t>((x - 128) * 3)]);
    }
  }
  ASSERT_GT(free, m.height * 50);
  // 16 colours: 1 in 16 by chance.
  EXPECT_LT(same, free / 16 + free / 40) << "of " << free;
}

// The dot field has no period: a dot equals the one a far separation (or any shift) away
// only by chance, in every row, and each seed gives its own field.
TEST(ReliefColours, DotFieldRepeatsNothing) {
  const std::vector<core::Rgb> palette = relieftest::RandomPalette(8);
  const auto a = Relief::WithDots(kPlanes, 4000, {1, 256, palette});
  const auto b = Relief::WithDots(kPlanes, 4000, {2, 256, palette});
  ASSERT_TRUE(a && b);
  for (const std::uint32_t shift : {1u, 96u, 128u, 256u, 1024u}) {
    int same = 0, seeds = 0;
    for (std::uint32_t y = 0; y < 20; ++y)
      for (std::uint32_t x = 0; x < 2000; ++x) {
        same += a->Dot(x, y) == a->Dot(x + shift, y);
        seeds += a->Dot(x, y) == b->Dot(x, y);
      }
    EXPECT_LT(same, 40000 / 256 * 2) << shift;
    EXPECT_LT(seeds, 40000 / 256 * 2);
  }
  // Rows are not copies of each other, shifted or not.
  int rowsAlike = 0;
  for (std::uint32_t shift = 0; shift < 300; ++shift)
    for (std::uint32_t x = 0; x < 200; ++x) rowsAlike += a->Dot(x, 0) == a->Dot(x + shift, 1);
  EXPECT_LT(rowsAlike, 60000 / 256 * 2);
}

TEST(ReliefColours, DotsUseThePaletteEvenly) {
  const std::vector<core::Rgb> palette = relieftest::RandomPalette(3);
  for (const int colours : {2, 16, 256}) {
    const auto relief = Relief::WithDots(kPlanes, 10, {4, colours, palette});
    ASSERT_TRUE(relief);
    std::map<std::uint32_t, int> seen;
    const int n = 256 * 1000;
    for (int i = 0; i < n; ++i) {
      const core::Rgb c =
          relief->Dot(static_cast<std::uint32_t>(i % 800), static_cast<std::uint32_t>(i / 800));
      ++seen[(c.R << 16) | (c.G << 8) | c.B];
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(colours));
    // Within five standard deviations of an even share.
    const double share = static_cast<double>(n) / colours, spread = 5 * std::sqrt(share);
    for (const auto& [colour, count] : seen) EXPECT_NEAR(count, share, spread) << colours;
    // Only the first `colours` entries of the palette appear.
    std::set<std::uint32_t> allowed;
    for (int i = 0; i < colours; ++i)
      allowed.insert((palette[static_cast<std::size_t>(i)].R << 16) |
                     (palette[static_cast<std::size_t>(i)].G << 8) |
                     palette[static_cast<std::size_t>(i)].B);
    for (const auto& [colour, count] : seen) EXPECT_TRUE(allowed.count(colour)) << colours;
  }
}

// ---- Separations ----

// A smooth 16-bit ramp (between plateaus at both planes, so that links reach its ends)
// uses every 1/64 pixel between the planes.
TEST(ReliefSeparations, SixteenBitRampUsesEverySixtyFourthOfAPixel) {
  DepthMap ramp(3000, 1);
  for (int x = 0; x < 3000; ++x) ramp.At(x, 0) = relieftest::Level(65535.0 * (x - 200) / 2600);
  const auto relief =
      Relief::WithTexture(kPlanes, ramp.width, {relieftest::NoisePattern(64, 64, 1), 64, 64});
  ASSERT_TRUE(relief);
  EXPECT_EQ(relieftest::Build(*relief, ramp).distinctSeparations, 32u * 64 + 1);

  DepthMap coarse = ramp;
  for (auto& d : coarse.depth) d = static_cast<std::uint16_t>((d >> 8) * 257);
  ReliefScratch scratch(*relief);
  core::SeparationTally tally(kPlanes);
  std::vector<std::uint8_t> rgb(3000 * 3);
  ReliefRowStats stats;
  ASSERT_TRUE(relief->BuildRow(0, coarse.Row(0), rgb, scratch, stats, &tally));
  // Between pixel centres depth is linear, so even 8-bit steps give in-between separations.
  EXPECT_GT(tally.Distinct(), 256u);
}

TEST(ReliefSeparations, TalliesMerge) {
  core::SeparationTally a(kPlanes), b(kPlanes);
  a.Add(96);
  a.Add(100);
  b.Add(100);
  b.Add(128);
  b.Add(127.995f);  // the same 1/64 as 128
  a.Merge(b);
  EXPECT_EQ(a.Distinct(), 3u);
  a.Add(20);  // out of range: counted at the near end
  a.Add(500);
  EXPECT_EQ(a.Distinct(), 3u);
}

// ---- Planes, widths and refusals ----

struct EdgeCase {
  std::string name;
  ReliefPlanes planes;
  int width;
  std::uint16_t depth;  // flat
  bool linksExpected;
};

// Flat rows at the edges of the planes' range: every link spans exactly the separation of
// the depth and joins equal colours; a picture narrower than the nearest separation has no
// link at all.
TEST(ReliefPlanes, EdgesOfTheRange) {
  const std::vector<EdgeCase> cases = {
      {"near close to far", {127.99, 128}, 700, 30000, true},
      {"tiny separations", {1.5, 3.5}, 60, 65535, true},
      {"below a pixel: nothing to link", {0.5, 0.9}, 60, 0, false},
      {"far 65535, narrow picture", {60000, 65535}, 300, 40000, false},
      {"far 65535, near small", {10, 65535}, 400, 65535, true},
      {"narrower than far", {96, 128}, 100, 0, false},
      {"narrower than far, near fits", {40, 128}, 100, 65535, true},
      {"one pixel", {96, 128}, 1, 0, false},
      {"two pixels", {1, 1.5}, 2, 65535, true},
  };
  const std::vector<core::Rgb> palette = relieftest::RandomPalette(6);
  const std::vector<std::uint8_t> pattern = relieftest::NoisePattern(32, 32, 4);
  for (const EdgeCase& e : cases) {
    SCOPED_TRACE(e.name);
    DepthMap m(e.width, 2, e.depth);
    const auto dots = Relief::WithDots(e.planes, e.width, {3, 256, palette});
    const auto texture = Relief::WithTexture(e.planes, e.width, {pattern, 32, 32});
    ASSERT_TRUE(dots && texture);
    const double s = dots->Separation(e.depth);
    for (const Relief* relief : {&*dots, &*texture}) {
      ReliefScratch scratch(*relief);
      const RowResult r = FastRow(*relief, scratch, m, 1);
      EXPECT_EQ(r.stats.links + r.stats.freePixels, static_cast<std::uint64_t>(e.width));
      EXPECT_EQ(r.stats.links > 0, e.linksExpected) << r.stats.links;
      for (int x = 0; x < e.width; ++x) {
        const float p = r.partners[static_cast<std::size_t>(x)];
        if (std::isnan(p)) continue;
        EXPECT_NEAR(std::fabs(x - p), s, 1e-3 * std::max(1.0, s / 1000));
        const int a = static_cast<int>(std::floor(p));
        const float f = p - static_cast<float>(a);
        for (int c = 0; c < 3; ++c) {
          const double there = r.rgb[static_cast<std::size_t>(a * 3 + c)] * (1 - f) +
                               (f > 0 ? r.rgb[static_cast<std::size_t>((a + 1) * 3 + c)] * f : 0);
          // Dots are linear between dots; a texture only nearly so.
          EXPECT_NEAR(there, r.rgb[static_cast<std::size_t>(x * 3 + c)],
                      relief == &*dots ? 1.0 : 40.0);
        }
      }
    }
  }
}

TEST(ReliefPlanes, RefusesWhatCannotBeBuilt) {
  const std::vector<std::uint8_t> pattern(12 * 3);
  const std::vector<core::Rgb> palette(2);
  struct Refusal {
    std::string name;
    ReliefPlanes planes;
    int width;
    int colours;
    int patternWidth, patternHeight;
  };
  const std::vector<Refusal> refusals = {
      {"near zero", {0, 128}, 100, 2, 4, 3},       {"near at far", {128, 128}, 100, 2, 4, 3},
      {"near past far", {130, 128}, 100, 2, 4, 3}, {"far past 65535", {96, 65536}, 100, 2, 4, 3},
      {"width zero", {96, 128}, 0, 2, 4, 3},       {"width past 65535", {96, 128}, 65536, 2, 4, 3},
      {"colours 3", {96, 128}, 100, 3, 4, 3},      {"pattern short", {96, 128}, 100, 2, 4, 4},
      {"pattern empty", {96, 128}, 100, 2, 0, 3},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    const bool dotsOk = r.name.rfind("pattern", 0) == 0;
    const bool textureOk = r.name.rfind("colours", 0) == 0;
    EXPECT_EQ(Relief::WithDots(r.planes, r.width, {1, r.colours, palette}).has_value(), dotsOk);
    EXPECT_EQ(Relief::WithTexture(r.planes, r.width, {pattern, r.patternWidth, r.patternHeight})
                  .has_value(),
              textureOk);
  }
}

TEST(ReliefPlanes, RowRefusesShortSpansAndAnotherReliefsScratch) {
  const std::vector<core::Rgb> palette(16);
  const auto relief = Relief::WithDots(kPlanes, 200, {1, 16, palette});
  const auto wider = Relief::WithDots(kPlanes, 201, {1, 16, palette});
  ASSERT_TRUE(relief && wider);
  ReliefScratch scratch(*relief), other(*wider);
  std::vector<std::uint16_t> depth(200);
  std::vector<std::uint8_t> rgb(600, 7);
  std::vector<float> partners(200);
  ReliefRowStats stats;
  EXPECT_FALSE(relief->BuildRow(0, std::span(depth).first(199), rgb, scratch, stats));
  EXPECT_FALSE(relief->BuildRow(0, depth, std::span(rgb).first(599), scratch, stats));
  EXPECT_FALSE(
      relief->BuildRow(0, depth, rgb, scratch, stats, nullptr, std::span(partners).first(10)));
  EXPECT_FALSE(relief->BuildRow(0, depth, rgb, other, stats));
  EXPECT_EQ(std::count(rgb.begin(), rgb.end(), 7), 600);
  EXPECT_EQ(stats.links + stats.freePixels, 0u);
  EXPECT_TRUE(relief->BuildRow(0, depth, rgb, scratch, stats, nullptr, partners));
  EXPECT_EQ(stats.links + stats.freePixels, 200u);
}

// A pattern wider than the far separation is shrunk to it: its period on the picture is
// still the far separation, on a flat far plane exactly.
TEST(ReliefPlanes, PatternOfAnyWidthRepeatsAtTheFarSeparation) {
  for (const int pw : {40, 128, 300, 1000}) {
    SCOPED_TRACE(pw);
    const std::vector<std::uint8_t> pattern = relieftest::NoisePattern(pw, pw / 2 + 1, 5);
    const auto relief = Relief::WithTexture(kPlanes, 600, {pattern, pw, pw / 2 + 1});
    ASSERT_TRUE(relief);
    const DepthMap flat(600, 1, 0);
    const relieftest::Built b = relieftest::Build(*relief, flat);
    int same = 0;
    for (int x = 0; x + 128 < 600; ++x)
      same += std::equal(&b.picture.rgb[static_cast<std::size_t>(x * 3)],
                         &b.picture.rgb[static_cast<std::size_t>(x * 3 + 3)],
                         &b.picture.rgb[static_cast<std::size_t>((x + 128) * 3)]);
    EXPECT_EQ(same, 600 - 128);
    // And the pattern is not flattened to a single colour by the shrinking.
    std::set<int> reds;
    for (int x = 0; x < 128; ++x) reds.insert(b.picture.rgb[static_cast<std::size_t>(x * 3)]);
    EXPECT_GT(reds.size(), 8u);
  }
}

// ---- What a decoder reads back ----

struct Measured {
  double skew = 0;       // recovered centre of the near part less the true one
  double rms = 0;        // separation error away from edges
  double echoRate = 0;   // estimates with a second period as good, away from edges
  double ghostRate = 0;  // estimates of the near separation away from the near part
  std::size_t counted = 0;
};

struct Scene {
  DepthMap map;
  std::uint16_t front;  // the near part's depth, for skew and ghosts
  double trueCentre;    // its centre column
};

Measured Measure(const Scene& scene, const Picture& picture, const relieftest::DecodeOptions& o,
                 const Relief& relief) {
  const ReliefPlanes planes = relief.Planes();
  const std::vector<relieftest::Estimate> estimates = relieftest::Decode(picture, o);
  const relieftest::EdgeDistance edges(scene.map, 2048, o.halfHeight);
  const double margin = (planes.farSeparation - planes.nearSeparation) / 2 + o.halfWidth + 3;
  const double sFront = relief.Separation(scene.front);
  const double mid = (sFront + relief.Separation(scene.map.At(0, 0))) / 2;
  Measured m;
  double sq = 0, centre = 0, weight = 0;
  std::size_t echoes = 0, ghosts = 0;
  // The near part's centroid in cyclopean columns: each estimate weighs the columns it
  // stands for (half the gap to each neighbour in its row), as pixels crowd where the
  // surface leans one way and thin out where it leans the other. Pixels one eye sees alone
  // match nothing; left out, they cannot pull the centre.
  for (std::size_t i = 0; i < estimates.size(); ++i) {
    const auto& e = estimates[i];
    if (e.separation >= mid || e.match >= 0.1) continue;
    const auto& before = estimates[i > 0 && estimates[i - 1].y == e.y ? i - 1 : i];
    const auto& after =
        estimates[i + 1 < estimates.size() && estimates[i + 1].y == e.y ? i + 1 : i];
    const double span = std::clamp((after.cyclopean - before.cyclopean) / 2, 0.0, 2.0);
    centre += e.cyclopean * span;
    weight += span;
  }
  for (const auto& e : estimates) {
    // Judged at the point the pixel truly shows, so that a wrong estimate near an edge
    // does not place itself away from it.
    const double point = relieftest::TrueCyclopean(scene.map, planes, e.y, e.x);
    if (edges.At(point, e.y) <= margin) continue;
    const double truth = relieftest::TrueSeparation(scene.map, planes, e.y, point);
    sq += (e.separation - truth) * (e.separation - truth);
    echoes += e.echo;
    ghosts += std::fabs(e.separation - sFront) < 1.5 && std::fabs(truth - sFront) > 3;
    ++m.counted;
  }
  m.rms = std::sqrt(sq / std::max<std::size_t>(1, m.counted));
  m.echoRate = static_cast<double>(echoes) / std::max<std::size_t>(1, m.counted);
  m.ghostRate = static_cast<double>(ghosts) / std::max<std::size_t>(1, m.counted);
  m.skew = weight > 0 ? centre / weight - scene.trueCentre : 1e9;
  return m;
}

std::optional<Relief> Maker(bool dots, int width) {
  static const std::vector<std::uint8_t> pattern = relieftest::NoisePattern(128, 128, 21);
  static const std::vector<core::Rgb> palette = relieftest::RandomPalette(17);
  return dots ? Relief::WithDots(kPlanes, width, {12345, 16, palette})
              : Relief::WithTexture(kPlanes, width, {pattern, 128, 128});
}

void Report(const std::string& name, const Measured& m, bool skew) {
  std::printf("%-26s skew %s  rms %.4f px  echoes %.3f%%  ghosts %.3f%%  (%zu read)\n",
              name.c_str(),
              skew ? (std::to_string(m.skew).substr(0, 6) + " px").c_str() : "   -     ", m.rms,
              100 * m.echoRate, 100 * m.ghostRate, m.counted);
}

class ReliefFigures : public testing::TestWithParam<bool> {};

// On 800x400 scenes: the disc where the depth map has it and its separation to a tenth
// of a pixel, the sphere to 0.15, and no echoes nor ghosts of the near parts.
TEST_P(ReliefFigures, ScenesReadBack) {
  const bool dots = GetParam();
  struct Case {
    std::string name;
    Scene scene;
    double maxRms;
    bool checkSkew;
    int halfWidth;
  };
  const std::vector<Case> cases = {
      {"disc", {relieftest::Disc(800, 400, 400, 200, 120, 10000, 50000), 50000, 400}, 0.1, true, 5},
      {"disc off centre",
       {relieftest::Disc(800, 400, 270, 200, 90, 0, 65535), 65535, 270},
       0.1,
       true,
       5},
      {"sphere",
       {relieftest::Sphere(800, 400, 400, 200, 150, 8000, 65535), 65535, 400},
       0.15,
       false,
       5},
      {"bar before a wall",
       {relieftest::Bar(800, 400, 395, 10, 20000, 65535), 65535, 399.5},
       0.1,
       true,
       3},
      {"text", {relieftest::Text(800, 400, "ORBEL", 14, 4000, 60000), 60000, 0}, 0.1, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto relief = Maker(dots, 800);
    ASSERT_TRUE(relief);
    const relieftest::Built b = relieftest::Build(*relief, c.scene.map);
    relieftest::DecodeOptions o;
    o.halfWidth = c.halfWidth;
    const Measured m = Measure(c.scene, b.picture, o, *relief);
    Report(c.name + (dots ? " (dots)" : " (texture)"), m, c.checkSkew);
    ASSERT_GT(m.counted, 10000u);
    EXPECT_LE(m.rms, c.maxRms);
    if (c.checkSkew) {
      EXPECT_LE(std::fabs(m.skew), 0.5);
    }
    EXPECT_LE(m.echoRate, 0.005);
    EXPECT_LE(m.ghostRate, 0.001);
  }
}

// A 16-bit ramp reads back as a smooth slope: every diagonal its own level, no step; and
// it was made with every 1/64 pixel between the planes.
TEST_P(ReliefFigures, RampReadsBackWithoutSteps) {
  const bool dots = GetParam();
  constexpr double kLean = 1.37, kFlat = 70;
  const DepthMap ramp = relieftest::RampDiagonal(800, 400, kLean, kFlat);
  const double span = 799 + kLean * 399 - 2 * kFlat;
  const auto relief = Maker(dots, 800);
  ASSERT_TRUE(relief);
  const relieftest::Built b = relieftest::Build(*relief, ramp);
  EXPECT_EQ(b.distinctSeparations, 2049u);
  relieftest::DecodeOptions o;
  o.minSeparation = 80;
  o.maxSeparation = 144;
  o.rowStep = 2;
  // Diagonals one unit of u = x + lean * y wide, the separation averaged along each.
  std::map<long, std::pair<double, int>> diagonals;
  for (const auto& e : relieftest::Decode(b.picture, o)) {
    auto& [sum, n] = diagonals[static_cast<long>(std::floor(e.cyclopean + kLean * e.y))];
    sum += e.separation;
    ++n;
  }
  std::set<long> levels;
  double maxStep = 0, sq = 0;
  int steps = 0;
  std::optional<std::pair<long, double>> previous;
  for (const auto& [k, sn] : diagonals) {
    // The ramp proper, with the decoder's window clear of the plateaus.
    if (sn.second < 8 || k < kFlat + 8 || k + 1 > kFlat + span - 8) continue;
    const double mean = sn.first / sn.second;
    levels.insert(std::lround(mean * 64));
    const double truth = 128 - 32 * (k + 0.5 - kFlat) / span;
    sq += (mean - truth) * (mean - truth);
    if (previous && previous->first == k - 1) {
      maxStep = std::max(maxStep, std::fabs(mean - previous->second));
      ++steps;
    }
    previous = {k, mean};
  }
  const double rms = std::sqrt(sq / std::max<std::size_t>(1, levels.size()));
  std::printf(
      "ramp (%s): %llu separations made, %zu levels read, largest step %.4f px, rms %.4f px\n",
      dots ? "dots" : "texture", static_cast<unsigned long long>(b.distinctSeparations),
      levels.size(), maxStep, rms);
  EXPECT_GE(levels.size(), 1000u);
  EXPECT_GT(steps, 900);
  EXPECT_LE(maxStep, 0.1);
  EXPECT_LE(rms, 0.05);
}

INSTANTIATE_TEST_SUITE_P(DotsAndTexture, ReliefFigures, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Dots" : "Texture";
                         });

// ---- The row loops in vectors ----

// Each set of vectors the processor has, and the plain loop, against the rule for one pixel.
std::vector<core::relief_simd::Vectors> VectorSets() {
  using core::relief_simd::Vectors;
  std::vector<Vectors> sets = {Vectors::kPortable};
  for (const Vectors v : {Vectors::kAvx3, Vectors::kAvx2})
    if (codecs::pcx::VectorsAvailable(v)) sets.push_back(v);
  return sets;
}

// Runs shorter than a vector, of whole vectors and with a ragged end give the rule's bytes
// and leave the rest of the row alone; the rule blends a texel and the next by the
// coordinate's fraction.
TEST(ReliefVectors, SampleRunMatchesTheRuleForOnePixel) {
  namespace rs = core::relief_simd;
  const std::int32_t ends[] = {rs::PackTexel(0, 0, 0), rs::PackTexel(255, 100, 8),
                               rs::PackTexel(0, 0, 0)};
  std::uint8_t quarter[3];
  rs::SampleOne(0.25f, 1.0f, 1, ends, quarter);
  EXPECT_EQ(std::vector<int>(quarter, quarter + 3), (std::vector<int>{64, 25, 2}));

  constexpr int kCells = 40, kWidth = 300;
  constexpr float kScale = 0.8f;
  std::uint32_t seed = 5;
  const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  std::vector<std::int32_t> texels(kCells + 1);
  for (auto& t : texels)
    t = rs::PackTexel(static_cast<float>(next() % 256), static_cast<float>(next() % 256),
                      static_cast<float>(next() % 256));
  std::vector<float> q(kWidth);
  for (int x = 0; x < kWidth; ++x)
    q[static_cast<std::size_t>(x)] =
        x % 7 == 0 ? static_cast<float>(x % kCells) / kScale  // on a texel
                   : static_cast<float>(next() % 100000) / 100000.0f * kCells / kScale;
  q[5] = (kCells - 1e-3f) / kScale;  // the last cell's far end
  // From 200 on smooth, as along a row: a vector's cells side by side, up to the last.
  for (int x = 200; x < kWidth; ++x)
    q[static_cast<std::size_t>(x)] = std::fmod(x * 0.7f, kCells / kScale);
  for (const rs::Vectors v : VectorSets()) {
    for (const auto& [from, to] : std::vector<std::pair<int, int>>{
             {0, 1}, {3, 10}, {0, 16}, {5, 21}, {7, kWidth}, {0, kWidth}, {100, 133}}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(v)) + ": " + std::to_string(from) + ".." +
                   std::to_string(to));
      std::vector<std::uint8_t> got(kWidth * 3, 0xAB), want(kWidth * 3, 0xAB);
      rs::SampleRunWith(v, q.data(), from, to, kScale, kCells - 1, texels.data(), got.data());
      for (int x = from; x < to; ++x)
        rs::SampleOne(q[static_cast<std::size_t>(x)], kScale, kCells - 1, texels.data(),
                      want.data() + 3 * x);
      EXPECT_EQ(got, want);
    }
  }
}

// Carried coordinates and bands, with partners at whole pixels and between, pixels without
// one, neighbours that jump and bands that change, come out of the vectors as out of the
// rule (to a rounding), in both directions; and a partner at a whole pixel passes its
// coordinate on as it is.
TEST(ReliefVectors, JoinRunMatchesTheRuleForOnePixel) {
  namespace rs = core::relief_simd;
  struct Case {
    std::string name;
    float wrap;
    bool bands, whole, smooth = false;
  };
  const std::vector<Case> cases = {{"plain", 0, false, false},
                                   {"wrapping", 37.5f, false, false},
                                   {"wrapping, with bands", 37.5f, true, false},
                                   {"all linked", 0, false, true},
                                   {"all linked, wrapping", 37.5f, false, true},
                                   {"smooth, wrapping, with bands", 37.5f, true, false, true},
                                   {"smooth, all linked, wrapping", 37.5f, false, true, true}};
  constexpr int kWidth = 400, kDone = 120;
  for (const Case& c : cases) {
    for (const bool ascending : {true, false}) {
      std::uint32_t seed = 11;
      const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
      // Ascending the run is kDone.. and its partners lie left of each pixel; descending it is
      // ..kWidth - kDone and they lie right of it.
      const int from = ascending ? kDone : 0, to = ascending ? kWidth : kWidth - kDone;
      std::vector<float> partner(kWidth, -std::numeric_limits<float>::infinity()), q(kWidth);
      std::vector<std::int32_t> band(kWidth);
      for (int x = 0; x < kWidth; ++x) {
        const auto i = static_cast<std::size_t>(x);
        const float base = x * 0.9f + (x % 23 == 0 ? 10.0f : 0.0f);  // jumps every 23
        q[i] = c.wrap > 0 ? std::fmod(base, c.wrap) : base;
        band[i] = x / 50 + (next() % 9 == 0);
        if (x < from || x >= to) continue;
        q[i] = std::numeric_limits<float>::quiet_NaN();  // to be carried
        if (!c.whole && next() % 8 == 0) continue;
        const float fraction = next() % 3 == 0 ? 0.0f : static_cast<float>(next() % 1000) / 1000;
        // Smooth: a vector's partners lie side by side, as along a smooth row.
        const float s = c.smooth ? 30.0f + std::round(8 * std::sin(x / 40.0f)) + fraction / 4
                                 : 18.0f + static_cast<float>(next() % 60) + fraction;
        partner[i] = ascending ? static_cast<float>(x) - s : static_cast<float>(x) + s;
      }
      for (const rs::Vectors v : VectorSets()) {
        SCOPED_TRACE(c.name + (ascending ? ", ascending, " : ", descending, ") +
                     std::to_string(static_cast<int>(v)));
        std::vector<float> gotQ = q, wantQ = q;
        std::vector<std::int32_t> gotBand = band, wantBand = band;
        const auto chains = [&](std::vector<float>& cq, std::vector<std::int32_t>& cb) {
          return rs::Chains{partner.data(),
                            cq.data(),
                            c.bands ? cb.data() : nullptr,
                            c.wrap,
                            c.wrap > 0 ? 1 / c.wrap : 0,
                            40.5f,
                            3.0f,
                            c.whole,
                            kWidth};
        };
        rs::JoinRunWith(v, chains(gotQ, gotBand), from, to, ascending);
        const rs::Chains rule = chains(wantQ, wantBand);
        if (ascending)
          for (int x = from; x < to; ++x) rs::JoinOne(rule, x);
        else
          for (int x = to - 1; x >= from; --x) rs::JoinOne(rule, x);
        int whole = 0;
        for (int x = 0; x < kWidth; ++x) {
          const auto i = static_cast<std::size_t>(x);
          ASSERT_FALSE(std::isnan(gotQ[i])) << x;
          // The vectors may fuse a multiply and an add, the rule does not.
          const float apart = std::fabs(gotQ[i] - wantQ[i]);
          EXPECT_LE(c.wrap > 0 ? std::min(apart, c.wrap - apart) : apart, 1e-4f) << x;
          EXPECT_EQ(gotBand[i], wantBand[i]) << x;
          const float p = partner[i];
          if (p >= 0 && p == std::floor(p)) {
            ++whole;
            EXPECT_EQ(wantQ[i], wantQ[static_cast<std::size_t>(p)]) << x;
          }
        }
        EXPECT_GT(whole, 20);
      }
    }
  }
}

}  // namespace
