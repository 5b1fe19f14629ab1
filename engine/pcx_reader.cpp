#include "engine/pcx_reader.h"

#include <algorithm>
#include <array>
#include <span>

namespace engine {

namespace pcx = codecs::pcx;

namespace {

// An InputFile as the codec's scanline decoder reads it.
struct FileCodes {
  InputFile& file;
  std::span<const std::uint8_t> Ahead() { return file.Ahead(); }
  void Take(std::size_t count) { file.Take(count); }
};

}  // namespace

void ReadPcxHeader(Engine& e, bool IsDepth, InputFile& file) {
  file.Open(e.machine.files);
  // The fields the reader uses lie in the first 128 bytes; a short file leaves zeros.
  pcx::Header h{};
  file.Seek(0);
  file.ReadBytes(h.data(), h.size());
  const pcx::Facts f = pcx::ReadFacts(h, pcx::Words::kSigned);

  ImageInfo& info = IsDepth ? e.DepthInfo : e.PatternInfo;
  info.BitsPerPixel = static_cast<std::int16_t>(f.bits);
  info.Planes = static_cast<std::int16_t>(f.planes);
  info.BytesPerLine = static_cast<std::int16_t>(f.bytesPerLine);
  info.LineBytes = static_cast<std::int16_t>(f.lineBytes);
  info.Width = static_cast<std::int16_t>(f.width);
  info.Height = static_cast<std::int16_t>(f.height);

  // The last 768 bytes, all 256 entries set even where the file ends before them.
  std::array<std::uint8_t, 768> trailer{};
  bool haveTrailer = false;
  if (pcx::HasPaletteTrailer(f.bits, f.planes)) {
    const std::int32_t at = static_cast<std::int32_t>(file.Size() - 768);
    if (at >= 0 && file.Seek(at) == 0) {
      file.ReadBytes(trailer.data(), trailer.size());
      haveTrailer = true;
    }
  }
  file.Seek(pcx::kFirstScanline);
  pcx::TakeColours(h, f, haveTrailer ? trailer.data() : nullptr,
                   IsDepth ? nullptr : e.PatternPalette.data(),
                   IsDepth ? e.GreyTable.data() : nullptr);
}

void DecodePcxLine(Engine& e, bool IsDepth, InputFile& file) {
  const ImageInfo& info = IsDepth ? e.DepthInfo : e.PatternInfo;
  // The input checks keep every accepted file within these bounds; the clamps only make
  // sure that nothing else can write past the buffers.
  constexpr int kMaxLineBytes = RawLineCapacity - 63;
  const int lineBytes = std::clamp<int>(info.LineBytes, 0, kMaxLineBytes);
  std::uint8_t* raw = e.RawLine.data();
  // A run that crosses the end of the scanline is stored whole; a file that ends inside a
  // scanline leaves zeros.
  FileCodes codes{file};
  pcx::ReadScanline(codes, static_cast<std::size_t>(lineBytes), raw,
                    static_cast<std::size_t>(lineBytes) + 63, pcx::EarlyEnd::kFill);

  std::uint8_t* out = e.DecodedLine.data();
  const int bytesPerLine = std::max<int>(info.BytesPerLine, 0);
  const auto bpl = static_cast<std::size_t>(bytesPerLine);
  if (info.BitsPerPixel == 1) {
    const int bytes = std::min(bytesPerLine, LineCapacity / 8);
    // Only the planes that lie inside the raw line; from the ninth on they add nothing.
    const int planes = std::min<int>(std::max<int>(info.Planes, 0), 8);
    int inside = 0;
    while (inside < planes && inside * bytesPerLine + bytes <= kMaxLineBytes) ++inside;
    pcx::UnpackPlanes(raw, bpl, inside, 8 * static_cast<std::size_t>(bytes), out);
  } else if (info.BitsPerPixel == 8) {
    const auto bytes = static_cast<std::size_t>(std::min(bytesPerLine, LineCapacity));
    if (IsDepth && IsTrueColour(info) && 3 * bytesPerLine <= kMaxLineBytes) {
      pcx::GreyOfPlanes(raw, bpl, bytes, out);
    } else {
      std::copy_n(raw, bytes, out);
    }
  }
  // Any other depth: the scanline is consumed and DecodedLine stays as it was.
}

}  // namespace engine
