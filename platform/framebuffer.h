// The 640x480 16-colour picture both graphics backends draw into: pixels, viewport with
// clipping, the 16 palette registers, text justification and 8x8 bitmap text.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/graphics.h"

namespace platform {

inline constexpr int kGraphWidth = 640;
inline constexpr int kGraphHeight = 480;

// A 6-bit display colour as 0xRRGGBB: bits 5, 4, 3 add red, green, blue at one third,
// bits 2, 1, 0 at two thirds, so each channel is 0x00, 0x55, 0xAA or 0xFF.
constexpr std::uint32_t DisplayRgb(std::uint8_t value) {
  // one third and two thirds of full strength
  const auto level = [value](int third, int twoThirds) -> std::uint32_t {
    return 0x55u * (((value >> third) & 1u) + 2u * ((value >> twoThirds) & 1u));
  };
  return (level(5, 2) << 16) | (level(4, 1) << 8) | level(3, 0);
}

// The 16 registers as the adapter sets them when graphics starts: the monitor's colours.
inline constexpr std::array<std::uint8_t, 16> kDefaultPalette = {0,  1,  2,  3,  4,  5,  20, 7,
                                                                 56, 57, 58, 59, 60, 61, 62, 63};

class Framebuffer {
 public:
  // The state right after starting graphics: all colour 0, the whole screen as the
  // viewport with clipping, the default palette, left/top text, drawing colour 15.
  void Reset();

  // An invalid viewport is ignored.
  void SetViewPort(int x1, int y1, int x2, int y2, bool clip);
  void ClearViewPort();
  void SetAllPalette(const PaletteType& palette);
  void SetTextJustify(int horizontal, int vertical);
  // Text in the drawing colour; the glyphs' set bits only, the rest stays.
  void OutTextXY(int x, int y, std::string_view cp437);
  // Coordinates relative to the viewport. The colour is kept as given.
  void PutPixel(int x, int y, std::uint8_t colour);

  std::uint8_t Pixel(int x, int y) const {
    return pixels_[static_cast<std::size_t>(y * kGraphWidth + x)];
  }
  const std::array<std::uint8_t, kGraphWidth * kGraphHeight>& Pixels() const { return pixels_; }
  // 6-bit value of palette register i (0..15).
  std::uint8_t PaletteValue(int i) const { return palette_[static_cast<std::size_t>(i)]; }
  // What the display shows at (x, y): the colour's low four bits through the palette.
  std::uint32_t ShownRgb(int x, int y) const { return DisplayRgb(palette_[Pixel(x, y) & 15]); }

  int ViewX1() const { return x1_; }
  int ViewY1() const { return y1_; }
  int ViewX2() const { return x2_; }
  int ViewY2() const { return y2_; }
  bool Clip() const { return clip_; }
  int JustifyH() const { return justifyH_; }
  int JustifyV() const { return justifyV_; }
  std::uint8_t DrawColour() const { return colour_; }

  // Grows with every change of what the display shows (a backend presents when it moved).
  std::uint64_t Changes() const { return changes_; }

 private:
  void Plot(int x, int y, std::uint8_t colour);

  std::array<std::uint8_t, kGraphWidth * kGraphHeight> pixels_{};
  std::array<std::uint8_t, 16> palette_{};
  int x1_ = 0, y1_ = 0, x2_ = kGraphWidth - 1, y2_ = kGraphHeight - 1;
  bool clip_ = true;
  int justifyH_ = gfx::kLeftText, justifyV_ = gfx::kTopText;
  std::uint8_t colour_ = 15;
  std::uint64_t changes_ = 0;
};

}  // namespace platform
