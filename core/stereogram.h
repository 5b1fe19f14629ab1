// The command line's stereogram row by row: any width the formats hold, indexed or
// truecolour pixels, magnification, depth factor, inversion and guides. A plan holds what
// stays the same for the whole picture; each thread builds rows with a builder of its own.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "codecs/image.h"
#include "core/sources.h"

namespace core {

struct StereogramOptions {
  bool invert = false;
  std::uint32_t magnify = 1;
  long double depthFactor = 0.25L;
  bool guides = false;
};

inline constexpr std::uint32_t kGuideRows = 24;

// The pattern width after magnification: the far separation.
inline std::uint64_t FarSeparation(const PatternSource& pattern, const StereogramOptions& o) {
  return std::uint64_t{pattern.Width()} * o.magnify;
}
inline std::uint64_t OutputHeight(const DepthSource& depth, const StereogramOptions& o) {
  return std::uint64_t{depth.Height()} + (o.guides ? kGuideRows : 0);
}

// Guide row r of a truecolour picture: black, and in rows 8 to 15 two white 8x8 marks
// `separation` apart, symmetric about the middle of the picture.
void RgbGuideRow(std::uint32_t r, std::uint32_t width, std::uint32_t stored,
                 std::uint32_t separation, std::uint8_t* out);

class RowPlan {
 public:
  // width: the depth image's; stored: the pixels a row keeps (at most width). The far
  // separation must be below 65536.
  RowPlan(const PatternSource& pattern, const StereogramOptions& options, std::uint32_t width,
          std::uint32_t stored);

  std::uint32_t Width() const { return width_; }
  // The bytes of a stored row.
  std::size_t RowBytes() const { return std::size_t{stored_} * PixelBytes(); }
  std::size_t PixelBytes() const { return rgb_ ? 3 : 1; }
  // Guide row r (r < kGuideRows): the background, and in rows 8 to 15 two 8x8 marks one
  // far separation apart, symmetric about the middle of the picture.
  void GuideRow(std::uint32_t r, std::uint8_t* out) const;

 private:
  friend class RowBuilder;

  const PatternSource& pattern_;
  StereogramOptions options_;
  std::uint32_t width_, stored_, pw_;
  bool rgb_;
  std::array<std::int32_t, 256> separation_{};
  std::array<std::uint8_t, 256> lowLevel_{}, levelSpan_{};
  // The guides of an indexed picture: its darkest and brightest entry (RGB: black, white).
  std::uint8_t backgroundIndex_ = 0, markIndex_ = 0;
};

// One thread's lines, sized once.
class RowBuilder {
 public:
  explicit RowBuilder(const RowPlan& plan);
  // Picture row y from its depth row (plan.Width() grey levels): RowBytes() bytes, valid
  // until the next call.
  std::span<const std::uint8_t> Build(std::uint32_t y, const std::uint8_t* grey);

 private:
  template <typename Pixel>
  std::span<const std::uint8_t> BuildLine(std::uint32_t y, const std::uint8_t* grey,
                                          std::vector<Pixel>& line);

  const RowPlan& plan_;
  std::vector<std::uint8_t> patternRow_;  // where the pattern is magnified into the line
  std::vector<std::uint8_t> indexLine_;
  std::vector<codecs::Rgb8> rgbLine_;
  std::vector<std::uint16_t> src_;
};

}  // namespace core
