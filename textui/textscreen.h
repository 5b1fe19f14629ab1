// Direct writing of texts, frames and bars into the 80x25 text screen, and the cursor shape.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/machine.h"
#include "platform/pstring.h"

namespace textui {

using platform::operator""_cp;
using platform::PString;

inline constexpr PString FrameDouble = "╔╗╚╝═║"_cp;
inline constexpr PString FrameSelector = "╒╕╘╛═│"_cp;

class TextScreen {
 public:
  explicit TextScreen(platform::Machine& machine) : machine(machine) {}

  // Finds the adapter once at start-up: sets VideoBase and CursorBottom and the
  // console's two switches.
  void InitTextScreen();

  void WriteAt(int column, int row, std::string_view text, std::uint8_t attribute);
  void PaintBar(int column, int row, int count, std::uint8_t attribute);
  void FillRow(int column, int row, int count, char character, std::uint8_t attribute);
  void DrawFrame(int left, int top, int right, int bottom, std::uint8_t attribute,
                 std::string_view frame);
  void SetCursorShape(int start, int end);

  platform::Machine& machine;
  // Segment:offset of the first cell, as the adapter has it.
  std::uint32_t VideoBase = 0;
  std::int16_t CursorBottom = 0;

 private:
  void Put(int column, int row, char character, std::uint8_t attribute);
};

}  // namespace textui
