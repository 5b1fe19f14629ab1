#include "engine/rows.h"

#include "engine/pcx_reader.h"

namespace engine {

void PrepareDepthRow(Engine& e) {
  DecodePcxLine(e, true, e.DepthFile);
  const int width = e.DepthInfo.Width;
  const bool invert = e.settings.InvertDepth;
  // A 24-bit depth image is decoded straight into grey levels.
  const bool direct = IsTrueColour(e.DepthInfo);
  for (int x = 0; x < width; ++x) {
    const std::uint8_t v = e.DecodedLine[static_cast<std::size_t>(x)];
    const std::uint8_t grey = direct ? v : e.GreyTable[v];
    e.DepthLine[static_cast<std::size_t>(x)] =
        invert ? static_cast<std::uint8_t>(255 - grey) : grey;
  }
}

void PreparePatternRow(Engine& e) {
  // Every PatternInfo.Height rows the pattern starts again with its first scanline.
  if (e.CurrentRow % e.PatternInfo.Height == 0) e.PatternFile.Seek(codecs::pcx::kFirstScanline);
  DecodePcxLine(e, false, e.PatternFile);
  const int width = e.PatternInfo.Width;
  for (int i = 0; i < width; ++i) {
    e.SourceColumnLine[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i);
    e.OutputLine[static_cast<std::size_t>(i)] = e.DecodedLine[static_cast<std::size_t>(i)];
  }
}

}  // namespace engine
