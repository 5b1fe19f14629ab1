/*
 * Shows the stereogram on the graphics screen, plotting each output row as palette indices. The
 * pattern palette must be filled before the screen is opened, since its first 16 entries become
 * the screen colours; CurrentRow and OutputLine must be set before each row is drawn.
 */
#include "engine/rendering.h"

#include "platform/i18n.h"
#include "platform/pstring.h"

namespace engine {

namespace {
using platform::operator""_cp;

// What each channel level adds to the 6-bit value: red, green, blue.
constexpr std::uint8_t kRedAdds[4] = {0x00, 0x20, 0x04, 0x24};
constexpr std::uint8_t kGreenAdds[4] = {0x00, 0x10, 0x02, 0x12};
constexpr std::uint8_t kBlueAdds[4] = {0x00, 0x08, 0x01, 0x09};

constexpr platform::PString kAbortHint = platform::TrNoop("Abbruch durch <Esc>"_cp);
}  // namespace

// Dividing by 64 cuts a channel to level 0 to 3. The three tables share no bits, so OR merges
// them: R=200, G=100, B=0 gives 0x24 | 0x10 | 0x00 = 0x34.
std::int8_t EgaColourValue(const Rgb& colour) {
  return static_cast<std::int8_t>(kRedAdds[colour.R / 64] | kGreenAdds[colour.G / 64] |
                                  kBlueAdds[colour.B / 64]);
}

void OpenGraphicsScreen(Engine& e) {
  platform::Graphics& g = e.machine.graphics;
  int driver = platform::gfx::kDetect;
  int mode = 0;
  g.InitGraph(driver, mode, "C:\\ORBEL-3D");
  g.SetViewPort(0, 0, g.GetMaxX(), g.GetMaxY(), true);
  g.ClearViewPort();
  g.SetLineStyle(platform::gfx::kSolidLn, 0, platform::gfx::kNormWidth);
  platform::PaletteType palette;
  palette.Size = 16;
  for (std::size_t i = 0; i < 16; ++i) palette.Colors[i] = EgaColourValue(e.PatternPalette[i]);
  g.SetAllPalette(palette);
  // Bottom justification keeps the hint above the last screen line it is anchored to.
  g.SetTextJustify(platform::gfx::kLeftText, platform::gfx::kBottomText);
  g.OutTextXY(0, g.GetMaxY(), platform::Tr(kAbortHint));
}

void DrawOutputRow(Engine& e) {
  platform::Graphics& g = e.machine.graphics;
  // The counter is the engine's shared CurrentColumn, left equal to DepthInfo.Width afterwards.
  for (e.CurrentColumn = 0; e.CurrentColumn < e.DepthInfo.Width; ++e.CurrentColumn)
    g.PutPixel(e.CurrentColumn, e.CurrentRow, e.OutputLine[e.CurrentColumn]);
}

void CloseGraphicsScreen(Engine& e) {
  e.machine.graphics.CloseGraph();
}

}  // namespace engine
