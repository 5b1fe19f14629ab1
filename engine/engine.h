// The engine's state: what it keeps of the two inputs, their colour tables, the line
// buffers a stereogram row is built in, and the row and column counters. One instance
// lives for the whole program; nothing in it is allocated while a run goes on.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "codecs/image.h"
#include "engine/buffered_file.h"
#include "engine/settings.h"
#include "platform/machine.h"
#include "textui/textscreen.h"

namespace engine {

inline constexpr int LineCapacity = 3701;
inline constexpr int SourceColumnCapacity = 5551;
inline constexpr long double DepthFactor = 0.25L;
// The decoder's raw scanline: room for three planes of a full line (24-bit depth images)
// plus a run of up to 63 bytes that crosses the end of the scanline.
inline constexpr int RawLineCapacity = 3 * LineCapacity + 63;

static_assert(std::numeric_limits<long double>::digits == 64,
              "the separations need the 80-bit extended format");

struct ImageInfo {
  std::int16_t BitsPerPixel = 0;
  std::int16_t BytesPerLine = 0;
  std::int16_t Planes = 0;
  std::int16_t LineBytes = 0;
  std::int16_t Width = 0;
  std::int16_t Height = 0;
};

using Rgb = codecs::Rgb8;

struct Engine {
  Engine(platform::Machine& machine, textui::TextScreen& text, Settings& settings,
         std::uint8_t& lastKey)
      : machine(machine), text(text), settings(settings), LastKey(lastKey) {}

  platform::Machine& machine;
  textui::TextScreen& text;
  Settings& settings;
  std::uint8_t& LastKey;

  ImageInfo DepthInfo;
  ImageInfo PatternInfo;
  std::array<Rgb, 256> PatternPalette{};
  std::array<std::uint8_t, 256> GreyTable{};
  std::array<std::uint8_t, LineCapacity> DecodedLine{};
  std::array<std::uint8_t, LineCapacity> DepthLine{};
  std::array<std::uint8_t, LineCapacity> OutputLine{};
  std::array<std::uint16_t, SourceColumnCapacity> SourceColumnLine{};
  std::uint16_t CurrentRow = 0;
  std::uint16_t CurrentColumn = 0;

  // The decoder's own buffer of one decompressed scanline, all planes.
  std::array<std::uint8_t, RawLineCapacity> RawLine{};
  // Separations by grey level for the pattern width SeparationWidth (0: not yet built).
  std::array<std::int16_t, 256> SeparationTable{};
  // For each grey level, the lowest level of the same separation and how many levels
  // above it share it (the separation never grows with the level, so they are one range).
  std::array<std::uint8_t, 256> SeparationLowLevel{};
  std::array<std::uint8_t, 256> SeparationLevelSpan{};
  std::int16_t SeparationWidth = 0;
  // Rows stored in the output file since its header was written.
  std::uint16_t RowsWritten = 0;

  InputFile DepthFile;
  InputFile PatternFile;
  OutputFile PcxOutput;
};

}  // namespace engine
