#include "core/relief.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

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

// Two rounds, so that no row is another shifted.
std::uint32_t DotHash(std::uint32_t seed, std::uint32_t rowKey, std::uint32_t x) {
  return Mix(Mix(x + rowKey) ^ seed);
}

// The sum over a window of n samples around each one, in one direction of a picture that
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
  sufMin_.resize(w + 1);
  preMax_.resize(w + 1);
  partner_.resize(w);
  coord_.resize(w);
  band_.resize(w);
  if (relief.dots_)
    colours_.resize((w + 1) * 3);
  else
    colours_.resize((static_cast<std::size_t>(relief.patternWidth_) + 1) * 3 * kSlots);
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
  return r;
}

double Relief::Separation(std::uint16_t depth) const {
  return planes_.farSeparation - depth / 65535.0 * (planes_.farSeparation - planes_.nearSeparation);
}

Rgb Relief::Dot(std::uint32_t x, std::uint32_t y) const {
  if (!dots_) return {};
  return palette_[DotHash(seed_, RowKey(seed_, y), x) >> (32 - dotBits_)];
}

// For each pixel the screen position its colour comes from. Depth is linear between pixel
// centres, so a surface point c has half separation h(c), and the eyes see it at
// L(c) = c - h(c) and R(c) = c + h(c). The right eye sees c only if every point to its
// right has a greater R (the least R from i on is sufMin[i]); the left eye only if every
// point to its left has a smaller L (the greatest up to i is preMax[i + 1]). Both are
// piecewise linear, so the tests need the points at pixel centres only.
void Relief::FindPartners(const std::uint16_t* depth, ReliefScratch& s,
                          ReliefRowStats& stats) const {
  const int w = width_;
  const int m = w / 2;
  const float farHalf = static_cast<float>(planes_.farSeparation / 2);
  const float perLevel =
      static_cast<float>((planes_.farSeparation - planes_.nearSeparation) / (2.0 * 65535.0));
  float* h = s.half_.data();
  float* sufMin = s.sufMin_.data();
  float* preMax = s.preMax_.data();
  float* partner = s.partner_.data();
  for (int i = 0; i < w; ++i) h[i] = farHalf - static_cast<float>(depth[i]) * perLevel;
  sufMin[w] = kInf;
  for (int i = w - 1; i >= 0; --i)
    sufMin[i] = std::min(static_cast<float>(i) + h[i], sufMin[i + 1]);
  preMax[0] = kNone;
  for (int i = 0; i < w; ++i) preMax[i + 1] = std::max(static_cast<float>(i) - h[i], preMax[i]);
  std::fill(partner, partner + w, kNone);

  // Right of the centre, pixel x takes its colour from the left: it shows the point c with
  // R(c) = x that the right eye sees (the visible R rise, so the segments give each x at
  // most once), and links to L(c) if the left eye sees c too.
  const int reach = static_cast<int>(farHalf) + 2;
  for (int i = std::max(0, m - reach); i + 1 < w; ++i) {
    const float ri = static_cast<float>(i) + h[i];
    const int last = std::min(w - 1, static_cast<int>(std::ceil(sufMin[i + 1])) - 1);
    int x = std::max(m, static_cast<int>(std::ceil(ri)));
    if (x > last) continue;
    const float dh = h[i + 1] - h[i];
    const float perX = 1.0f / (1.0f + dh);
    const bool leftRises = dh < 1.0f;
    const float li = static_cast<float>(i) - h[i];
    for (; x <= last; ++x) {
      const float fx = static_cast<float>(x);
      const float t = (fx - ri) * perX;
      const float lc = fx - 2.0f * (h[i] + t * dh);
      const bool seen = fx == ri ? li > preMax[i] : leftRises && lc > preMax[i + 1];
      if (seen)
        partner[x] = lc;
      else
        ++stats.hiddenRemoved;
    }
  }

  // Left of the centre the same from the other eye: x = L(c) for the point the left eye
  // sees, linked to R(c) if the right eye sees it.
  const int end = std::min(w - 1, m + reach);
  for (int i = 0; i < end; ++i) {
    const float li = static_cast<float>(i) - h[i];
    const float lnext = static_cast<float>(i + 1) - h[i + 1];
    const int last = std::min(m - 1, static_cast<int>(std::floor(lnext)));
    int x = std::max(0, static_cast<int>(std::floor(preMax[i + 1])) + 1);
    if (x > last) continue;
    const float dh = h[i + 1] - h[i];
    const float perX = 1.0f / (1.0f - dh);
    const bool rightRises = dh > -1.0f;
    const float rnext = static_cast<float>(i + 1) + h[i + 1];
    for (; x <= last; ++x) {
      const float fx = static_cast<float>(x);
      const float t = (fx - li) * perX;
      const float rc = fx + 2.0f * (h[i] + t * dh);
      const bool seen = fx == lnext ? rnext < sufMin[i + 2] : rightRises && rc < sufMin[i + 1];
      if (seen)
        partner[x] = rc;
      else
        ++stats.hiddenRemoved;
    }
  }
}

// Pixels in order of their distance from the centre, so that a partner nearer the centre
// is always done first; a pixel whose partner is not done, or who has none, is free.
// kTexture: coordinates repeat every far separation, and each free pixel's chain also
// carries the band of far separations it began in, counted from the centre: a band is the
// pattern at its own vertical offset, so that the chains of free pixels in different bands
// never show the same piece of the pattern.
template <bool kTexture>
void Relief::Carry(ReliefScratch& s, ReliefRowStats& stats, SeparationTally* tally) const {
  const int w = width_;
  const int m = w / 2;
  const float far = static_cast<float>(planes_.farSeparation);
  const float halfFar = far / 2;
  const float bandStart = static_cast<float>(m) - halfFar;
  const float perBand = static_cast<float>(1.0 / planes_.farSeparation);
  float* partner = s.partner_.data();
  float* q = s.coord_.data();
  std::int32_t* band = s.band_.data();
  std::uint64_t free = 0;
  auto one = [&](int x, int lo, int hi) {
    const float p = partner[x];
    if (p >= static_cast<float>(lo)) {
      const int a = static_cast<int>(p);
      const float f = p - static_cast<float>(a);
      const int b = f > 0 ? a + 1 : a;
      if (b <= hi) {
        const float qa = q[a];
        float d = q[b] - qa;
        if constexpr (kTexture) {
          if (d > halfFar)
            d -= far;
          else if (d < -halfFar)
            d += far;
        }
        bool joined = std::fabs(d) <= kJump;
        if constexpr (kTexture) joined = joined && band[a] == band[b];
        if (joined) {
          float v = qa + f * d;
          if constexpr (kTexture) {
            if (v >= far)
              v -= far;
            else if (v < 0)
              v += far;
            band[x] = band[a];
          }
          q[x] = v;
        } else {
          const int n = f < 0.5f ? a : b;
          q[x] = q[n];
          if constexpr (kTexture) band[x] = band[n];
        }
        if (tally != nullptr) tally->Add(std::fabs(static_cast<float>(x) - p));
        return;
      }
    }
    ++free;
    partner[x] = kNone;
    float own = static_cast<float>(x);
    if constexpr (kTexture) {
      own = own < far ? own : std::fmod(own, far);
      band[x] =
          static_cast<std::int32_t>(std::floor((static_cast<float>(x) - bandStart) * perBand));
    }
    q[x] = own;
  };
  for (int k = 0; m + k < w || m - 1 - k >= 0; ++k) {
    const int lo = std::max(0, m - k);
    if (m + k < w) one(m + k, lo, m + k - 1);
    if (m - 1 - k >= 0) one(m - 1 - k, lo, std::min(w - 1, m + k));
  }
  stats.freePixels += free;
  stats.links += static_cast<std::uint64_t>(w) - free;
}

// The dots of row y and the one after the last.
void Relief::DotRow(std::uint32_t y, ReliefScratch& s) const {
  float* out = s.colours_.data();
  const std::uint32_t rowKey = RowKey(seed_, y);
  const int shift = 32 - dotBits_;
  for (int i = 0; i <= width_; ++i) {
    const Rgb c = palette_[DotHash(seed_, rowKey, static_cast<std::uint32_t>(i)) >> shift];
    out[3 * i] = c.r;
    out[3 * i + 1] = c.g;
    out[3 * i + 2] = c.b;
  }
}

// The pattern row that band shows at picture row y (its two rows blended, the aspect kept;
// a band lies a golden fraction of the pattern's height below the one before), with its
// first pixel again at the end.
const float* Relief::BandRow(std::uint32_t y, std::int32_t band, ReliefScratch& s) const {
  const int pw = patternWidth_;
  const int ph = patternHeight_;
  const std::size_t slot = static_cast<std::uint32_t>(band) % ReliefScratch::kSlots;
  float* out = s.colours_.data() + slot * (static_cast<std::size_t>(pw) + 1) * 3;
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
  for (int i = 0; i < pw * 3; ++i) out[i] = r0[i] + g * (r1[i] - r0[i]);
  for (int c = 0; c < 3; ++c) out[pw * 3 + c] = out[c];
  return out;
}

namespace {

inline void Blend(const float* c0, float f, std::uint8_t* out) {
  for (int c = 0; c < 3; ++c)
    out[c] = static_cast<std::uint8_t>(c0[c] + f * (c0[c + 3] - c0[c]) + 0.5f);
}

}  // namespace

void Relief::SampleDots(ReliefScratch& s, std::uint8_t* out) const {
  const float* col = s.colours_.data();
  const float* q = s.coord_.data();
  const int last = width_ - 1;
  for (int x = 0; x < width_; ++x) {
    const int i0 = std::min(static_cast<int>(q[x]), last);
    Blend(col + 3 * i0, q[x] - static_cast<float>(i0), out + 3 * x);
  }
}

void Relief::SampleTexture(std::uint32_t y, ReliefScratch& s, std::uint8_t* out) const {
  const float scale = static_cast<float>(patternWidth_ / planes_.farSeparation);
  const int last = patternWidth_ - 1;
  const float* q = s.coord_.data();
  const std::int32_t* band = s.band_.data();
  std::int32_t current = band[0];
  const float* col = BandRow(y, current, s);
  for (int x = 0; x < width_; ++x) {
    if (band[x] != current) {
      current = band[x];
      col = BandRow(y, current, s);
    }
    const float pos = q[x] * scale;
    const int i0 = std::min(static_cast<int>(pos), last);
    Blend(col + 3 * i0, pos - static_cast<float>(i0), out + 3 * x);
  }
}

bool Relief::BuildRow(std::uint32_t y, std::span<const std::uint16_t> depth,
                      std::span<std::uint8_t> rgb, ReliefScratch& scratch, ReliefRowStats& stats,
                      SeparationTally* tally, std::span<float> partners) const {
  const auto w = static_cast<std::size_t>(width_);
  const std::size_t colours =
      dots_ ? (w + 1) * 3
            : (static_cast<std::size_t>(patternWidth_) + 1) * 3 * ReliefScratch::kSlots;
  if (depth.size() < w || rgb.size() < 3 * w || (!partners.empty() && partners.size() < w) ||
      scratch.half_.size() != w || scratch.colours_.size() != colours)
    return false;
  FindPartners(depth.data(), scratch, stats);
  if (dots_) {
    Carry<false>(scratch, stats, tally);
    DotRow(y, scratch);
    SampleDots(scratch, rgb.data());
  } else {
    Carry<true>(scratch, stats, tally);
    scratch.slotTag_.fill(kNoBand);
    SampleTexture(y, scratch, rgb.data());
  }
  if (!partners.empty()) {
    const float* p = scratch.partner_.data();
    for (std::size_t x = 0; x < w; ++x)
      partners[x] = p[x] == kNone ? std::numeric_limits<float>::quiet_NaN() : p[x];
  }
  return true;
}

}  // namespace core
