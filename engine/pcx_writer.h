// Writing the stereogram as an 8-bit run-length encoded PCX file with palette.
#pragma once

#include "engine/engine.h"
#include "platform/pstring.h"

namespace engine {

// "ORBEL\" + OutputName + ".PCX"
platform::PString PcxOutputPath(const shell::Settings& settings);

// Each returns 0 or the DOS error of the failed create or write.
// Creates the output file at PcxOutputPath and writes the header (DepthInfo.Width
// becomes even).
int WritePcxHeader(Engine& e);
// The same into another path (the command line writes a temporary file).
int WritePcxHeaderTo(Engine& e, const platform::PString& path);
// Appends row CurrentRow and shows the percentage.
int WritePcxRow(Engine& e);
// Appends the palette, corrects the height after an abort, closes the file and clears
// OverwriteConfirmed.
int WritePcxTrailer(Engine& e);

}  // namespace engine
