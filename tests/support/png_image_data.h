// The image data of a PNG file, inflated by zlib: what a test compares with the rows it
// wrote, whoever coded them.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace testsupport {

// Empty where the chunks or the stream are broken.
inline std::vector<std::uint8_t> PngImageData(const std::vector<std::uint8_t>& file) {
  std::vector<std::uint8_t> z;
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::size_t length = std::size_t{file[at]} << 24 | std::size_t{file[at + 1]} << 16 |
                               std::size_t{file[at + 2]} << 8 | file[at + 3];
    if (at + 12 + length > file.size()) return {};
    if (std::memcmp(file.data() + at + 4, "IDAT", 4) == 0)
      z.insert(z.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
               file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    at += 12 + length;
  }
  std::vector<std::uint8_t> raw(64u << 20);
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, z.data(), z.size()) != Z_OK) return {};
  raw.resize(size);
  return raw;
}

}  // namespace testsupport
