#include "core/relief.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/relief_simd.h"

namespace core {

namespace {

constexpr float kNone = -std::numeric_limits<float>::infinity();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kMaxSeparation = 65535;
constexpr int kMaxWidth = 65535;
constexpr std::int64_t kNoBand = std::numeric_limits<std::int64_t>::min();
// Neighbouring pixels whose carried coordinates differ by more than this show unrelated
// parts of the pattern: a position between them takes the nearer one's coordinate rather
// than a blend that belongs to neither.
constexpr float kJump = 3.0f;

bool PlanesOk(ReliefPlanes p) {
  return p.nearSeparation > 0 && p.nearSeparation < p.farSeparation &&
         p.farSeparation <= kMaxSeparation;
}

std::uint32_t Mix(std::uint32_t h) {
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

std::uint32_t RowKey(std::uint32_t seed, std::uint32_t y) {
  return Mix(y * 0x9E3779B1u + Mix(seed ^ 0x5BD1E995u));
}

// The row's key enters by exclusive or before the product, so that no row is another
// shifted (as a sum would make it).
std::uint32_t DotHash(std::uint32_t rowKey, std::uint32_t x) {
  return Mix((x ^ rowKey) * 0x9E3779B1u);
}

// The mean over a window of n samples around each one, in one direction of a picture that
// wraps round (the pattern tiles): the low pass that keeps a shrunk pattern from aliasing.
void BoxWrap(std::vector<float>& rgb, int width, int height, int n, bool across) {
  const int count = across ? width : height;
  const int lines = across ? height : width;
  const std::size_t step = across ? 3 : static_cast<std::size_t>(width) * 3;
  const std::size_t lineStep = across ? static_cast<std::size_t>(width) * 3 : 3;
  std::vector<float> line(static_cast<std::size_t>(count) * 3);
  const int back = (n - 1) / 2;
  const float norm = 1.0f / static_cast<float>(n);
  for (int l = 0; l < lines; ++l) {
    float* base = rgb.data() + lineStep * static_cast<std::size_t>(l);
    for (int i = 0; i < count; ++i)
      for (int c = 0; c < 3; ++c) line[static_cast<std::size_t>(i) * 3 + c] = base[step * i + c];
    for (int c = 0; c < 3; ++c) {
      double sum = 0;
      for (int k = -back; k < n - back; ++k)
        sum += line[static_cast<std::size_t>(((k % count) + count) % count) * 3 + c];
      for (int i = 0; i < count; ++i) {
        base[step * i + c] = static_cast<float>(sum) * norm;
        const int out = ((i - back) % count + count) % count;
        const int in = (i + n - back) % count;
        sum += line[static_cast<std::size_t>(in) * 3 + c] -
               line[static_cast<std::size_t>(out) * 3 + c];
      }
    }
  }
}

}  // namespace

ReliefRowStats& ReliefRowStats::operator+=(const ReliefRowStats& other) {
  links += other.links;
  hiddenRemoved += other.hiddenRemoved;
  freePixels += other.freePixels;
  return *this;
}

SeparationTally::SeparationTally(ReliefPlanes planes)
    : near_(planes.nearSeparation),
      bins_(static_cast<std::size_t>(
                std::ceil(std::max(0.0, planes.farSeparation - planes.nearSeparation) * kSteps)) +
            1),
      bits_((bins_ + 63) / 64) {}

void SeparationTally::Add(float separation) {
  const double at = std::round((separation - near_) * kSteps);
  const std::size_t bin = at <= 0 ? 0 : std::min(bins_ - 1, static_cast<std::size_t>(at));
  bits_[bin / 64] |= std::uint64_t{1} << (bin % 64);
}

void SeparationTally::Merge(const SeparationTally& other) {
  for (std::size_t i = 0; i < bits_.size() && i < other.bits_.size(); ++i)
    bits_[i] |= other.bits_[i];
}

std::uint64_t SeparationTally::Distinct() const {
  std::uint64_t n = 0;
  for (const std::uint64_t word : bits_) n += static_cast<std::uint64_t>(std::popcount(word));
  return n;
}

ReliefScratch::ReliefScratch(const Relief& relief) {
  const auto w = static_cast<std::size_t>(relief.width_);
  half_.resize(w);
  ratio_.resize(2 * w);
  sufMin_.resize(w + 1);
  preMax_.resize(w + 1);
  // Walked segments write a pixel past the row's end and half a far separation before its
  // start.
  margin_ = static_cast<int>(relief.planes_.farSeparation / 2) + 4;
  partner_.resize(w + static_cast<std::size_t>(margin_));
  walkFirst_.resize(w);
  walkPairs_.resize(2 * w);
  walkLeft_.resize(w + static_cast<std::size_t>(margin_));
  coord_.resize(w);
  band_.resize(w);
  texels_.resize(relief.TexelCount());
}

std::size_t Relief::TexelCount() const {
  return dots_ ? static_cast<std::size_t>(width_) + 1
               : (static_cast<std::size_t>(patternWidth_) + 1) * ReliefScratch::kSlots;
}

std::optional<Relief> Relief::WithTexture(ReliefPlanes planes, int width, ReliefTexture texture) {
  if (!PlanesOk(planes) || width < 1 || width > kMaxWidth || texture.width < 1 ||
      texture.height < 1)
    return std::nullopt;
  const std::size_t pixels =
      static_cast<std::size_t>(texture.width) * static_cast<std::size_t>(texture.height);
  if (texture.rgb.size() < pixels * 3) return std::nullopt;
  Relief r(planes, width);
  r.patternWidth_ = texture.width;
  r.patternHeight_ = texture.height;
  r.pattern_.assign(texture.rgb.begin(),
                    texture.rgb.begin() + static_cast<std::ptrdiff_t>(pixels * 3));
  // Pattern pixels a picture pixel: more than one and bilinear sampling would skip some.
  const double shrink = texture.width / planes.farSeparation;
  const int n = static_cast<int>(std::lround(shrink));
  if (n > 1) {
    BoxWrap(r.pattern_, texture.width, texture.height, std::min(n, texture.width), true);
    BoxWrap(r.pattern_, texture.width, texture.height, std::min(n, texture.height), false);
  }
  // Each row's red, green and blue apart, in quarter levels, for the texels of BandRow.
  std::vector<float> planar(r.pattern_.size());
  const auto pw = static_cast<std::size_t>(texture.width);
  for (std::size_t j = 0; j < static_cast<std::size_t>(texture.height); ++j)
    for (std::size_t i = 0; i < pw; ++i)
      for (std::size_t c = 0; c < 3; ++c)
        planar[(3 * j + c) * pw + i] = 4 * r.pattern_[(j * pw + i) * 3 + c];
  r.pattern_ = std::move(planar);
  return r;
}

std::optional<Relief> Relief::WithDots(ReliefPlanes planes, int width, ReliefDots dots) {
  if (!PlanesOk(planes) || width < 1 || width > kMaxWidth ||
      (dots.colours != 2 && dots.colours != 16 && dots.colours != 256))
    return std::nullopt;
  Relief r(planes, width);
  r.dots_ = true;
  r.seed_ = dots.seed;
  r.dotBits_ = std::countr_zero(static_cast<unsigned>(dots.colours));
  r.palette_.assign(256, Rgb{});
  std::copy_n(dots.palette.begin(), std::min<std::size_t>(dots.palette.size(), 256),
              r.palette_.begin());
  for (const Rgb& c : r.palette_) r.dotTexels_.push_back(relief_simd::PackTexel(c.R, c.G, c.B));
  return r;
}

double Relief::Separation(std::uint16_t depth) const {
  return planes_.farSeparation - depth / 65535.0 * (planes_.farSeparation - planes_.nearSeparation);
}

Rgb Relief::Dot(std::uint32_t x, std::uint32_t y) const {
  if (!dots_) return {};
  return palette_[DotHash(RowKey(seed_, y), x) >> (32 - dotBits_)];
}

namespace {

// Whole numbers above and below, for values well inside int's range.
inline int CeilInt(float v) {
  const int i = static_cast<int>(v);
  return i + (static_cast<float>(i) < v);
}
inline int FloorInt(float v) {
  const int i = static_cast<int>(v);
  return i - (static_cast<float>(i) > v);
}

// out[i + 1] = the greatest of i - h[i] up to i (out[0] = -inf), and out[i] = the least of
// i + h[i] from i on (out[w] = inf). A running extreme is bound by the latency of each
// step, so four stretches of the row run side by side and are joined after.
template <bool kMax>
void Running(const float* h, int w, float* out) {
  const auto value = [h](int i) {
    return kMax ? static_cast<float>(i) - h[i] : static_cast<float>(i) + h[i];
  };
  const auto pick = [](float a, float b) { return kMax ? (a > b ? a : b) : (a < b ? a : b); };
  const float none = kMax ? kNone : kInf;
  // Index k of the row in the order the extreme runs: left to right, or right to left.
  const auto at = [w](int k) { return kMax ? k : w - 1 - k; };
  const auto slot = [w](int k) { return kMax ? k + 1 : w - 1 - k; };
  out[kMax ? 0 : w] = none;
  const int q = (w + 3) / 4;
  const int n3 = w - 3 * q;  // the last stretch may be shorter, or empty
  float r0 = none, r1 = none, r2 = none, r3 = none;
  for (int j = 0; j < q; ++j) {
    r0 = pick(value(at(j)), r0);
    out[slot(j)] = r0;
    if (q + j < w) {
      r1 = pick(value(at(q + j)), r1);
      out[slot(q + j)] = r1;
    }
    if (2 * q + j < w) {
      r2 = pick(value(at(2 * q + j)), r2);
      out[slot(2 * q + j)] = r2;
    }
    if (j < n3) {
      r3 = pick(value(at(3 * q + j)), r3);
      out[slot(3 * q + j)] = r3;
    }
  }
  for (int part = 1; part < 4; ++part) {
    const int begin = part * q, end = std::min(w, begin + q);
    if (begin >= end) break;
    const float carry = out[slot(begin - 1)];
    for (int k = begin; k < end; ++k) out[slot(k)] = pick(out[slot(k)], carry);
  }
}

// The segments whose points can show on each side of the centre: right of it those from
// half a far separation (and two pixels) left of the centre on, left of it those up to as
// far right of it.
struct SideSegments {
  int rightFrom, leftTo;
};
SideSegments SidesOf(int w, double farSeparation) {
  const int m = w / 2;
  const int reach = static_cast<int>(farSeparation / 2) + 2;
  return {std::max(0, m - reach), std::min(w - 1, m + reach)};
}

// On segment i of half separations h, how far the left eye's position moves as the right
// eye's moves a pixel, and the other way round.
inline float LeftPerRight(const float* h, int i) {
  const float dh = h[i + 1] - h[i];
  return (1.0f - dh) / (1.0f + dh);
}
inline float RightPerLeft(const float* h, int i) {
  const float dh = h[i + 1] - h[i];
  return (1.0f + dh) / (1.0f - dh);
}

}  // namespace

// For each pixel the screen position its colour comes from. Depth is linear between pixel
// centres, so a surface point c has half separation h(c), and the eyes see it at
// L(c) = c - h(c) and R(c) = c + h(c). The right eye sees c only if every point to its
// right has a greater R (the least R from i on is sufMin[i]); the left eye only if every
// point to its left has a smaller L (the greatest up to i is preMax[i + 1]). Both are
// piecewise linear, so the tests need the points at pixel centres only.
bool Relief::FindPartners(const std::uint16_t* depth, ReliefScratch& s,
                          ReliefRowStats& stats) const {
  const int w = width_;
  const float farHalf = static_cast<float>(planes_.farSeparation / 2);
  const float perLevel =
      static_cast<float>((planes_.farSeparation - planes_.nearSeparation) / (2.0 * 65535.0));
  float* h = s.half_.data();
  for (int i = 0; i < w; ++i) h[i] = farHalf - static_cast<float>(depth[i]) * perLevel;
  // Where depth never changes by a pixel's worth between neighbours, both eyes' positions
  // rise all along the row and every point is seen by both: the shadows need not be found.
  int steep = 0;
  for (int i = 0; i + 1 < w; ++i) {
    const float dh = h[i + 1] - h[i];
    steep |= (dh <= -1.0f) | (dh >= 1.0f);
  }
  // Rows without shadows work out their ratios as they walk.
  if (steep == 0 && w >= 2) return false;
  // How far one eye's position moves as the other's moves a pixel, on each segment: the
  // left eye's per the right eye's for the segments right of the centre, the other way
  // round for those left of it. Divisions all in one loop, where they overlap.
  const auto [rightFrom, leftTo] = SidesOf(w, planes_.farSeparation);
  float* ratio = s.ratio_.data();
  float* ratioBack = ratio + w;
  for (int i = rightFrom; i + 1 < w; ++i) ratio[i] = LeftPerRight(h, i);
  for (int i = 0; i < leftTo; ++i) ratioBack[i] = RightPerLeft(h, i);
  std::fill(s.partner_.begin(), s.partner_.end(), kNone);
  Running<false>(h, w, s.sufMin_.data());
  Running<true>(h, w, s.preMax_.data());
  Sweep(s, stats);
  return true;
}

void Relief::Sweep(ReliefScratch& s, ReliefRowStats& stats) const {
  const int w = width_;
  const int m = w / 2;
  const float* h = s.half_.data();
  const float* sufMin = s.sufMin_.data();
  const float* preMax = s.preMax_.data();
  float* partner = s.partner_.data();
  const float* ratio = s.ratio_.data();
  const float* ratioBack = ratio + w;
  std::uint64_t hidden = 0;
  const auto [rightFrom, leftTo] = SidesOf(w, planes_.farSeparation);

  // Right of the centre, pixel x takes its colour from the left: it shows the point c with
  // R(c) = x that the right eye sees (the visible R rise, so the segments give each x at
  // most once), and links to L(c) if the left eye sees c too.
  for (int i = rightFrom; i + 1 < w; ++i) {
    const float ri = static_cast<float>(i) + h[i];
    const int last = std::min(w - 1, CeilInt(sufMin[i + 1]) - 1);
    int x = std::max(m, CeilInt(ri));
    if (x > last) continue;
    const float li = static_cast<float>(i) - h[i];
    // L moves by this much for each pixel R moves; L rises if it is positive.
    const float lPerR = ratio[i];
    // Past point i itself, which lies below any later point of a rising segment: so the
    // test does not hang on a rounding at the segment's start.
    const float shadow = preMax[i];
    for (; x <= last; ++x) {
      const float fx = static_cast<float>(x);
      const float lc = li + (fx - ri) * lPerR;
      const bool seen = (lPerR > 0 || fx == ri) && lc > shadow;
      if (seen)
        partner[x] = lc;
      else
        ++hidden;
    }
  }

  // Left of the centre the same from the other eye: x = L(c) for the point the left eye
  // sees, linked to R(c) if the right eye sees it.
  for (int i = 0; i < leftTo; ++i) {
    const float li = static_cast<float>(i) - h[i];
    const float lnext = static_cast<float>(i + 1) - h[i + 1];
    const int last = std::min(m - 1, FloorInt(lnext));
    int x = std::max(0, FloorInt(preMax[i + 1]) + 1);
    if (x > last) continue;
    const float ri = static_cast<float>(i) + h[i];
    const float rPerL = ratioBack[i];
    const float rnext = static_cast<float>(i + 1) + h[i + 1];
    // From point i + 1 on, which lies beyond any earlier point of a rising segment.
    const float shadow = sufMin[i + 2];
    for (; x <= last; ++x) {
      const float fx = static_cast<float>(x);
      const bool atNext = fx == lnext;
      const float rc = atNext ? rnext : ri + (fx - li) * rPerL;
      const bool seen = (rPerL > 0 || atNext) && rc < shadow;
      if (seen)
        partner[x] = rc;
      else
        ++hidden;
    }
  }
  stats.hiddenRemoved += hidden;
}

namespace {

struct Frees {
  std::uint64_t count = 0;
  int first = std::numeric_limits<int>::max(), last = -1;
  void Add(int x) {
    ++count;
    first = std::min(first, x);
    last = std::max(last, x);
  }
};

// Pixel x's coordinate from partner p, both pixels there done.
template <bool kTexture, bool kBands>
[[gnu::always_inline]] inline void Join(int x, float p, float* q, std::int32_t* band, float far) {
  const int a = static_cast<int>(p);
  const float f = p - static_cast<float>(a);
  const int b = f > 0 ? a + 1 : a;
  const float qa = q[a];
  float d = q[b] - qa;
  if constexpr (kTexture) {
    const float halfFar = 0.5f * far;
    d = d > halfFar ? d - far : d;
    d = d < -halfFar ? d + far : d;
  }
  bool joined = std::fabs(d) <= kJump;
  if constexpr (kBands) joined = joined && band[a] == band[b];
  if (joined) [[likely]] {
    float v = qa + f * d;
    if constexpr (kTexture) {
      v = v >= far ? v - far : v;
      v = v < 0 ? v + far : v;
    }
    if constexpr (kBands) band[x] = band[a];
    q[x] = v;
  } else {
    const int n = f < 0.5f ? a : b;
    q[x] = q[n];
    if constexpr (kBands) band[x] = band[n];
  }
}

// The pixels from..to-1 without a partner, counted.
void CountFrees(const float* partner, int from, int to, Frees& frees) {
  for (int x = from; x < to; ++x)
    if (partner[x] == kNone) frees.Add(x);
}

// One pixel's coordinate from its partner p (pixels lo..hi are done), or its own place.
// kTexture: coordinates repeat every far separation. kBands: each chain also carries the
// band of far separations its free pixel lay in, counted from the centre; a band is the
// pattern at its own vertical offset, so that chains of free pixels in different bands
// never show the same piece of pattern (in rows without shadows every chain starts in the
// centre's band). Everything comes in as values, so that the stores to the rows cannot be
// taken to change them.
template <bool kTexture, bool kBands>
[[gnu::always_inline]] inline void Pull(int x, float p, int lo, int hi, float* partner, float* q,
                                        std::int32_t* band, float far, float bandStart,
                                        float perFar, Frees& frees) {
  if (p >= static_cast<float>(lo)) {
    const int a = static_cast<int>(p);
    const int b = p > static_cast<float>(a) ? a + 1 : a;
    if (b <= hi) {
      Join<kTexture, kBands>(x, p, q, band, far);
      return;
    }
  }
  frees.Add(x);
  partner[x] = kNone;
  float own = static_cast<float>(x);
  if constexpr (kTexture) {
    own -= far * static_cast<float>(FloorInt(own * perFar));
    own = own >= far ? own - far : own;
    own = own < 0 ? own + far : own;
  }
  if constexpr (kBands)
    band[x] = static_cast<std::int32_t>(FloorInt((static_cast<float>(x) - bandStart) * perFar));
  q[x] = own;
}

}  // namespace

// Rows without shadows: each eye's position rises all along the row, by less than two
// pixels a segment. Right of the centre pixel x shows the segment i with R_i <= x < R_i+1:
// the segments go in order, each giving the two pixels from ceil(R_i) up; a second one past
// its end is given again, rightly, by the next segment. Left of the centre the same
// descending, with L_i < x <= L_i+1. A pixel no segment holds has no partner. Each side's
// partners are worked out for all its segments first, in a loop that runs in vectors, and
// then stored; the left side's go to a row of their own, as its segments write pixels of
// the right side too, and the other way round.
void Relief::WalkPartners(ReliefScratch& s) const {
  const int w = width_;
  const int m = w / 2;
  const auto [rightFrom, leftTo] = SidesOf(w, planes_.farSeparation);
  const float* h = s.half_.data();
  std::int32_t* first = s.walkFirst_.data();
  float* pair = s.walkPairs_.data();
  float* partner = s.partner_.data();
  std::fill(partner, partner + w, kNone);
  for (int i = rightFrom; i + 1 < w; ++i) {
    const float ri = static_cast<float>(i) + h[i];
    const float li = static_cast<float>(i) - h[i];
    const float ratio = LeftPerRight(h, i);
    first[i] = CeilInt(ri);
    const float x = static_cast<float>(first[i]);
    pair[2 * i] = li + (x - ri) * ratio;
    pair[2 * i + 1] = li + (x + 1 - ri) * ratio;
  }
  for (int i = rightFrom; i + 1 < w; ++i)
    std::memcpy(partner + first[i], pair + 2 * i, 2 * sizeof(float));
  for (int i = 0; i < leftTo; ++i) {
    const float li = static_cast<float>(i) - h[i];
    const float ri = static_cast<float>(i) + h[i];
    const float ratio = RightPerLeft(h, i);
    first[i] = FloorInt(static_cast<float>(i + 1) - h[i + 1]);
    const float x = static_cast<float>(first[i]);
    pair[2 * i] = ri + (x - 1 - li) * ratio;
    pair[2 * i + 1] = ri + (x - li) * ratio;
  }
  float* left = s.walkLeft_.data() + s.margin_;
  std::fill(left, left + m, kNone);
  for (int i = leftTo - 1; i >= 0; --i)
    std::memcpy(left + first[i] - 1, pair + 2 * i, 2 * sizeof(float));
  std::copy(left, left + m, partner);
}

// Pixels in order of their distance from the centre, so that a partner nearer the centre
// is always done first; a pixel whose partner is not done, or who has none, is free. Past
// a far separation from the centre each side's partners lie on its own side, and the two
// sides go on one after the other; in rows without shadows every pixel there has its
// partner done, more than a vector's lanes away when the near separation is wide enough.
template <bool kTexture, bool kWalk>
void Relief::Carry(ReliefScratch& s, ReliefRowStats& stats) const {
  constexpr bool kBands = kTexture && !kWalk;
  const int w = width_;
  const int m = w / 2;
  const float far = static_cast<float>(planes_.farSeparation);
  const float perFar = static_cast<float>(1.0 / planes_.farSeparation);
  const float bandStart = static_cast<float>(m) - far / 2;
  float* partner = s.partner_.data();
  float* q = s.coord_.data();
  std::int32_t* band = s.band_.data();
  Frees frees;
  const int sides = std::max(m, w - m);
  const int together = std::min(sides, static_cast<int>(far) + 3);
  if constexpr (kWalk) WalkPartners(s);
  for (int k = 0; k < together; ++k) {
    if (m + k < w)
      Pull<kTexture, kBands>(m + k, partner[m + k], std::max(0, m - k), m + k - 1, partner, q, band,
                             far, bandStart, perFar, frees);
    if (m - 1 - k >= 0)
      Pull<kTexture, kBands>(m - 1 - k, partner[m - 1 - k], m - k, std::min(w - 1, m + k), partner,
                             q, band, far, bandStart, perFar, frees);
  }
  const int rightFrom = m + together, leftTo = m - together;  // the sides apart
  // Past a far separation from the centre every partner a pixel or more away is done
  // before its pixel: with partners further away than a vector's lanes, the pixels go a
  // vector at a time.
  const int lanes = relief_simd::Lanes();
  const bool vectors = lanes > 0 && planes_.nearSeparation > lanes + 1;
  // Rows without shadows have every pixel there linked.
  const relief_simd::Chains chains{
      partner, q, kBands ? band : nullptr, kTexture ? far : 0, perFar, bandStart, kJump, kWalk, w};
  if (vectors && w - rightFrom >= lanes) {
    relief_simd::JoinRun(chains, rightFrom, w, true);
    if constexpr (!kWalk) CountFrees(partner, rightFrom, w, frees);
  } else {
    for (int x = rightFrom; x < w; ++x)
      Pull<kTexture, kBands>(x, partner[x], 0, x - 1, partner, q, band, far, bandStart, perFar,
                             frees);
  }
  if (vectors && leftTo >= lanes) {
    relief_simd::JoinRun(chains, 0, leftTo, false);
    if constexpr (!kWalk) CountFrees(partner, 0, leftTo, frees);
  } else {
    for (int x = leftTo - 1; x >= 0; --x)
      Pull<kTexture, kBands>(x, partner[x], x + 1, w - 1, partner, q, band, far, bandStart, perFar,
                             frees);
  }
  s.firstFree_ = frees.first;
  s.lastFree_ = frees.last;
  stats.freePixels += frees.count;
  stats.links += static_cast<std::uint64_t>(w) - frees.count;
}

// The dots of row y that the row shows: every coordinate carried lies between the free
// pixels' own places, so between the first and the one after the last.
void Relief::DotRow(std::uint32_t y, int from, int to, ReliefScratch& s) const {
  std::int32_t* out = s.texels_.data();
  const std::uint32_t rowKey = RowKey(seed_, y);
  const int shift = 32 - dotBits_;
  for (int i = from; i <= to; ++i)
    out[i] = dotTexels_[DotHash(rowKey, static_cast<std::uint32_t>(i)) >> shift];
}

// The pattern row that band shows at picture row y (its two rows blended, the aspect kept;
// a band lies a golden fraction of the pattern's height below the one before), with its
// first pixel again at the end.
const std::int32_t* Relief::BandRow(std::uint32_t y, std::int32_t band, ReliefScratch& s) const {
  const int pw = patternWidth_;
  const int ph = patternHeight_;
  const std::size_t slot = static_cast<std::uint32_t>(band) % ReliefScratch::kSlots;
  std::int32_t* out = s.texels_.data() + slot * (static_cast<std::size_t>(pw) + 1);
  if (s.slotTag_[slot] == band) return out;
  s.slotTag_[slot] = band;
  const double golden = 0.6180339887498949 * band;
  const double offset = (golden - std::floor(golden)) * ph;
  const double py = std::fmod(y * (pw / planes_.farSeparation) + offset, static_cast<double>(ph));
  const int j0 = std::min(ph - 1, static_cast<int>(py));
  const int j1 = j0 + 1 == ph ? 0 : j0 + 1;
  const float g = static_cast<float>(py - j0);
  const float* r0 = pattern_.data() + static_cast<std::size_t>(j0) * pw * 3;
  const float* r1 = pattern_.data() + static_cast<std::size_t>(j1) * pw * 3;
  // As PackTexel, but for values known to lie in range; a loop that runs in vectors.
  for (int i = 0; i < pw; ++i) {
    std::int32_t texel = 0;
    for (int c = 0; c < 3; ++c) {
      const float a = r0[c * pw + i], b = r1[c * pw + i];
      texel |= static_cast<std::int32_t>(a + g * (b - a) + 0.5f) << (10 * c);
    }
    out[i] = texel;
  }
  out[pw] = out[0];
  return out;
}

// The row's colours from the carried coordinates: texture pixels of one band at a time.
void Relief::PaintRow(std::uint32_t y, bool banded, ReliefScratch& s, std::uint8_t* out) const {
  const int w = width_;
  const float* q = s.coord_.data();
  const float scale = dots_ ? 1.0f : static_cast<float>(patternWidth_ / planes_.farSeparation);
  const int lastCell = (dots_ ? w : patternWidth_) - 1;
  if (dots_) {
    DotRow(y, s.firstFree_, s.lastFree_ + 1, s);
    relief_simd::SampleRun(q, 0, w, scale, lastCell, s.texels_.data(), out);
    return;
  }
  if (!banded) {
    relief_simd::SampleRun(q, 0, w, scale, lastCell, BandRow(y, 0, s), out);
    return;
  }
  const std::int32_t* band = s.band_.data();
  for (int x = 0; x < w;) {
    int end = x + 1;
    while (end < w && band[end] == band[x]) ++end;
    relief_simd::SampleRun(q, x, end, scale, lastCell, BandRow(y, band[x], s), out);
    x = end;
  }
}

bool Relief::BuildRow(std::uint32_t y, std::span<const std::uint16_t> depth,
                      std::span<std::uint8_t> rgb, ReliefScratch& scratch, ReliefRowStats& stats,
                      SeparationTally* tally, std::span<float> partners) const {
  const auto w = static_cast<std::size_t>(width_);
  if (depth.size() < w || rgb.size() < 3 * w || (!partners.empty() && partners.size() < w) ||
      scratch.half_.size() != w || scratch.texels_.size() != TexelCount())
    return false;
  scratch.slotTag_.fill(kNoBand);
  // Rows without shadows carry every chain from the centre's band.
  const bool shadows = FindPartners(depth.data(), scratch, stats);
  if (shadows) {
    if (dots_)
      Carry<false, false>(scratch, stats);
    else
      Carry<true, false>(scratch, stats);
  } else {
    if (dots_)
      Carry<false, true>(scratch, stats);
    else
      Carry<true, true>(scratch, stats);
  }
  PaintRow(y, shadows, scratch, rgb.data());
  const float* p = scratch.partner_.data();
  if (tally != nullptr)
    for (std::size_t x = 0; x < w; ++x)
      if (p[x] != kNone) tally->Add(std::fabs(static_cast<float>(x) - p[x]));
  if (!partners.empty())
    for (std::size_t x = 0; x < w; ++x)
      partners[x] = p[x] == kNone ? std::numeric_limits<float>::quiet_NaN() : p[x];
  return true;
}

}  // namespace core
