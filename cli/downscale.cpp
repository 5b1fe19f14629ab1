/*
 * Shrinks a streamed picture by averaging square blocks. Each source row is first reduced to
 * colour sums per block across, then added to the running sums, and a finished block row is
 * divided out into the target picture. The reduction touches no shared state, but the adding must
 * follow the order of the rows.
 */
#include "cli/downscale.h"

#include <algorithm>

namespace cli {

Downscaler::Downscaler(std::uint32_t width, std::uint32_t height, codecs::PixelKind kind,
                       const codecs::Palette& palette, std::uint32_t mostWidth,
                       std::uint32_t mostHeight)
    : sourceWidth_(std::max(1u, width)),
      sourceHeight_(std::max(1u, height)),
      kind_(kind),
      palette_(palette) {
  const auto up = [](std::uint32_t a, std::uint32_t b) { return (a + b - 1) / b; };
  mostWidth = std::max(1u, mostWidth);
  mostHeight = std::max(1u, mostHeight);
  // The larger need of both directions wins, which keeps the proportions: 3000x2000 into 1000x1000
  // needs 3 and 2, so the factor is 3 and the result 1000x667.
  factor_ = std::max({1u, up(sourceWidth_, mostWidth), up(sourceHeight_, mostHeight)});
  width_ = up(sourceWidth_, factor_);
  height_ = up(sourceHeight_, factor_);
  sums_.assign(std::size_t{width_} * 3, 0);
  rowSums_.assign(std::size_t{width_} * 3, 0);
  rgb_.assign(std::size_t{width_} * height_ * 3, 0);
}

void Downscaler::AddRow(const std::uint8_t* row) {
  ReduceRow(row, rowSums_.data());
  AddReduced(rowSums_.data());
}

void Downscaler::ReduceRow(const std::uint8_t* row, std::uint32_t* sums) const {
  for (std::uint32_t x = 0; x < sourceWidth_; x += factor_, sums += 3) {
    // The last block may be narrower: 1000 pixels at factor 3 make 334 blocks, the last of one
    // pixel.
    const std::uint32_t end = std::min(sourceWidth_, x + factor_);
    std::uint32_t r = 0, g = 0, b = 0;
    if (kind_ == codecs::PixelKind::kIndexed) {
      for (std::uint32_t i = x; i < end; ++i) {
        const codecs::Rgb8& c = palette_[row[i]];
        r += c.R;
        g += c.G;
        b += c.B;
      }
    } else {
      for (const std::uint8_t* p = row + std::size_t{x} * 3; p < row + std::size_t{end} * 3;
           p += 3) {
        r += p[0];
        g += p[1];
        b += p[2];
      }
    }
    sums[0] = r;
    sums[1] = g;
    sums[2] = b;
  }
}

void Downscaler::AddReduced(const std::uint32_t* sums) {
  // Surplus rows are dropped, as the target has no room for them.
  if (row_ >= sourceHeight_) return;
  for (std::size_t i = 0; i < sums_.size(); ++i) sums_[i] += sums[i];
  ++row_;
  if (row_ % factor_ == 0 || row_ == sourceHeight_) EmitRow();
}

void Downscaler::EmitRow() {
  // Recovers the block row from the count of rows added. With 1000 rows at factor 3 the last call
  // has row_ 1000, giving target 333 and a block of one row.
  const std::uint32_t target = (row_ - 1) / factor_;
  const std::uint32_t rows = row_ - target * factor_;
  std::uint8_t* out = rgb_.data() + std::size_t{target} * width_ * 3;
  for (std::uint32_t x = 0; x < width_; ++x) {
    const std::uint32_t columns = std::min(factor_, sourceWidth_ - x * factor_);
    const std::uint64_t count = std::uint64_t{columns} * rows;
    for (int c = 0; c < 3; ++c) {
      std::uint64_t& s = sums_[std::size_t{x} * 3 + c];
      // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives 12 / 4 = 3. The
      // sum is then cleared for the next block row.
      out[std::size_t{x} * 3 + c] = static_cast<std::uint8_t>((s + count / 2) / count);
      s = 0;
    }
  }
}

}  // namespace cli
