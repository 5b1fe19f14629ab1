// Writing the stereogram as an 8-bit run-length encoded PCX file with palette, through the
// codec.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "platform/pstring.h"

namespace engine {

// "ORBEL\" + OutputName + ".PCX"
platform::PString PcxOutputPath(const Settings& settings);

// Each returns 0 or the DOS error of the failed create or write.
// Creates the output file at PcxOutputPath and writes the header (DepthInfo.Width
// becomes even).
int WritePcxHeader(Engine& e);
// The same into another path (the command line writes a temporary file).
int WritePcxHeaderTo(Engine& e, const platform::PString& path);
// Appends row CurrentRow and shows the percentage.
int WritePcxRow(Engine& e);
// Appends the palette, corrects the height after an abort, closes the file and clears
// OverwriteConfirmed. After any failure of the file's life the incomplete file is
// removed and the first error returned.
int WritePcxTrailer(Engine& e);

// The percentage shown after row `row` of `height`: row * 100 / height, ties to even.
int ProgressPercent(std::uint16_t row, std::int16_t height);

}  // namespace engine
