/*
 * Holds the picture in memory as one byte per pixel and draws into it relative to the viewport.
 * Text and single pixels both go through Plot, which applies the clipping. Methods that touch
 * pixels or palette raise the change counter once per call, while viewport and justification
 * affect only later drawing and leave it alone.
 */
#include "platform/framebuffer.h"

#include <algorithm>

#include "platform/font8x8.h"

namespace platform {

namespace {
constexpr int kGlyphSize = 8;
}  // namespace

void Framebuffer::Reset() {
  pixels_.fill(0);
  palette_ = kDefaultPalette;
  x1_ = y1_ = 0;
  x2_ = kGraphWidth - 1;
  y2_ = kGraphHeight - 1;
  clip_ = true;
  justifyH_ = gfx::kLeftText;
  justifyV_ = gfx::kTopText;
  colour_ = 15;
  // The counter goes on rather than back to zero, so a backend comparing values notices the reset.
  ++changes_;
}

void Framebuffer::SetViewPort(int x1, int y1, int x2, int y2, bool clip) {
  if (x1 < 0 || y1 < 0 || x2 >= kGraphWidth || y2 >= kGraphHeight || x1 > x2 || y1 > y2) return;
  x1_ = x1;
  y1_ = y1;
  x2_ = x2;
  y2_ = y2;
  clip_ = clip;
}

void Framebuffer::ClearViewPort() {
  for (int y = y1_; y <= y2_; ++y) {
    const auto row = pixels_.begin() + y * kGraphWidth;
    // The end of the range is exclusive, so +1 includes column x2_.
    std::fill(row + x1_, row + x2_ + 1, std::uint8_t{0});
  }
  ++changes_;
}

void Framebuffer::SetAllPalette(const PaletteType& palette) {
  // A Size below 16 leaves the remaining registers as they were; a larger one is cut to 16.
  const std::size_t n = std::min<std::size_t>(palette.Size, palette_.size());
  for (std::size_t i = 0; i < n; ++i)
    palette_[i] = static_cast<std::uint8_t>(palette.Colors[i] & 63);
  ++changes_;
}

void Framebuffer::SetTextJustify(int horizontal, int vertical) {
  if (horizontal < gfx::kLeftText || horizontal > gfx::kRightText) return;
  if (vertical < gfx::kBottomText || vertical > gfx::kTopText) return;
  justifyH_ = horizontal;
  justifyV_ = vertical;
}

void Framebuffer::Plot(int x, int y, std::uint8_t colour) {
  const int sx = x1_ + x;
  const int sy = y1_ + y;
  // Without clipping, drawing may leave the viewport but not the screen: with x1_ 100, x -5 lands
  // in column 95.
  if (clip_ && (sx > x2_ || sy > y2_ || x < 0 || y < 0)) return;
  if (sx < 0 || sy < 0 || sx >= kGraphWidth || sy >= kGraphHeight) return;
  pixels_[static_cast<std::size_t>(sy * kGraphWidth + sx)] = colour;
}

void Framebuffer::PutPixel(int x, int y, std::uint8_t colour) {
  Plot(x, y, colour);
  ++changes_;
}

void Framebuffer::OutTextXY(int x, int y, std::string_view cp437) {
  const int width = kGlyphSize * static_cast<int>(cp437.size());
  int left = x;
  // Three characters are 24 pixels wide, so at x 100 centred text starts at 88 and right-justified
  // text at 76, ending in column 99.
  if (justifyH_ == gfx::kCenterText) left = x - width / 2;
  if (justifyH_ == gfx::kRightText) left = x - width;
  int top = y;
  if (justifyV_ == gfx::kCenterText) top = y - kGlyphSize / 2;
  // Puts the glyph's last row on y itself: y 50 gives top 43.
  if (justifyV_ == gfx::kBottomText) top = y - (kGlyphSize - 1);
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    const Glyph& glyph = GlyphOf(static_cast<std::uint8_t>(cp437[i]));
    const int gx = left + kGlyphSize * static_cast<int>(i);
    for (int row = 0; row < kGlyphSize; ++row)
      for (int col = 0; col < kGlyphSize; ++col)
        if (glyph[static_cast<std::size_t>(row)] & (0x80 >> col))
          Plot(gx + col, top + row, colour_);
  }
  ++changes_;
}

}  // namespace platform
