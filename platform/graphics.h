// The graphics layer: a 16-colour pixel screen with palette, viewport and bitmap text.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace platform {

// Size (16) followed by 16 six-bit colour values.
struct PaletteType {
  std::uint8_t Size = 16;
  std::array<std::int8_t, 16> Colors{};
};

namespace gfx {
inline constexpr int kDetect = 0;
// What detection finds: the VGA adapter in its 640x480 16-colour mode.
inline constexpr int kVga = 9;
inline constexpr int kVgaHi = 2;
inline constexpr int kSolidLn = 0;
inline constexpr int kNormWidth = 1;
inline constexpr int kLeftText = 0;
inline constexpr int kBottomText = 0;
inline constexpr int kCenterText = 1;
inline constexpr int kRightText = 2;
inline constexpr int kTopText = 2;
}  // namespace gfx

class Graphics {
 public:
  virtual ~Graphics() = default;
  // Starts graphics. Where no screen can be had the layer ends the program with its
  // own message and exit code 1.
  virtual void InitGraph(int& driver, int& mode, std::string_view driverPath) = 0;
  virtual int GetMaxX() = 0;
  virtual int GetMaxY() = 0;
  virtual void SetViewPort(int x1, int y1, int x2, int y2, bool clip) = 0;
  virtual void ClearViewPort() = 0;
  virtual void SetLineStyle(int style, unsigned pattern, int thickness) = 0;
  virtual void SetAllPalette(const PaletteType& palette) = 0;
  virtual void SetTextJustify(int horizontal, int vertical) = 0;
  virtual void OutTextXY(int x, int y, std::string_view cp437) = 0;
  virtual void PutPixel(int x, int y, std::uint8_t colour) = 0;
  virtual void CloseGraph() = 0;
};

}  // namespace platform
