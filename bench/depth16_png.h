// The relief benchmarks' depth map: 16-bit grey hills as PNG, written row by row by libpng
// with its default filters and level, as other programs write such maps.
#pragma once

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <vector>

namespace bench {

inline std::vector<std::uint8_t> Depth16Png(int width, int height) {
  std::vector<std::uint8_t> file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this setjmp, so a failure during the writing below
  // ends here and the caller gets an empty vector. The null tests come first because png_jmpbuf
  // needs a valid png.
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &file,
      [](png_structp p, png_bytep data, std::size_t count) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + count);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 16,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<std::uint8_t> row(2 * static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The product of sine and cosine stays within -1 to 1, so the sample stays within 0 to
      // 65535. At x = 0 the sine is 0 and 32767.5 rounds up to 32768.
      const auto v = static_cast<std::uint16_t>(
          std::lround(32767.5 + 32767.5 * std::sin(x * 0.004) * std::cos(y * 0.003)));
      // PNG stores 16-bit samples high byte first, so 32768 goes out as 0x80, 0x00 whatever the
      // host's byte order.
      row[2 * static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(v >> 8);
      row[2 * static_cast<std::size_t>(x) + 1] = static_cast<std::uint8_t>(v & 0xFF);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return file;
}

}  // namespace bench
