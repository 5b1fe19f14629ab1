// Reading PCX inputs through the codec: header and palettes, then one decoded scanline a
// call.
#pragma once

#include "codecs/pcx.h"
#include "engine/engine.h"

namespace engine {

// Opens the file, fills DepthInfo and GreyTable (IsDepth) or PatternInfo and
// PatternPalette, and leaves the file at offset 128.
void ReadPcxHeader(Engine& e, bool IsDepth, InputFile& file);
// Decodes the next scanline into DecodedLine.
void DecodePcxLine(Engine& e, bool IsDepth, InputFile& file);

// 8 bits in 3 planes: a 24-bit colour image, decoded (for the depth image only) straight
// into grey levels.
inline bool IsTrueColour(const ImageInfo& info) {
  return codecs::pcx::IsTrueColour(info.BitsPerPixel, info.Planes);
}

}  // namespace engine
