// The picture for the monitor: the smallest whole factor that fits the room, the aspect
// kept, each pixel the rounded mean of its block (edge blocks of fewer pixels too), a
// palette picture through its colours, and a picture that fits left as it is.
#include "cli/downscale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using codecs::PixelKind;

struct SizeCase {
  std::uint32_t width, height, mostWidth, mostHeight;
  std::uint32_t factor, shownWidth, shownHeight;
};

class Sizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Sizes, TakeTheSmallestWholeFactorThatFitsWithTheAspectKept) {
  const SizeCase& c = GetParam();
  const cli::Downscaler d(c.width, c.height, PixelKind::kRgb, {}, c.mostWidth, c.mostHeight);
  EXPECT_EQ(d.Factor(), c.factor);
  EXPECT_EQ(d.Width(), c.shownWidth);
  EXPECT_EQ(d.Height(), c.shownHeight);
  EXPECT_LE(d.Width(), c.mostWidth);
  EXPECT_LE(d.Height(), c.mostHeight);
  // A smaller factor would not fit.
  if (d.Factor() > 1) {
    const std::uint32_t k = d.Factor() - 1;
    EXPECT_TRUE((c.width + k - 1) / k > c.mostWidth || (c.height + k - 1) / k > c.mostHeight);
  }
  // Each side shrunk by the same factor, to within the one partial block at its end.
  EXPECT_EQ((c.width + d.Factor() - 1) / d.Factor(), d.Width());
  EXPECT_EQ((c.height + d.Factor() - 1) / d.Factor(), d.Height());
  EXPECT_EQ(d.Rgb().size(), std::size_t{d.Width()} * d.Height() * 3);
}

INSTANTIATE_TEST_SUITE_P(
    Shrink, Sizes,
    ::testing::Values(SizeCase{640, 480, 1024, 768, 1, 640, 480},      // fits
                      SizeCase{1024, 768, 1024, 768, 1, 1024, 768},    // fits exactly
                      SizeCase{1025, 768, 1024, 768, 2, 513, 384},     // one column too many
                      SizeCase{4000, 1000, 1000, 1000, 4, 1000, 250},  // the width decides
                      SizeCase{1000, 4000, 1920, 1080, 4, 250, 1000},  // the height decides
                      SizeCase{7, 5, 2, 2, 4, 2, 2},                   // partial edge blocks
                      SizeCase{65535, 3, 1920, 1080, 35, 1873, 1},     // a wide strip
                      SizeCase{300, 200, 1, 1, 300, 1, 1}),            // one pixel of room
    [](const auto& info) { return "Case" + std::to_string(info.index); });

std::vector<std::uint8_t> Shrunk(cli::Downscaler& d, const std::vector<std::uint8_t>& picture,
                                 std::size_t rowBytes) {
  for (std::size_t at = 0; at < picture.size(); at += rowBytes) d.AddRow(picture.data() + at);
  return d.Rgb();
}

// 3x3 into 2x2: a block of four, two of two at the edges, one alone in the corner; means
// rounded half up.
TEST(Shrink, EachPixelIsTheRoundedMeanOfItsBlock) {
  // clang-format off
  const std::vector<std::uint8_t> picture = {
      10, 1, 7,    20, 2, 7,    30, 0, 7,
      40, 0, 7,    50, 0, 9,    60, 255, 7,
      70, 5, 7,    80, 6, 7,    91, 3, 200,
  };
  const std::vector<std::uint8_t> expected = {
      30, 1, 8,    45, 128, 7,
      75, 6, 7,    91, 3, 200,
  };
  // clang-format on
  cli::Downscaler d(3, 3, PixelKind::kRgb, {}, 2, 2);
  ASSERT_EQ(d.Factor(), 2u);
  EXPECT_EQ(Shrunk(d, picture, 9), expected);
}

TEST(Shrink, APaletteOneGoesThroughItsColours) {
  codecs::Palette palette{};
  palette[0] = {0, 0, 0};
  palette[1] = {255, 255, 255};
  palette[7] = {100, 50, 10};
  palette[200] = {1, 2, 3};
  // 4x2 into 2x1: the left block black and white, the right one two colours twice.
  const std::vector<std::uint8_t> picture = {0, 1, 7, 200, 1, 0, 200, 7};
  cli::Downscaler d(4, 2, PixelKind::kIndexed, palette, 2, 1);
  ASSERT_EQ(d.Factor(), 2u);
  EXPECT_EQ(Shrunk(d, picture, 4), (std::vector<std::uint8_t>{128, 128, 128, 51, 26, 7}));
}

TEST(Shrink, APictureThatFitsIsShownAsItIs) {
  codecs::Palette palette{};
  for (int i = 0; i < 256; ++i)
    palette[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i),
                                            static_cast<std::uint8_t>(255 - i),
                                            static_cast<std::uint8_t>(i * 7)};
  std::vector<std::uint8_t> indices, rgb;
  for (int i = 0; i < 5 * 4; ++i) {
    const auto index = static_cast<std::uint8_t>(i * 37 + 11);
    indices.push_back(index);
    rgb.insert(rgb.end(), {palette[index].R, palette[index].G, palette[index].B});
  }
  cli::Downscaler fromRgb(5, 4, PixelKind::kRgb, {}, 5, 4);
  cli::Downscaler fromPalette(5, 4, PixelKind::kIndexed, palette, 6, 400);
  EXPECT_EQ(fromRgb.Factor(), 1u);
  EXPECT_EQ(Shrunk(fromRgb, rgb, 15), rgb);
  EXPECT_EQ(Shrunk(fromPalette, indices, 5), rgb);
}

}  // namespace
