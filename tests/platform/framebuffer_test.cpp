/*
 * Checks the framebuffer through its own reading calls: each test draws, then compares stored
 * values from Pixel or colours from ShownRgb. The fixture resets one Framebuffer before each test,
 * so a test relies on the reset viewport, palette, colour 15 and left/top text placement unless it
 * sets its own. Text tests compare the screen with the bitmaps GlyphOf returns, so they check
 * placement and clipping but not the shape of the letters. The font test covers the bitmaps by
 * themselves.
 */
#include "platform/framebuffer.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/font8x8.h"
#include "platform/pstring.h"

namespace platform {
namespace {

TEST(DisplayRgb, EachChannelHasFourLevels) {
  struct Case {
    std::uint8_t value;
    std::uint32_t rgb;
  };
  // Each channel has two bits: a low one worth 0xAA and a high one worth 0x55. So 20 is 0x10 +
  // 0x04, giving 0x005500 + 0xAA0000 = 0xAA5500, and both bits together give 0xFF.
  const Case cases[] = {{0, 0x000000},    {63, 0xFFFFFF},   {0x20, 0x550000}, {0x04, 0xAA0000},
                        {0x24, 0xFF0000}, {0x10, 0x005500}, {0x02, 0x00AA00}, {0x12, 0x00FF00},
                        {0x08, 0x000055}, {0x01, 0x0000AA}, {0x09, 0x0000FF}, {20, 0xAA5500},
                        {56, 0x555555},   {7, 0xAAAAAA},    {29, 0xAA55FF}};
  for (const Case& c : cases) EXPECT_EQ(DisplayRgb(c.value), c.rgb) << int(c.value);
}

class FramebufferTest : public ::testing::Test {
 protected:
  void SetUp() override { fb.Reset(); }
  Framebuffer fb;
};

TEST_F(FramebufferTest, StartsClearWithTheDefaultPaletteAndColour15) {
  // ASSERT stops at the first wrong pixel; EXPECT would report every one of them.
  for (std::uint8_t p : fb.Pixels()) ASSERT_EQ(p, 0);
  EXPECT_EQ(fb.PaletteValue(6), 20);
  EXPECT_EQ(fb.PaletteValue(8), 56);
  EXPECT_EQ(fb.PaletteValue(15), 63);
  EXPECT_EQ(fb.DrawColour(), 15);
  EXPECT_EQ(fb.JustifyH(), gfx::kLeftText);
  EXPECT_EQ(fb.JustifyV(), gfx::kTopText);
}

TEST_F(FramebufferTest, ColourAbove15IsShownThroughItsLowFourBits) {
  PaletteType pal;
  for (int i = 0; i < 16; ++i)
    pal.Colors[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(i);
  // Only entry 12 is red, so a wrong mask would pick another entry and show another colour.
  pal.Colors[12] = 0x24;
  fb.SetAllPalette(pal);
  fb.PutPixel(3, 4, 0x1C);  // 28: low bits 12
  EXPECT_EQ(fb.Pixel(3, 4), 0x1C);
  EXPECT_EQ(fb.ShownRgb(3, 4), 0xFF0000u);
  // 0xFC & 15 is 12 again, this time with all the high bits set.
  fb.PutPixel(5, 4, 0xFC);
  EXPECT_EQ(fb.ShownRgb(5, 4), 0xFF0000u);
}

TEST_F(FramebufferTest, ViewportOffsetsAndClips) {
  // Both corners belong to the viewport, which is therefore 10 by 10: local (9, 9) lands on (19,
  // 29).
  fb.SetViewPort(10, 20, 19, 29, true);
  fb.PutPixel(0, 0, 1);
  fb.PutPixel(9, 9, 2);
  fb.PutPixel(10, 0, 3);  // right of the viewport
  fb.PutPixel(0, 10, 4);  // below it
  fb.PutPixel(-1, 0, 5);  // left of it
  EXPECT_EQ(fb.Pixel(10, 20), 1);
  EXPECT_EQ(fb.Pixel(19, 29), 2);
  EXPECT_EQ(fb.Pixel(20, 20), 0);
  EXPECT_EQ(fb.Pixel(10, 30), 0);
  EXPECT_EQ(fb.Pixel(9, 20), 0);

  // Without clipping the offset still applies, so local (10, 0) now reaches (20, 20), which stayed
  // 0 above.
  fb.SetViewPort(10, 20, 19, 29, false);
  fb.PutPixel(10, 0, 3);
  EXPECT_EQ(fb.Pixel(20, 20), 3);
  fb.PutPixel(700, 0, 3);  // off the screen: never drawn
  fb.PutPixel(0, 500, 3);

  // Here the right edge lies left of the left one; below, 640 is one past the last column. Both
  // calls must leave the earlier viewport, 10 to 19, in force.
  fb.SetViewPort(5, 5, 4, 4, true);  // invalid: ignored
  EXPECT_EQ(fb.ViewX1(), 10);
  fb.SetViewPort(0, 0, 640, 479, true);
  EXPECT_EQ(fb.ViewX2(), 19);
}

TEST_F(FramebufferTest, ClearViewPortClearsOnlyTheViewport) {
  for (int y = 0; y < kGraphHeight; ++y)
    for (int x = 0; x < kGraphWidth; ++x) fb.PutPixel(x, y, 7);
  fb.SetViewPort(100, 100, 199, 149, true);
  fb.ClearViewPort();
  EXPECT_EQ(fb.Pixel(100, 100), 0);
  EXPECT_EQ(fb.Pixel(199, 149), 0);
  EXPECT_EQ(fb.Pixel(99, 100), 7);
  EXPECT_EQ(fb.Pixel(200, 149), 7);
  EXPECT_EQ(fb.Pixel(150, 150), 7);
}

// Where the glyph of `code` would be with its top left at (left, top): every set bit in
// the drawing colour, every clear bit still `under`.
void ExpectGlyphAt(const Framebuffer& fb, std::uint8_t code, int left, int top,
                   std::uint8_t under) {
  const Glyph& g = GlyphOf(code);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      // Bit 7 is the leftmost column of a glyph row.
      const bool set = g[static_cast<std::size_t>(r)] & (0x80 >> c);
      // The colour 15 is fixed here, so callers must not change the drawing colour. A failed
      // ASSERT leaves only this helper; the calling test goes on.
      ASSERT_EQ(fb.Pixel(left + c, top + r), set ? 15 : under)
          << "glyph " << int(code) << " at row " << r << " column " << c;
    }
}

TEST_F(FramebufferTest, TextIsPlacedByItsJustification) {
  fb.SetTextJustify(gfx::kLeftText, gfx::kBottomText);
  // With bottom justification y is the last row of the text: 479 - 7 = 472.
  fb.OutTextXY(0, 479, "Ab");
  ExpectGlyphAt(fb, 'A', 0, 472, 0);
  ExpectGlyphAt(fb, 'b', 8, 472, 0);

  fb.SetTextJustify(gfx::kLeftText, gfx::kTopText);
  fb.OutTextXY(100, 50, "x");
  ExpectGlyphAt(fb, 'x', 100, 50, 0);

  fb.SetTextJustify(gfx::kRightText, gfx::kCenterText);
  // Two glyphs are 16 wide, so right justification starts at 300 - 16 = 284 and column 300 itself
  // stays free. Centring vertically gives 200 - 4 = 196.
  fb.OutTextXY(300, 200, "yz");
  ExpectGlyphAt(fb, 'y', 284, 196, 0);
  ExpectGlyphAt(fb, 'z', 292, 196, 0);

  fb.SetTextJustify(gfx::kCenterText, gfx::kTopText);
  // Half of the 16 columns lie left of x: 400 - 8 = 392.
  fb.OutTextXY(400, 10, "MN");
  ExpectGlyphAt(fb, 'M', 392, 10, 0);
}

TEST_F(FramebufferTest, TextLeavesTheBackgroundBetweenItsStrokes) {
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) fb.PutPixel(x, y, 4);
  fb.OutTextXY(0, 0, "O");
  ExpectGlyphAt(fb, 'O', 0, 0, 4);
}

TEST_F(FramebufferTest, TextIsClippedAtTheViewport) {
  // The viewport is 12 columns wide, so the second W, starting at column 8, keeps its first four
  // columns and loses the rest.
  fb.SetViewPort(0, 0, 11, 479, true);
  fb.OutTextXY(0, 0, "WW");
  const Glyph& w = GlyphOf('W');
  for (int r = 0; r < 8; ++r) {
    for (int c = 4; c < 8; ++c) EXPECT_EQ(fb.Pixel(8 + c, r), 0) << "clipped column drawn";
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(fb.Pixel(8 + c, r), (w[static_cast<std::size_t>(r)] & (0x80 >> c)) ? 15 : 0);
  }
}

TEST(Font, PrintableAsciiAndTheProgramsLettersHaveTheirOwnGlyphs) {
  // Holds the bitmaps met so far; a failed insert means two codes look alike. The letters below go
  // into the same set, so they must differ from the ASCII glyphs too.
  std::set<Glyph> seen;
  EXPECT_TRUE(HasGlyph(' '));
  EXPECT_EQ(GlyphOf(' '), Glyph{});
  for (int c = 33; c <= 126; ++c) {
    ASSERT_TRUE(HasGlyph(static_cast<std::uint8_t>(c))) << c;
    const Glyph& g = GlyphOf(static_cast<std::uint8_t>(c));
    EXPECT_NE(g, Glyph{}) << "blank glyph for " << c;
    EXPECT_TRUE(seen.insert(g).second) << "glyph of " << c << " repeats another";
  }
  constexpr PString kLetters = "äöüÄÖÜß╔╗╚╝═║"_cp;
  for (const char ch : kLetters.view()) {
    // Codes above 127 would be negative where char is signed.
    const auto code = static_cast<std::uint8_t>(ch);
    EXPECT_TRUE(HasGlyph(code)) << int(code);
    EXPECT_TRUE(seen.insert(GlyphOf(code)).second) << int(code);
  }
  EXPECT_FALSE(HasGlyph(1));
  EXPECT_EQ(GlyphOf(1), Glyph{});
}

}  // namespace
}  // namespace platform
