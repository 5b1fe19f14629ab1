// The 8x8 bitmap font of graphics text, drawn for this program.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

// Eight rows from the top, the leftmost pixel in the top bit. Codes without a glyph
// of their own are blank.
using Glyph = std::array<std::uint8_t, 8>;

const Glyph& GlyphOf(std::uint8_t code);
// True where the font has a drawn glyph for the code (the blank has one too).
bool HasGlyph(std::uint8_t code);

}  // namespace platform
