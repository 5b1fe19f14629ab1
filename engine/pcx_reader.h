// Reading PCX inputs: header and palettes, then one decoded scanline a call.
#pragma once

#include "engine/engine.h"

namespace engine {

// Opens the file, fills DepthInfo and GreyTable (IsDepth) or PatternInfo and
// PatternPalette, and leaves the file at offset 128.
void ReadPcxHeader(Engine& e, bool IsDepth, InputFile& file);
// Decodes the next scanline into DecodedLine.
void DecodePcxLine(Engine& e, bool IsDepth, InputFile& file);

}  // namespace engine
