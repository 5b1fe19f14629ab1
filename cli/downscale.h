// A picture that streams row by row, shrunk on the side to fit the monitor: by the
// smallest whole factor that fits, each pixel the mean of the block of pixels it stands
// for. Memory is that of the shrunk picture; nothing is allocated per row.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/image.h"

namespace cli {

class Downscaler {
 public:
  // A picture of width x height pixels of `kind` (through `palette` when indexed), to fit
  // within most_width x most_height (each at least 1).
  Downscaler(std::uint32_t width, std::uint32_t height, codecs::PixelKind kind,
             const codecs::Palette& palette, std::uint32_t mostWidth, std::uint32_t mostHeight);

  // 1 for a picture that fits, else k for 1:k.
  std::uint32_t Factor() const { return factor_; }
  std::uint32_t Width() const { return width_; }
  std::uint32_t Height() const { return height_; }
  // The next row from the top: indices, or R, G, B a pixel.
  void AddRow(const std::uint8_t* row);
  // The same in two steps, the first on any thread: a row's sums over the blocks across
  // (Width() * 3 of them), then those sums added in the rows' order.
  void ReduceRow(const std::uint8_t* row, std::uint32_t* sums) const;
  void AddReduced(const std::uint32_t* sums);
  // R, G, B a pixel, row after row: complete once every row was added.
  const std::vector<std::uint8_t>& Rgb() const { return rgb_; }

 private:
  void EmitRow();

  std::uint32_t sourceWidth_, sourceHeight_;
  codecs::PixelKind kind_;
  codecs::Palette palette_;
  std::uint32_t factor_, width_, height_;
  std::uint32_t row_ = 0;               // source rows added
  std::vector<std::uint64_t> sums_;     // the block row being gathered, 3 a target pixel
  std::vector<std::uint32_t> rowSums_;  // AddRow's row, reduced
  std::vector<std::uint8_t> rgb_;
};

}  // namespace cli
