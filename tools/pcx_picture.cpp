/*
 * Builds a PCX file in one growing vector: header first, then the coded rows, then the palette
 * trailer where the pixel format has one.
 */
#include "tools/pcx_picture.h"

#include <algorithm>

#include "codecs/pcx.h"

namespace samples {

namespace pcx = codecs::pcx;

std::vector<std::uint8_t> EncodePcx(const Picture& picture) {
  const auto width = static_cast<std::uint32_t>(picture.width);
  pcx::HeaderValues v;
  v.bits = picture.bitsPerPixel;
  v.planes = picture.planes;
  v.width = width;
  v.height = static_cast<std::uint32_t>(picture.height);
  v.bytesPerLine = pcx::EvenBytesPerLine(width, picture.bitsPerPixel);
  v.hres = v.vres = 72;
  std::copy_n(picture.palette.begin(), 16, v.palette.begin());
  v.paletteInfo = picture.greyscale ? 2 : 1;
  const pcx::Header header = pcx::HeaderBytes(v);
  std::vector<std::uint8_t> out(header.begin(), header.end());

  std::vector<std::uint8_t> plane(v.bytesPerLine), coded(pcx::EncodedCapacity(v.bytesPerLine));
  for (int y = 0; y < picture.height; ++y) {
    // Planes are the inner loop, so a 4-plane picture stores planes 0 to 3 of row 0 before row 1
    // begins.
    for (int l = 0; l < picture.planes; ++l) {
      pcx::PackPlane(&picture.pixels[static_cast<std::size_t>(y) * width], width,
                     picture.bitsPerPixel, l, plane.size(), plane.data());
      const std::size_t n = pcx::EncodeRow(plane.data(), plane.size(), coded.data());
      // The buffer is reused, so bytes past n may be left over from an earlier row.
      out.insert(out.end(), coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(n));
    }
  }

  // Must come last, because readers find the 256-colour palette by counting back from the end of
  // the file.
  if (pcx::HasPaletteTrailer(picture.bitsPerPixel, picture.planes)) {
    const pcx::Trailer trailer = pcx::TrailerBytes(picture.palette.data());
    out.insert(out.end(), trailer.begin(), trailer.end());
  }
  return out;
}

}  // namespace samples
