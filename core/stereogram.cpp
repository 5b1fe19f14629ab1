/*
 * Turns depth rows into stereogram rows, and draws the guide rows. The plan's constructor works
 * out once the separation for each of the 256 grey levels, and the builders then only read it. For
 * each row a builder puts one pattern row at the start of its line, magnified if asked, and hands
 * the line to the synthesis with the depth row and the tables. Pixels are one-byte palette indices
 * or three-byte RGB, chosen by one flag in the plan.
 */
#include "core/stereogram.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "core/line_synthesis.h"

namespace core {

namespace {

static_assert(sizeof(codecs::Rgb8) == 3, "RGB rows are read and written as bytes");

// An unweighted sum from 0 to 765, used only for ranking: pure red and pure blue tie at 255.
int Luminance(const codecs::Rgb8& c) {
  return c.R + c.G + c.B;
}

template <typename Pixel>
void FillGuideRow(std::uint32_t r, std::uint32_t width, std::uint32_t stored, std::uint32_t pw,
                  Pixel background, Pixel mark, Pixel* out) {
  std::fill_n(out, stored, background);
  if (r < 8 || r >= 16) return;
  // Signed, since a pattern wider than the picture makes it negative. Width 640 and pw 100 give
  // centres 270 and 370, either side of the middle, 320.
  const std::int64_t left = (std::int64_t{width} - pw) / 2;
  for (const std::int64_t centre : {left, left + pw}) {
    const std::int64_t from = std::max<std::int64_t>(centre - 4, 0);
    // Clipping can put `to` at or below `from`; that mark is then left out.
    const std::int64_t to = std::min<std::int64_t>(centre + 4, stored);
    for (std::int64_t x = from; x < to; ++x) out[x] = mark;
  }
}

// The darkest and the brightest entry of a palette (the first of equals), for the guides.
std::uint8_t DarkestEntry(const codecs::Palette& palette) {
  return static_cast<std::uint8_t>(
      std::min_element(palette.begin(), palette.end(),
                       [](const auto& a, const auto& b) { return Luminance(a) < Luminance(b); }) -
      palette.begin());
}

std::uint8_t BrightestEntry(const codecs::Palette& palette) {
  // The first of equals: max_element gives the first largest.
  return static_cast<std::uint8_t>(
      std::max_element(palette.begin(), palette.end(),
                       [](const auto& a, const auto& b) { return Luminance(a) < Luminance(b); }) -
      palette.begin());
}

}  // namespace

RowPlan::RowPlan(const PatternSource& pattern, const StereogramOptions& options,
                 std::uint32_t width, std::uint32_t stored)
    : pattern_(pattern),
      options_(options),
      width_(width),
      stored_(std::min(stored, width)),
      pw_(static_cast<std::uint32_t>(FarSeparation(pattern, options))),
      rgb_(pattern.Kind() == codecs::PixelKind::kRgb) {
  // Inverted depth is the table read backwards, so no row is turned round. A separation
  // of 0 would leave columns unwritten.
  for (int v = 0; v < 256; ++v) {
    const int level = options.invert ? 255 - v : v;
    separation_[static_cast<std::size_t>(v)] = std::max<std::int32_t>(
        1, Separation(static_cast<std::int32_t>(pw_), level, options.depthFactor));
  }
  BuildSeparationRanges(separation_.data(), lowLevel_.data(), levelSpan_.data());
  backgroundIndex_ = DarkestEntry(pattern.Colours());
  markIndex_ = BrightestEntry(pattern.Colours());
}

void RgbGuideRow(std::uint32_t r, std::uint32_t width, std::uint32_t stored,
                 std::uint32_t separation, std::uint8_t* out) {
  // Black and white have their three bytes alike: the row is made as grey levels and each
  // widened to three bytes in place, from the end.
  const std::uint32_t n = std::min(stored, width);
  FillGuideRow(r, width, n, separation, std::uint8_t{0}, std::uint8_t{255}, out);
  // Going down, the writes at 3 * x and above never reach a level still unread; going up, x = 1
  // would overwrite level 3 before its turn.
  for (std::uint32_t x = n; x-- > 0;) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = out[x];
}

void RowPlan::GuideRow(std::uint32_t r, std::uint8_t* out) const {
  if (rgb_) {
    RgbGuideRow(r, width_, stored_, pw_, out);
  } else {
    FillGuideRow(r, width_, stored_, pw_, backgroundIndex_, markIndex_, out);
  }
}

RowBuilder::RowBuilder(const RowPlan& plan)
    : plan_(plan),
      patternRow_(plan.options_.magnify > 1 ? plan.pattern_.Width() * plan.PixelBytes() : 0),
      src_(std::size_t{plan.width_} + plan.pw_) {
  const std::size_t line = std::size_t{plan.width_} + plan.pw_;
  if (plan.rgb_)
    rgbLine_.resize(line);
  else
    indexLine_.resize(line);
}

// Only the line for the plan's pixel kind was sized, so the same flag must choose here.
std::span<const std::uint8_t> RowBuilder::Build(std::uint32_t y, const std::uint8_t* grey) {
  return plan_.rgb_ ? BuildLine(y, grey, rgbLine_) : BuildLine(y, grey, indexLine_);
}

template <typename Pixel>
std::span<const std::uint8_t> RowBuilder::BuildLine(std::uint32_t y, const std::uint8_t* grey,
                                                    std::vector<Pixel>& line) {
  const std::uint32_t n = plan_.options_.magnify;
  Pixel* out = line.data();
  if (n == 1) {
    plan_.pattern_.Row(y, reinterpret_cast<std::uint8_t*>(out));
  } else {
    // With magnify 3, picture rows 0 to 2 all take pattern row 0, and picture row 3 takes pattern
    // row 1.
    plan_.pattern_.Row(y / n, patternRow_.data());
    Pixel p;
    for (std::uint32_t k = 0; k < plan_.pattern_.Width(); ++k) {
      std::memcpy(&p, patternRow_.data() + k * sizeof(Pixel), sizeof(Pixel));
      std::fill_n(out + k * n, n, p);
    }
  }
  // Numbers the pw_ pattern columns just written, afresh for each row; 16 bits hold them because
  // pw_ is below 65536.
  std::iota(src_.data(), src_.data() + plan_.pw_, std::uint16_t{0});
  const LineTables<std::int32_t> tables{plan_.separation_.data(), plan_.lowLevel_.data(),
                                        plan_.levelSpan_.data()};
  SynthesizeLine(tables, static_cast<int>(plan_.width_), static_cast<int>(plan_.pw_), grey, out,
                 src_.data());
  // The line is synthesized over the full width; the span stops after the stored pixels.
  return {reinterpret_cast<const std::uint8_t*>(out), plan_.RowBytes()};
}

}  // namespace core
