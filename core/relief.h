// The relief method: one stereogram row from a row of 16-bit depth. Separations are real
// numbers, linear in depth; each surface point links the two screen positions its eyes see
// it at, symmetrically about the point between the eyes and from the centre column
// outwards; a point one eye cannot see links nothing; and every pixel's pattern coordinate
// is carried along its links and the pattern sampled once, at the end.
//
// Rows are independent: a Relief is shared read-only, and each thread building rows has a
// ReliefScratch of its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "codecs/image.h"

namespace core {

using Rgb = codecs::Rgb8;

// Separations in pixels of the nearest (depth 65535) and farthest (depth 0) surface:
// 0 < nearSeparation < farSeparation <= 65535. A separation under a pixel links nothing:
// its partner would lie within the pixel itself.
struct ReliefPlanes {
  double nearSeparation = 96;
  double farSeparation = 128;
};

// A pattern of any size, RGB bytes row after row. It is scaled so that its width is one
// far separation, and by the same factor vertically (its aspect is kept).
struct ReliefTexture {
  std::span<const std::uint8_t> rgb;
  int width = 0;
  int height = 0;
};

// Random dots of 2, 16 or 256 colours from the palette (entries past its end are black),
// drawn from the seed and the place alone.
struct ReliefDots {
  std::uint32_t seed = 0;
  int colours = 2;
  std::span<const Rgb> palette;
};

// What a row did; rows' figures add up.
struct ReliefRowStats {
  std::uint64_t links = 0;          // pixels whose colour is carried from a partner
  std::uint64_t hiddenRemoved = 0;  // links not made: the point is hidden from one eye
  std::uint64_t freePixels = 0;     // pixels that show the pattern at their own place
  ReliefRowStats& operator+=(const ReliefRowStats& other);
};

// The separations links used, to 1/64 pixel, between the near and far separations. Each
// thread keeps one; Merge them to count over a picture.
class SeparationTally {
 public:
  static constexpr int kSteps = 64;  // bins a pixel
  explicit SeparationTally(ReliefPlanes planes);
  void Add(float separation);
  void Merge(const SeparationTally& other);
  std::uint64_t Distinct() const;

 private:
  double near_;
  std::size_t bins_;
  std::vector<std::uint64_t> bits_;
};

class Relief;

// A thread's working rows, sized once for a Relief's width and pattern.
class ReliefScratch {
 public:
  explicit ReliefScratch(const Relief& relief);

 private:
  friend class Relief;
  std::vector<float> half_;  // half the separation at each pixel centre
  // Rows with shadows: on each segment, how far one eye's position moves as the other's moves a
  // pixel: the left per the right right of the centre, then the right per the left left of it.
  std::vector<float> ratio_;
  std::vector<float> sufMin_;   // [i]: least right-eye position of the points from i on
  std::vector<float> preMax_;   // [i + 1]: greatest left-eye position up to point i
  std::vector<float> partner_;  // where a pixel's colour comes from, or -inf; and a margin
  // Rows without shadows: for each segment the first pixel it may hold and the partners of
  // the two pixels from there on (right of the centre) or down to there (left of it); the
  // left side's partners, a margin before pixel 0.
  std::vector<std::int32_t> walkFirst_;
  std::vector<float> walkPairs_, walkLeft_;
  int margin_ = 0;                  // the margins' width
  std::vector<float> coord_;        // the carried pattern coordinate across
  std::vector<std::int32_t> band_;  // texture: the band of the free pixel the chain began at
  // The texels rows are sampled from. Dots: the row's dots. Texture: kSlots pattern rows of
  // this row, each of the band in its tag, with its first texel again at its end.
  static constexpr int kSlots = 8;
  std::vector<std::int32_t> texels_;
  std::array<std::int64_t, kSlots> slotTag_{};
  int firstFree_ = 0, lastFree_ = -1;  // the row's free pixels lie between these
};

class Relief {
 public:
  // nullopt for planes out of range, a width outside 1..65535, a pattern without pixels or
  // with fewer bytes than its size, or colours other than 2, 16 and 256.
  static std::optional<Relief> WithTexture(ReliefPlanes planes, int width, ReliefTexture texture);
  static std::optional<Relief> WithDots(ReliefPlanes planes, int width, ReliefDots dots);

  int Width() const { return width_; }
  ReliefPlanes Planes() const { return planes_; }
  // The separation of a depth, in pixels.
  double Separation(std::uint16_t depth) const;
  // The dot field of a dots Relief at a place of the picture (a free pixel's colour).
  Rgb Dot(std::uint32_t x, std::uint32_t y) const;

  // Row y: Width() depths in, 3 * Width() RGB bytes out. The stats are added to; the tally
  // (if any) gets every link's separation; partners (if not empty, Width() long) gets for
  // each pixel the position its colour is carried from, or NaN for a free pixel. False, and
  // nothing done, for spans too short or a scratch sized for another width or pattern.
  bool BuildRow(std::uint32_t y, std::span<const std::uint16_t> depth, std::span<std::uint8_t> rgb,
                ReliefScratch& scratch, ReliefRowStats& stats, SeparationTally* tally = nullptr,
                std::span<float> partners = {}) const;

 private:
  Relief(ReliefPlanes planes, int width) : planes_(planes), width_(width) {}
  bool FindPartners(const std::uint16_t* depth, ReliefScratch& s, ReliefRowStats& stats) const;
  void Sweep(ReliefScratch& s, ReliefRowStats& stats) const;
  void WalkPartners(ReliefScratch& s) const;
  template <bool kTexture, bool kWalk>
  void Carry(ReliefScratch& s, ReliefRowStats& stats) const;
  void PaintRow(std::uint32_t y, bool banded, ReliefScratch& s, std::uint8_t* out) const;
  void DotRow(std::uint32_t y, int from, int to, ReliefScratch& s) const;
  const std::int32_t* BandRow(std::uint32_t y, std::int32_t band, ReliefScratch& s) const;
  std::size_t TexelCount() const;
  friend class ReliefScratch;

  ReliefPlanes planes_;
  int width_;
  bool dots_ = false;
  // Texture: the pattern as floats, low-passed when it is shrunk; each row's red, green and
  // blue apart, in quarter levels.
  int patternWidth_ = 0, patternHeight_ = 0;
  std::vector<float> pattern_;
  // Dots.
  std::uint32_t seed_ = 0;
  int dotBits_ = 1;
  std::vector<Rgb> palette_;
  std::vector<std::int32_t> dotTexels_;  // the palette as texels
};

}  // namespace core
