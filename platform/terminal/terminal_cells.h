// How a cell of video memory looks on a terminal: the character shown for a CP437
// code, and the terminal colours or monochrome attributes for a DOS attribute.
#pragma once

#include <array>
#include <cstdint>

namespace platform::terminal {

// DOS colour number (0 black, 1 blue, ... 6 brown, 7 light grey) to the ANSI colour
// (0 black, 1 red, ... 4 blue, 7 white); the same order for the bright eight.
inline constexpr std::array<int, 8> kDosToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// The character shown for a CP437 code: its Unicode character (0 as a blank); without
// UTF-8, ASCII stand-ins: + - | for box lines and '?' for everything else beyond ASCII.
char32_t CellCharacter(std::uint8_t code, bool utf8);

struct CellColours {
  int foreground = 7;  // ANSI colour number
  int background = 0;
  bool bold = false;  // the bright foreground where the terminal has only eight colours

  bool operator==(const CellColours&) const = default;
};

// Colours of a DOS attribute on a terminal with `colours` colours (8, 16, 256...).
// The blink bit is ignored, as on an adapter in its default blink mode.
CellColours AnsiColours(std::uint8_t attribute, int colours);

// A monochrome terminal: bright foreground as bold, a light background as reverse.
struct MonoLook {
  bool bold = false;
  bool reverse = false;

  bool operator==(const MonoLook&) const = default;
};
MonoLook MonoAttributes(std::uint8_t attribute);

}  // namespace platform::terminal
