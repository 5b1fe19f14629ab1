/*
 * Writes characters and attributes straight into the screen memory and sets the cursor shape.
 * InitTextScreen comes first, as it picks the values that depend on the adapter. The drawing
 * methods take screen positions counted from 1, do no clipping and leave the cursor alone, so
 * callers must keep to the 80x25 page.
 */
#include "textui/textscreen.h"

namespace textui {

namespace {
constexpr std::uint32_t kMonoBase = 0xB0000000;
constexpr std::uint32_t kColourBase = 0xB8000000;
constexpr std::uint8_t kMonoMode = 7;

std::size_t CellIndex(int column, int row) {
  // Two bytes per cell: column 3 in row 2 gives (80 + 2) * 2 = 164, with the attribute at 165.
  return static_cast<std::size_t>(((row - 1) * platform::kColumns + (column - 1)) * 2);
}
}  // namespace

void TextScreen::InitTextScreen() {
  // Both start above the limits tested below, so values left untouched count as no EGA.
  std::uint8_t state = 255;
  std::uint8_t switches = 255;
  machine.screen.EgaInformation(state, switches);
  const bool mono = machine.console.LastMode() == kMonoMode;
  // Otherwise CheckSnow keeps the console's setting.
  if (mono || (state <= 1 && switches <= 15)) machine.console.CheckSnow = false;
  VideoBase = mono ? kMonoBase : kColourBase;
  CursorBottom = mono ? 15 : 8;
  machine.console.SetDirectVideo(true);
}

void TextScreen::Put(int column, int row, char character, std::uint8_t attribute) {
  platform::VideoMemory& mem = machine.screen.Memory();
  const std::size_t at = CellIndex(column, row);
  mem[at] = static_cast<std::uint8_t>(character);
  mem[at + 1] = attribute;
}

void TextScreen::WriteAt(int column, int row, std::string_view text, std::uint8_t attribute) {
  for (std::size_t i = 0; i < text.size(); ++i)
    Put(column + static_cast<int>(i), row, text[i], attribute);
}

void TextScreen::PaintBar(int column, int row, int count, std::uint8_t attribute) {
  platform::VideoMemory& mem = machine.screen.Memory();
  for (int i = 0; i < count; ++i) mem[CellIndex(column + i, row) + 1] = attribute;
}

void TextScreen::FillRow(int column, int row, int count, char character, std::uint8_t attribute) {
  for (int i = 0; i < count; ++i) Put(column + i, row, character, attribute);
}

void TextScreen::DrawFrame(int left, int top, int right, int bottom, std::uint8_t attribute,
                           std::string_view frame) {
  // The frame string holds the corners first, then the horizontal and the vertical line. On a
  // frame one cell wide or high the later corner overwrites the earlier.
  Put(left, top, frame[0], attribute);
  Put(right, top, frame[1], attribute);
  Put(left, bottom, frame[2], attribute);
  Put(right, bottom, frame[3], attribute);
  for (int c = left + 1; c <= right - 1; ++c) {
    Put(c, top, frame[4], attribute);
    Put(c, bottom, frame[4], attribute);
  }
  for (int r = top + 1; r <= bottom - 1; ++r) {
    Put(left, r, frame[5], attribute);
    Put(right, r, frame[5], attribute);
  }
}

void TextScreen::SetCursorShape(int start, int end) {
  machine.screen.SetCursorType(static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(end));
}

}  // namespace textui
