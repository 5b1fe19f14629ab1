// Raised text: the largest whole factor within 90 % of the width and 60 % of the height,
// the text centred, its letters the font's pixels at 255 on 0.
#include "core/text_depth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using core::TextDepth;

}  // namespace

namespace core {
void PrintTo(const TextDepth::Box& b, std::ostream* os) {
  *os << "{left " << b.left << ", top " << b.top << ", " << b.width << "x" << b.height << "}";
}
}  // namespace core

namespace {

struct SizeCase {
  std::string text;
  std::uint32_t width, height;
  std::uint32_t factor;
  TextDepth::Box box;
};

TEST(TextDepth, FactorAndBox) {
  const SizeCase cases[] = {
      // Both limits give 36.
      {"3D", 640, 480, 36, {32, 96, 576, 288}},
      // The width limits: 14.4.
      {"ORBEL", 640, 480, 14, {40, 184, 560, 112}},
      // 72 is exactly 90 % of 80: the bound itself is allowed; one pixel less is not.
      {"A", 80, 200, 9, {4, 64, 72, 72}},
      {"A", 79, 200, 8, {7, 68, 64, 64}},
      // 24 is exactly 60 % of 40; one pixel less is not.
      {"AB", 200, 40, 3, {76, 8, 48, 24}},
      {"AB", 200, 39, 2, {84, 11, 32, 16}},
      // Odd remainders: the extra pixel lies right of and below the text.
      {"A", 17, 17, 1, {4, 4, 8, 8}},
      {"A", 16, 16, 1, {4, 4, 8, 8}},
      // The widest picture, a long text.
      {std::string(7372, 'x'), 65535, 65535, 1, {3279, 32763, 58976, 8}},
  };
  for (const SizeCase& c : cases) {
    const TextDepth t(c.text, c.width, c.height);
    SCOPED_TRACE(c.text.substr(0, 8) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    EXPECT_TRUE(t.Fits());
    EXPECT_EQ(t.Factor(), c.factor);
    EXPECT_EQ(t.TextBox(), c.box);
  }
}

TEST(TextDepth, RefusedWhereEvenFactorOneDoesNotFit) {
  const SizeCase cases[] = {
      {"ORBEL-3D", 16, 16, 0, {}},                    // 64 pixels of text, 14 allowed
      {std::string(7373, 'x'), 65535, 65535, 0, {}},  // one letter too many
      {"A", 16, 13, 0, {}},                           // below the smallest size
      {"A", 65536, 100, 0, {}},                       // above the largest
      {"", 640, 480, 0, {}},                          // nothing to raise
  };
  for (const SizeCase& c : cases) {
    const TextDepth t(c.text, c.width, c.height);
    EXPECT_FALSE(t.Fits()) << c.text.size() << " " << c.width << "x" << c.height;
    EXPECT_EQ(t.Factor(), 0u);
  }
  // A refused text still gives flat rows.
  const TextDepth t("ORBEL-3D", 16, 16);
  std::vector<std::uint8_t> row(16, 7);
  for (std::uint32_t y = 0; y < 16; ++y) {
    t.Row(y, row.data());
    EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](std::uint8_t v) { return v == 0; }));
  }
}

// The font's "3", drawn here on its own: each text pixel is a factor x factor square of
// 255, the letters side by side from the box's left edge, everything else 0, and no byte
// written past the width.
constexpr std::string_view kThree[8] = {
    ".#####..", "....#...", "...#....", "....#...", ".....#..", ".#...#..", "..###...", "........",
};

TEST(TextDepth, PixelsAreTheFontsGlyphsScaled) {
  struct Case {
    std::string text;
    std::uint32_t width, height, factor;
  };
  const Case cases[] = {{"3", 16, 16, 1}, {"33", 48, 32, 2}, {"3", 101, 77, 5}};
  for (const Case& c : cases) {
    const TextDepth t(c.text, c.width, c.height);
    ASSERT_EQ(t.Factor(), c.factor) << c.text;
    const TextDepth::Box box = t.TextBox();
    std::vector<std::uint8_t> row(c.width + 8, 0xEE);
    for (std::uint32_t y = 0; y < c.height; ++y) {
      t.Row(y, row.data());
      for (std::uint32_t x = 0; x < c.width; ++x) {
        bool lit = false;
        if (x >= box.left && x < box.left + box.width && y >= box.top && y < box.top + box.height) {
          const std::uint32_t fx = (x - box.left) / c.factor, fy = (y - box.top) / c.factor;
          lit = kThree[fy][fx % 8] == '#';
        }
        ASSERT_EQ(row[x], lit ? 255 : 0) << c.text << " at " << x << "," << y;
      }
      ASSERT_TRUE(
          std::all_of(row.begin() + c.width, row.end(), [](std::uint8_t v) { return v == 0xEE; }));
    }
  }
}

}  // namespace
