#include "tools/pcx_picture.h"

#include <algorithm>
#include <cstddef>

namespace samples {

namespace {

void PutWord(std::vector<std::uint8_t>& out, std::size_t offset, int value) {
  out[offset] = static_cast<std::uint8_t>(value & 0xFF);
  out[offset + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// Runs stop at the end of each plane's bytes, so no reader has to carry one over.
void EncodePlane(std::vector<std::uint8_t>& out, const std::uint8_t* data, int count) {
  int p = 0;
  while (p < count) {
    const std::uint8_t v = data[p];
    int n = 1;
    while (n < 63 && p + n < count && data[p + n] == v) ++n;
    if (n > 1 || v >= 192) out.push_back(static_cast<std::uint8_t>(192 + n));
    out.push_back(v);
    p += n;
  }
}

}  // namespace

int BytesPerLine(const Picture& picture) {
  const int bits = picture.width * picture.bitsPerPixel;
  const int bytes = (bits + 7) / 8;
  return bytes + (bytes & 1);
}

std::vector<std::uint8_t> EncodePcx(const Picture& picture) {
  const int bpl = BytesPerLine(picture);
  std::vector<std::uint8_t> out(128, 0);
  out[0] = 10;  // manufacturer mark
  out[1] = 5;   // version
  out[2] = 1;   // run-length encoding
  out[3] = static_cast<std::uint8_t>(picture.bitsPerPixel);
  PutWord(out, 4, 0);
  PutWord(out, 6, 0);
  PutWord(out, 8, picture.width - 1);
  PutWord(out, 10, picture.height - 1);
  PutWord(out, 12, 72);
  PutWord(out, 14, 72);
  for (int k = 0; k < 16; ++k) {
    out[16 + 3 * k] = picture.palette[k].R;
    out[17 + 3 * k] = picture.palette[k].G;
    out[18 + 3 * k] = picture.palette[k].B;
  }
  out[65] = static_cast<std::uint8_t>(picture.planes);
  PutWord(out, 66, bpl);
  PutWord(out, 68, picture.greyscale ? 2 : 1);

  std::vector<std::uint8_t> line(static_cast<std::size_t>(bpl));
  for (int y = 0; y < picture.height; ++y) {
    for (int plane = 0; plane < picture.planes; ++plane) {
      std::fill(line.begin(), line.end(), 0);
      for (int x = 0; x < picture.width; ++x) {
        const std::uint8_t v = picture.At(x, y);
        if (picture.bitsPerPixel == 8) {
          line[x] = v;
        } else if ((v >> plane) & 1) {
          // The leftmost pixel is the byte's top bit.
          line[x / 8] = static_cast<std::uint8_t>(line[x / 8] | (0x80 >> (x % 8)));
        }
      }
      EncodePlane(out, line.data(), bpl);
    }
  }

  if (picture.bitsPerPixel == 8) {
    out.push_back(12);
    for (const Rgb& c : picture.palette) {
      out.push_back(c.R);
      out.push_back(c.G);
      out.push_back(c.B);
    }
  }
  return out;
}

}  // namespace samples
