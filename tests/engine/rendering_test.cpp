/*
 * Checks how an RGB colour becomes a six-bit EGA value, and how a finished OutputLine is drawn at
 * CurrentRow across DepthInfo.Width columns, which needs the graphics screen opened first.
 */
#include <gtest/gtest.h>

#include "engine/engine_rig.h"
#include "engine/rendering.h"

namespace {

using engine::Rgb;

TEST(EgaColourValue, EachChannelByItsLevel) {
  struct Case {
    Rgb colour;
    int value;
  };
  // Each channel has four levels: below 64 no bit, from 64 the high bit (red 32, green 16, blue
  // 8), from 128 the low bit (4, 2, 1), from 192 both. So {128, 64, 200} gives 4 + 16 + 9 = 29.
  const Case cases[] = {
      {{0, 0, 0}, 0},        {{255, 255, 255}, 63},
      {{192, 192, 192}, 63}, {{128, 128, 128}, 7},
      {{64, 64, 64}, 56},    {{255, 0, 0}, 36},
      {{128, 64, 200}, 29},  {{63, 127, 191}, 17},
      {{63, 63, 63}, 0},     {{0, 64, 0}, 0x10},
      {{0, 0, 128}, 0x01},   {{127, 0, 0}, 0x20},
      {{0, 191, 0}, 0x02},   {{0, 0, 192}, 0x09},
      {{191, 0, 0}, 0x04},   {{0, 255, 64}, 0x12 | 0x08},
  };
  for (const Case& c : cases)
    EXPECT_EQ(engine::EgaColourValue(c.colour), c.value)
        << int(c.colour.R) << "," << int(c.colour.G) << "," << int(c.colour.B);
}

TEST(DrawOutputRow, PlotsTheRowOneToOneAndTheScreenClipsTheRest) {
  auto rig = enginetest::MakeRig();
  engine::Engine& e = rig->e;
  engine::OpenGraphicsScreen(e);
  e.DepthInfo.Width = 700;
  e.CurrentRow = 479;
  for (int x = 0; x < 700; ++x)
    e.OutputLine[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(x % 256);
  engine::DrawOutputRow(e);
  const auto& g = rig->vm.graphics;
  for (int x = 0; x < 640; ++x) ASSERT_EQ(g.PixelAt(x, 479), x % 256) << x;
  EXPECT_EQ(g.PixelAt(0, 478), 0);
  EXPECT_EQ(g.plotted, 700);  // every column is handed over; the viewport clips
  EXPECT_EQ(e.CurrentColumn, 700);

  // Row 479 covered the abort hint above. A narrower row draws only its own columns.
  e.CurrentRow = 10;
  e.DepthInfo.Width = 3;
  engine::DrawOutputRow(e);
  EXPECT_EQ(g.PixelAt(2, 10), 2);
  // OutputLine still holds 3 at this column, so 0 shows that the width ended the drawing.
  EXPECT_EQ(g.PixelAt(3, 10), 0);
  engine::CloseGraphicsScreen(e);
  EXPECT_FALSE(g.open);
}

}  // namespace
