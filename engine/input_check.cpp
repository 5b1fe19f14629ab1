#include "engine/input_check.h"

#include <array>
#include <cstdint>

namespace engine {

namespace {

using platform::operator""_cp;
using platform::PString;

constexpr std::int64_t kHeaderSize = 128;
constexpr std::int64_t kPaletteTrailerSize = 769;  // the byte 12 and 256 colours

struct HeaderFacts {
  int bits = 0, planes = 0, bytesPerLine = 0, width = 0, height = 0;
};

std::int16_t Word(const std::array<std::uint8_t, 128>& h, int at) {
  return static_cast<std::int16_t>(h[static_cast<std::size_t>(at)] +
                                   256 * h[static_cast<std::size_t>(at + 1)]);
}

// Reads the header without touching the engine's files; the file is closed again.
// Returns the message for this file, or "" with the facts filled in.
PString CheckOne(platform::FileSystem& files, const PString& path, bool isDepth, bool fileMode,
                 HeaderFacts& facts) {
  platform::FileHandle handle = platform::kNoFile;
  if (files.Open(path, platform::OpenMode::kRead, handle) != 0) {
    return "Datei "_cp + path.view() + " kann nicht geöffnet werden!"_cp.view();
  }
  const std::int64_t size = files.Size(handle);
  std::array<std::uint8_t, 128> h{};
  std::size_t have = 0;
  while (have < h.size()) {
    std::size_t got = 0;
    if (files.Read(handle, h.data() + have, h.size() - have, got) != 0 || got == 0) break;
    have += got;
  }
  files.Close(handle);

  const PString invalid = "Datei "_cp + path.view() + " ist keine gültige PCX-Datei!"_cp.view();
  if (size < kHeaderSize || have < h.size() || h[0] != 10 || h[2] != 1) return invalid;

  facts.bits = h[3];
  facts.planes = h[65];
  facts.bytesPerLine = Word(h, 66);
  facts.width = static_cast<std::int16_t>(Word(h, 8) - Word(h, 4) + 1);
  facts.height = static_cast<std::int16_t>(Word(h, 10) - Word(h, 6) + 1);

  const bool planar = facts.bits == 1 && facts.planes >= 1 && facts.planes <= 4;
  const bool indexed = facts.bits == 8 && facts.planes == 1;
  const bool trueColour = isDepth && facts.bits == 8 && facts.planes == 3;
  if (!planar && !indexed && !trueColour) {
    return "Datei "_cp + path.view() + ": dieses PCX-Format wird nicht unterstützt!"_cp.view();
  }
  if (indexed && size < kHeaderSize + kPaletteTrailerSize) return invalid;

  if (facts.width < 1 || facts.height < 1 || (isDepth && fileMode && facts.width < 2)) {
    return "Datei "_cp + path.view() + ": ungültige Bildgröße!"_cp.view();
  }
  // A row wider than its scanline would take pixels the file never gave.
  const int pixelsPerLine = facts.bits == 1 ? 8 * facts.bytesPerLine : facts.bytesPerLine;
  if (facts.bytesPerLine < 1 || facts.width > pixelsPerLine) return invalid;
  return {};
}

// One scanline's pixels fit DecodedLine (and so its bytes the raw line).
bool ScanlineFits(const HeaderFacts& f) {
  const int pixels = f.bits == 1 ? 8 * f.bytesPerLine : f.bytesPerLine;
  return pixels <= LineCapacity;
}

}  // namespace

platform::PString CheckInputs(Engine& e, const platform::PString& depthPath,
                              const platform::PString& patternPath, bool fileMode) {
  platform::FileSystem& files = e.machine.files;
  HeaderFacts pattern, depth;
  PString message = CheckOne(files, patternPath, false, fileMode, pattern);
  if (!message.empty()) return message;
  message = CheckOne(files, depthPath, true, fileMode, depth);
  if (!message.empty()) return message;
  if (depth.width + pattern.width > LineCapacity || !ScanlineFits(depth) ||
      !ScanlineFits(pattern)) {
    return "Tiefenbild und Muster sind zusammen zu breit (höchstens 3701 Pixel)!"_cp;
  }
  return {};
}

}  // namespace engine
