// A picture held whole in memory and its encoding as a PCX file, for the sample tool.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "codecs/image.h"

namespace samples {

using Rgb = codecs::Rgb8;

// One colour index a pixel. Kinds written: 8 bits in 1 plane (palette trailer),
// 1 bit in 1 plane (black and white), 1 bit in 4 planes (16 colours).
struct Picture {
  Picture(int width, int height, int bitsPerPixel, int planes)
      : width(width),
        height(height),
        bitsPerPixel(bitsPerPixel),
        planes(planes),
        pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0) {}

  std::uint8_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  std::uint8_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }

  int width;
  int height;
  int bitsPerPixel;
  int planes;
  std::array<Rgb, 256> palette{};
  bool greyscale = false;  // palette interpretation 2 instead of 1
  std::vector<std::uint8_t> pixels;
};

// The whole file: header, run-length scanlines (each plane coded on its own), and for
// 8 bits the palette trailer.
std::vector<std::uint8_t> EncodePcx(const Picture& picture);

}  // namespace samples
