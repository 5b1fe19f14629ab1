// Reading PCX inputs: header and palettes, then one decoded scanline a call.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace engine {

// Opens the file, fills DepthInfo and GreyTable (IsDepth) or PatternInfo and
// PatternPalette, and leaves the file at offset 128.
void ReadPcxHeader(Engine& e, bool IsDepth, InputFile& file);
// Decodes the next scanline into DecodedLine.
void DecodePcxLine(Engine& e, bool IsDepth, InputFile& file);

// The two grey rules: a header palette entry rounds each third on its own, a 256-colour
// palette entry (and a 24-bit pixel) rounds the mean.
std::uint8_t GreyOfHeaderEntry(std::uint8_t r, std::uint8_t g, std::uint8_t b);
std::uint8_t GreyOfMean(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// 8 bits in 3 planes: a 24-bit colour image, decoded (for the depth image only) straight
// into grey levels.
inline bool IsTrueColour(const ImageInfo& info) {
  return info.BitsPerPixel == 8 && info.Planes == 3;
}

}  // namespace engine
