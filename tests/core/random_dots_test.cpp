// Random dots: the generator gives its published answers, a picture is the same bytes on
// every machine, each dot depends on the seed and its place only, and the colours come
// evenly.
#include "core/random_dots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

namespace {

using core::RandomDots;

// The generator's reference answers (counter, key, output).
TEST(Philox, KnownAnswers) {
  struct Case {
    std::array<std::uint32_t, 4> counter;
    std::array<std::uint32_t, 2> key;
    std::array<std::uint32_t, 4> expected;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {0, 0}, {0x6627e8d5, 0xe169c58d, 0xbc57ac4c, 0x9b00dbd8}},
      {{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff},
       {0xffffffff, 0xffffffff},
       {0x408f276d, 0x41c83b0e, 0xa20bc7c6, 0x6d5451fd}},
      {{0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344},
       {0xa4093822, 0x299f31d0},
       {0xd16cfe09, 0x94fdcceb, 0x5001e420, 0x24126ea1}},
  };
  for (const Case& c : cases) EXPECT_EQ(core::Philox4x32(c.counter, c.key), c.expected);
}

std::uint64_t Fnv1a(const std::uint8_t* bytes, std::size_t size,
                    std::uint64_t h = 0xcbf29ce484222325) {
  for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 0x100000001b3;
  return h;
}

// Rows 0..height-1 one after the other.
std::vector<std::uint8_t> Picture(const RandomDots& dots, std::uint32_t height) {
  std::vector<std::uint8_t> bytes(std::size_t{dots.Width()} * height);
  for (std::uint32_t y = 0; y < height; ++y)
    dots.Row(y, bytes.data() + std::size_t{y} * dots.Width());
  return bytes;
}

std::uint64_t PaletteDigest(const codecs::Palette& palette) {
  std::uint64_t h = 0xcbf29ce484222325;
  for (const codecs::Rgb8& c : palette) {
    const std::uint8_t rgb[] = {c.R, c.G, c.B};
    h = Fnv1a(rgb, 3, h);
  }
  return h;
}

// FNV-1a of fixed pictures, computed once: a compiler, flag or machine that changes one
// dot or one colour is caught.
TEST(RandomDots, FixedPicturesHaveFixedDigests) {
  struct Case {
    std::uint32_t seed;
    int colours;
    std::uint32_t width, height;
    std::uint64_t dots, palette;
  };
  const Case cases[] = {
      {1, 16, 128, 64, 0x567571f08eb96288, 0xc4d8e724541e8e1c},
      {1, 2, 100, 50, 0x4566129a10fa284d, 0xa7aed495b4c89efe},
      {4294967295u, 256, 333, 40, 0x631b9e3f9deb7e1b, 0x3c0330b4c05b26b7},
      {0, 256, 2000, 3, 0x88b1676879123a9e, 0x88be8efe611b362b},
  };
  for (const Case& c : cases) {
    const RandomDots dots(c.seed, c.colours, c.width);
    const std::vector<std::uint8_t> picture = Picture(dots, c.height);
    EXPECT_EQ(Fnv1a(picture.data(), picture.size()), c.dots) << c.seed << " " << c.colours;
    EXPECT_EQ(PaletteDigest(dots.Colours()), c.palette) << c.seed << " " << c.colours;
  }
}

// A dot belongs to its seed, row and column: not to the width, the order rows are asked
// in, or the rows asked before. Another seed or another row gives other dots.
TEST(RandomDots, ADotDependsOnlyOnSeedRowAndColumn) {
  for (const int colours : {2, 16, 256}) {
    const RandomDots wide(7, colours, RandomDots::kMaxWidth);
    const RandomDots narrow(7, colours, 77);
    std::vector<std::uint8_t> a(RandomDots::kMaxWidth), b(RandomDots::kMaxWidth), c(77);
    wide.Row(5, a.data());
    wide.Row(900000, b.data());
    narrow.Row(5, c.data());
    EXPECT_TRUE(std::equal(c.begin(), c.end(), a.begin())) << colours;
    wide.Row(5, b.data());
    EXPECT_EQ(a, b) << colours;

    wide.Row(6, b.data());
    EXPECT_GT(std::count_if(a.begin(), a.end(),
                            [&, i = 0](std::uint8_t v) mutable {
                              return v != b[static_cast<std::size_t>(i++)];
                            }),
              RandomDots::kMaxWidth / 4)
        << colours;
    const RandomDots otherSeed(8, colours, RandomDots::kMaxWidth);
    otherSeed.Row(5, b.data());
    EXPECT_NE(a, b) << colours;
  }
}

// Row writes its width and not a byte more, also where the width ends inside a block.
TEST(RandomDots, RowWritesExactlyItsWidth) {
  for (const int colours : {2, 16, 256}) {
    for (const std::uint32_t width : {1u, 15u, 16u, 17u, 100u, 129u}) {
      const RandomDots dots(3, colours, width);
      std::vector<std::uint8_t> out(width + 64, 0xEE);
      dots.Row(0, out.data());
      EXPECT_TRUE(
          std::all_of(out.begin() + width, out.end(), [](std::uint8_t v) { return v == 0xEE; }))
          << colours << " " << width;
      EXPECT_TRUE(std::all_of(out.begin(), out.begin() + width,
                              [&](std::uint8_t v) { return v < colours; }))
          << colours << " " << width;
    }
  }
}

// Every colour about equally often: over 256 000 dots each count lies within five standard
// deviations of its share (the seeds are fixed, so this passes or fails for good; a
// colour drawn twice as often as another, or one never drawn, lies far outside).
TEST(RandomDots, ColoursAreDrawnEvenly) {
  for (const int colours : {2, 16, 256}) {
    for (const std::uint32_t seed : {1u, 123456789u}) {
      const RandomDots dots(seed, colours, RandomDots::kMaxWidth);
      std::array<int, 256> counts{};
      std::vector<std::uint8_t> row(RandomDots::kMaxWidth);
      constexpr int kRows = 128;
      for (std::uint32_t y = 0; y < kRows; ++y) {
        dots.Row(y, row.data());
        for (const std::uint8_t v : row) ++counts[v];
      }
      const double share = double{RandomDots::kMaxWidth} * kRows / colours;
      for (int c = 0; c < 256; ++c) {
        if (c < colours) {
          EXPECT_NEAR(counts[static_cast<std::size_t>(c)], share, 5 * std::sqrt(share))
              << colours << " colours, seed " << seed << ", colour " << c;
        } else {
          EXPECT_EQ(counts[static_cast<std::size_t>(c)], 0) << colours << " colours";
        }
      }
    }
  }
}

TEST(RandomDots, FixedPalettesOfTwoAndSixteen) {
  const codecs::Rgb8 black{0, 0, 0};
  const RandomDots two(99, 2, 10);
  EXPECT_EQ(two.Colours()[0], black);
  EXPECT_EQ(two.Colours()[1], (codecs::Rgb8{255, 255, 255}));
  EXPECT_TRUE(std::all_of(two.Colours().begin() + 2, two.Colours().end(),
                          [&](const codecs::Rgb8& c) { return c == black; }));

  const std::array<codecs::Rgb8, 16> monitor = {{{0, 0, 0},
                                                 {0, 0, 170},
                                                 {0, 170, 0},
                                                 {0, 170, 170},
                                                 {170, 0, 0},
                                                 {170, 0, 170},
                                                 {170, 85, 0},
                                                 {170, 170, 170},
                                                 {85, 85, 85},
                                                 {85, 85, 255},
                                                 {85, 255, 85},
                                                 {85, 255, 255},
                                                 {255, 85, 85},
                                                 {255, 85, 255},
                                                 {255, 255, 85},
                                                 {255, 255, 255}}};
  for (const std::uint32_t seed : {0u, 99u}) {
    const RandomDots sixteen(seed, 16, 10);
    EXPECT_TRUE(std::equal(monitor.begin(), monitor.end(), sixteen.Colours().begin()));
    EXPECT_TRUE(std::all_of(sixteen.Colours().begin() + 16, sixteen.Colours().end(),
                            [&](const codecs::Rgb8& c) { return c == black; }));
  }
}

// The palette of 256 is the seed's: the same for any width, another for another seed,
// and not the bits of a row of dots (its numbers come from a stream of their own).
TEST(RandomDots, PaletteOf256BelongsToTheSeed) {
  const RandomDots a(42, 256, 10), b(42, 256, 2000), c(43, 256, 10);
  EXPECT_EQ(a.Colours(), b.Colours());
  EXPECT_NE(a.Colours(), c.Colours());
  std::set<std::array<std::uint8_t, 3>> distinct;
  for (const codecs::Rgb8& e : a.Colours()) distinct.insert({e.R, e.G, e.B});
  EXPECT_GT(distinct.size(), 250u);

  std::array<std::uint8_t, 768> rowBytes{};
  const RandomDots dots(42, 256, 768);
  dots.Row(0, rowBytes.data());
  std::array<std::uint8_t, 768> paletteBytes{};
  for (std::size_t i = 0; i < 256; ++i) {
    paletteBytes[3 * i] = a.Colours()[i].R;
    paletteBytes[3 * i + 1] = a.Colours()[i].G;
    paletteBytes[3 * i + 2] = a.Colours()[i].B;
  }
  EXPECT_NE(rowBytes, paletteBytes);
}

}  // namespace
