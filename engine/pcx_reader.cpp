#include "engine/pcx_reader.h"

#include <algorithm>
#include <array>

namespace engine {

namespace {

std::int16_t Word(const std::array<std::uint8_t, 128>& h, int at) {
  return static_cast<std::int16_t>(h[static_cast<std::size_t>(at)] +
                                   256 * h[static_cast<std::size_t>(at + 1)]);
}

}  // namespace

// round(c / 3) for c >= 0 never meets a tie, so it is (c + 1) / 3 in integers.
std::uint8_t GreyOfHeaderEntry(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint8_t>((r + 1) / 3 + (g + 1) / 3 + (b + 1) / 3);
}

std::uint8_t GreyOfMean(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint8_t>((r + g + b + 1) / 3);
}

void ReadPcxHeader(Engine& e, bool IsDepth, InputFile& file) {
  file.Open(e.machine.files);
  // The fields the reader uses lie in the first 128 bytes; a short file leaves zeros.
  std::array<std::uint8_t, 128> h{};
  file.Seek(0);
  file.ReadBytes(h.data(), h.size());

  ImageInfo& info = IsDepth ? e.DepthInfo : e.PatternInfo;
  info.BitsPerPixel = h[3];
  const std::int16_t xmin = Word(h, 4), ymin = Word(h, 6), xmax = Word(h, 8), ymax = Word(h, 10);

  for (std::size_t k = 0; k < 16; ++k) {
    const std::uint8_t r = h[16 + 3 * k], g = h[17 + 3 * k], b = h[18 + 3 * k];
    if (IsDepth) {
      e.GreyTable[k] = GreyOfHeaderEntry(r, g, b);
    } else {
      e.PatternPalette[k] = Rgb{r, g, b};
    }
  }

  info.Planes = h[65];
  info.BytesPerLine = Word(h, 66);

  // A 24-bit image has no palette at its end; its pixels carry their own colours.
  if (info.BitsPerPixel == 8 && !IsTrueColour(info)) {
    const std::int32_t at = static_cast<std::int32_t>(file.Size() - 768);
    std::array<std::uint8_t, 768> pal{};
    if (at >= 0 && file.Seek(at) == 0) {
      file.ReadBytes(pal.data(), pal.size());
      for (std::size_t k = 0; k < 256; ++k) {
        const std::uint8_t r = pal[3 * k], g = pal[3 * k + 1], b = pal[3 * k + 2];
        if (IsDepth) {
          e.GreyTable[k] = GreyOfMean(r, g, b);
        } else {
          e.PatternPalette[k] = Rgb{r, g, b};
        }
      }
    }
  }

  file.Seek(128);

  if (info.Planes == 1 && info.BitsPerPixel == 1) {
    if (IsDepth) {
      e.GreyTable[0] = 0;
      e.GreyTable[1] = 128;
    } else {
      e.PatternPalette[0] = Rgb{0, 0, 0};
      e.PatternPalette[1] = Rgb{255, 255, 255};
      e.PatternPalette[15] = Rgb{255, 255, 255};
    }
  }

  info.Width = static_cast<std::int16_t>(xmax - xmin + 1);
  info.Height = static_cast<std::int16_t>(ymax - ymin + 1);
  info.LineBytes = static_cast<std::int16_t>(info.Planes * info.BytesPerLine);
}

void DecodePcxLine(Engine& e, bool IsDepth, InputFile& file) {
  const ImageInfo& info = IsDepth ? e.DepthInfo : e.PatternInfo;
  // The input checks keep every accepted file within these bounds; the clamps only make
  // sure that nothing else can write past the buffers.
  constexpr int kMaxLineBytes = RawLineCapacity - 63;
  const int lineBytes = std::clamp<int>(info.LineBytes, 0, kMaxLineBytes);
  std::uint8_t* raw = e.RawLine.data();

  int count = 0;
  while (count < lineBytes) {
    std::uint8_t b;
    if (!file.ReadByte(b)) break;
    if (b < 192) {
      raw[count++] = b;
      continue;
    }
    const int n = b - 192;
    std::uint8_t v;
    if (!file.ReadByte(v)) break;
    // A run is stored whole, also where it crosses the end of the scanline.
    std::fill_n(raw + count, n, v);
    count += n;
  }
  // A file that ends inside a scanline: the missing bytes are 0.
  if (count < lineBytes) std::fill(raw + count, raw + lineBytes, std::uint8_t{0});

  std::uint8_t* out = e.DecodedLine.data();
  const int bytesPerLine = std::max<int>(info.BytesPerLine, 0);
  if (info.BitsPerPixel == 1) {
    const int bytes = std::min(bytesPerLine, LineCapacity / 8);
    // Planes from the ninth on add multiples of 256: nothing.
    const int planes = std::min<int>(std::max<int>(info.Planes, 0), 8);
    std::fill_n(out, 8 * bytes, std::uint8_t{0});
    for (int l = 0; l < planes; ++l) {
      const std::uint8_t* plane = raw + l * bytesPerLine;
      if (l * bytesPerLine + bytes > kMaxLineBytes) break;
      for (int j = 0; j < bytes; ++j) {
        const unsigned bits = plane[j];
        std::uint8_t* px = out + 8 * j;
        for (int k = 0; k < 8; ++k)
          px[k] |= static_cast<std::uint8_t>(((bits >> (7 - k)) & 1u) << l);
      }
    }
  } else if (info.BitsPerPixel == 8) {
    const int bytes = std::min(bytesPerLine, LineCapacity);
    if (IsDepth && IsTrueColour(info) && 3 * bytesPerLine <= kMaxLineBytes) {
      const std::uint8_t* red = raw;
      const std::uint8_t* green = raw + bytesPerLine;
      const std::uint8_t* blue = raw + 2 * bytesPerLine;
      for (int j = 0; j < bytes; ++j) out[j] = GreyOfMean(red[j], green[j], blue[j]);
    } else {
      std::copy_n(raw, bytes, out);
    }
  }
  // Any other depth: the scanline is consumed and DecodedLine stays as it was.
}

}  // namespace engine
