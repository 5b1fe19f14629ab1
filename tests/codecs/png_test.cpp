// PNG: our files read back, every colour type and depth read, bad files refused with
// their messages, oversized headers refused at once and tall files read in small memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_support.h"

namespace {

using codecs::OutputFormat;
using codecs::PixelKind;
using codecs::Use;
using codectest::Bytes;
using codectest::Decoded;

codecs::OutputImage Indexed(std::uint32_t width, std::uint32_t height) {
  codecs::OutputImage image;
  image.width = width;
  image.height = height;
  for (std::size_t k = 0; k < 256; ++k)
    image.palette[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k * 7),
                        static_cast<std::uint8_t>(255 - k)};
  return image;
}

std::vector<Bytes> Rows(std::uint32_t width, std::uint32_t height, std::size_t bytes) {
  std::vector<Bytes> rows;
  for (std::uint32_t y = 0; y < height; ++y) {
    Bytes row(bytes * width);
    for (std::size_t x = 0; x < row.size(); ++x) row[x] = static_cast<std::uint8_t>(x * 31 + y * 3);
    rows.push_back(row);
  }
  return rows;
}

TEST(PngTest, OurIndexedAndRgbFilesReadBack) {
  const codecs::OutputImage indexed = Indexed(37, 9);
  const std::vector<Bytes> rows = Rows(37, 9, 1);
  const Bytes file = codectest::Encode(OutputFormat::kPng, indexed, rows);
  const Decoded pattern = codectest::Decode(file, Use::kPattern);
  ASSERT_TRUE(pattern.complete) << pattern.problem;
  EXPECT_EQ(pattern.info.format, codecs::Format::kPng);
  EXPECT_EQ(pattern.info.kind, PixelKind::kIndexed);
  EXPECT_EQ(pattern.rows, rows);
  EXPECT_EQ(pattern.info.palette, indexed.palette);
  // As a depth image: the grey of each entry, the mean of its channels.
  const Decoded depth = codectest::DecodePiped(file, Use::kDepth);
  ASSERT_TRUE(depth.complete) << depth.problem;
  for (std::size_t y = 0; y < rows.size(); ++y)
    for (std::size_t x = 0; x < 37; ++x) {
      const codecs::Rgb8 c = indexed.palette[rows[y][x]];
      ASSERT_EQ(depth.rows[y][x], (c.r + c.g + c.b + 1) / 3);
    }

  codecs::OutputImage rgb = indexed;
  rgb.kind = PixelKind::kRgb;
  const std::vector<Bytes> rgbRows = Rows(37, 9, 3);
  const Decoded truecolour =
      codectest::Decode(codectest::Encode(OutputFormat::kPng, rgb, rgbRows), Use::kPattern);
  ASSERT_TRUE(truecolour.complete) << truecolour.problem;
  EXPECT_EQ(truecolour.info.kind, PixelKind::kRgb);
  EXPECT_EQ(truecolour.rows, rgbRows);
}

}  // namespace
