#include "engine/input_check.h"

#include <cstdint>

#include "codecs/pcx.h"
#include "platform/i18n.h"

namespace engine {

namespace {

namespace pcx = codecs::pcx;
using platform::operator""_cp;
using platform::PString;

// Reads the header without touching the engine's files; the file is closed again.
// Returns the message for this file, or "" with the facts filled in.
PString CheckOne(platform::FileSystem& files, const PString& path, bool isDepth, bool fileMode,
                 pcx::Facts& facts) {
  platform::FileHandle handle = platform::kNoFile;
  if (files.Open(path, platform::OpenMode::kRead, handle) != 0) {
    return platform::Tr("Datei %s kann nicht geöffnet werden!"_cp, path);
  }
  const std::int64_t size = files.Size(handle);
  pcx::Header h{};
  std::size_t have = 0;
  while (have < h.size()) {
    std::size_t got = 0;
    if (files.Read(handle, h.data() + have, h.size() - have, got) != 0 || got == 0) break;
    have += got;
  }
  files.Close(handle);

  facts = pcx::ReadFacts(h, pcx::Words::kSigned);
  // The stored width of a depth image written to a file is even: 1 would store nothing.
  const int minWidth = isDepth && fileMode ? 2 : 1;
  switch (pcx::Check(h, have, size, isDepth, minWidth, facts)) {
    case pcx::Verdict::kGood:
      return {};
    case pcx::Verdict::kInvalid:
      return platform::Tr("Datei %s ist keine gültige PCX-Datei!"_cp, path);
    case pcx::Verdict::kUnsupported:
      return platform::Tr("Datei %s: dieses PCX-Format wird nicht unterstützt!"_cp, path);
    case pcx::Verdict::kBadSize:
      break;
  }
  return platform::Tr("Datei %s: ungültige Bildgröße!"_cp, path);
}

// One scanline's pixels fit DecodedLine (and so its bytes the raw line).
bool ScanlineFits(const pcx::Facts& f) {
  const int pixels = f.bits == 1 ? 8 * f.bytesPerLine : f.bytesPerLine;
  return pixels <= LineCapacity;
}

}  // namespace

platform::PString CheckInputs(Engine& e, const platform::PString& depthPath,
                              const platform::PString& patternPath, bool fileMode) {
  platform::FileSystem& files = e.machine.files;
  pcx::Facts pattern, depth;
  PString message = CheckOne(files, patternPath, false, fileMode, pattern);
  if (!message.empty()) return message;
  message = CheckOne(files, depthPath, true, fileMode, depth);
  if (!message.empty()) return message;
  if (depth.width + pattern.width > LineCapacity || !ScanlineFits(depth) ||
      !ScanlineFits(pattern)) {
    return platform::Tr("Tiefenbild und Muster sind zusammen zu breit (höchstens 3701 Pixel)!"_cp);
  }
  return {};
}

}  // namespace engine
