/*
 * Turns the two bytes of a DOS text cell into what a terminal can show: the code into a character,
 * the attribute into colours, or into bold and reverse where there are none.
 */
#include "platform/terminal/terminal_cells.h"

#include "platform/cp437.h"

namespace platform::terminal {

char32_t CellCharacter(std::uint8_t code, bool utf8) {
  if (code == 0) return U' ';
  if (utf8) return kCp437ToUnicode[code];
  if (code >= 32 && code < 127) return code;
  if (code == 0xFF) return U' ';  // the non-breaking blank
  if (code == 0xB3 || code == 0xBA) return U'|';
  if (code == 0xC4 || code == 0xCD) return U'-';
  if (code > 0xB3 && code <= 0xDA) return U'+';  // corners, tees and crossings
  return U'?';
}

CellColours AnsiColours(std::uint8_t attribute, int colours) {
  const int fg = attribute & 0x0F;
  const int bg = (attribute >> 4) & 0x07;
  CellColours c;
  c.foreground = kDosToAnsi[static_cast<std::size_t>(fg & 7)];
  c.background = kDosToAnsi[static_cast<std::size_t>(bg)];
  if (fg & 8) {
    // Attribute 0x1E has foreground 14 and background 1: with 16 colours that gives 11 on 4, with
    // eight it gives bold 3 on 4.
    if (colours >= 16) {
      c.foreground += 8;
    } else {
      c.bold = true;
    }
  }
  return c;
}

MonoLook MonoAttributes(std::uint8_t attribute) {
  return MonoLook{(attribute & 0x08) != 0, (attribute & 0x70) != 0};
}

}  // namespace platform::terminal
