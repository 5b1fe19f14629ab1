// Small PCX files built in tests: a header with every field settable, the run-length
// code, and whole files of the kinds the engine reads (1 bit in planes, 8 bits with a
// palette at the end, 24 bits). Bytes are held in std::string so they can be written
// with testsupport::TempDir::WriteFile.
//
//   pcxfixture::Image img(4, 2);                 // 4x2, all pixels 0, palette all 0
//   img.At(1, 0) = 7;  img.palette[7] = {255, 0, 0};
//   dir.WriteFile("MUSTER/M.PCX", pcxfixture::Indexed8(img));
//   dir.WriteFile("TIEFE/T.PCX", pcxfixture::Planar(img, 4));  // 16 colours in 4 planes
//
// For odd cases, fill a Header by hand and join it with any body:
//   pcxfixture::Header h;  h.bits = 2;  h.SetSize(8, 1);
//   dir.WriteFile("T.PCX", h.Bytes() + pcxfixture::Encode({1, 2}));
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pcxfixture {

using Colour = std::array<std::uint8_t, 3>;  // R, G, B

struct Header {
  std::uint8_t mark = 10, version = 5, encoding = 1, bits = 8;
  std::int16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  std::int16_t hres = 0, vres = 0;
  std::array<Colour, 16> palette{};
  std::uint8_t planes = 1;
  std::int16_t bytesPerLine = 0;
  std::int16_t paletteInfo = 1;

  // Window 0..width-1 x 0..height-1.
  void SetSize(int width, int height) {
    xmin = ymin = 0;
    xmax = static_cast<std::int16_t>(width - 1);
    ymax = static_cast<std::int16_t>(height - 1);
  }

  std::string Bytes() const {
    std::string b(128, '\0');
    auto put = [&](std::size_t at, int v) {
      b[at] = static_cast<char>(v & 0xFF);
      b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    b[0] = static_cast<char>(mark);
    b[1] = static_cast<char>(version);
    b[2] = static_cast<char>(encoding);
    b[3] = static_cast<char>(bits);
    put(4, xmin);
    put(6, ymin);
    put(8, xmax);
    put(10, ymax);
    put(12, hres);
    put(14, vres);
    for (std::size_t k = 0; k < 16; ++k)
      for (std::size_t c = 0; c < 3; ++c) b[16 + 3 * k + c] = static_cast<char>(palette[k][c]);
    b[65] = static_cast<char>(planes);
    put(66, bytesPerLine);
    put(68, paletteInfo);
    return b;
  }
};

// The run-length code of one scanline: runs of up to 63 equal bytes become the count byte
// 192 + n and the byte; a single byte below 192 stands for itself.
inline std::string Encode(const std::vector<std::uint8_t>& raw) {
  std::string out;
  for (std::size_t p = 0; p < raw.size();) {
    std::size_t n = 1;
    while (n < 63 && p + n < raw.size() && raw[p + n] == raw[p]) ++n;
    if (n > 1 || raw[p] >= 192) out += static_cast<char>(192 + n);
    out += static_cast<char>(raw[p]);
    p += n;
  }
  return out;
}

// The 769 bytes at the end of an 8-bit file: the byte 12 and 256 colours.
inline std::string PaletteTrailer(const std::array<Colour, 256>& palette) {
  std::string out(1, '\x0C');
  for (const Colour& c : palette)
    for (std::uint8_t v : c) out += static_cast<char>(v);
  return out;
}

// An image of colour indices with its palette.
// The palette of grey levels 0..255, as depth images have it.
inline std::array<Colour, 256> GreyRamp() {
  std::array<Colour, 256> ramp{};
  for (std::size_t k = 0; k < ramp.size(); ++k) {
    const auto v = static_cast<std::uint8_t>(k);
    ramp[k] = {v, v, v};
  }
  return ramp;
}

struct Image {
  Image(int width, int height)
      : width(width), height(height), pixels(static_cast<std::size_t>(width * height), 0) {}
  std::uint8_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
  std::uint8_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }

  int width, height;
  std::vector<std::uint8_t> pixels;
  std::array<Colour, 256> palette{};
};

inline Header HeaderFor(const Image& img, int bits, int planes, int bytesPerLine) {
  Header h;
  h.bits = static_cast<std::uint8_t>(bits);
  h.planes = static_cast<std::uint8_t>(planes);
  h.bytesPerLine = static_cast<std::int16_t>(bytesPerLine);
  h.SetSize(img.width, img.height);
  for (std::size_t k = 0; k < 16; ++k) h.palette[k] = img.palette[k];
  return h;
}

// 8 bits, one plane, even bytes per line (padding 0), palette at the end.
inline std::string Indexed8(const Image& img) {
  const int bpl = (img.width + 1) & ~1;
  std::string out = HeaderFor(img, 8, 1, bpl).Bytes();
  for (int y = 0; y < img.height; ++y) {
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(bpl), 0);
    for (int x = 0; x < img.width; ++x) raw[static_cast<std::size_t>(x)] = img.At(x, y);
    out += Encode(raw);
  }
  return out + PaletteTrailer(img.palette);
}

// 1 bit in `planes` planes: plane l holds bit l of each pixel, leftmost pixel in the
// top bit; bytes per line even. The header palette is entries 0 to 15.
inline std::string Planar(const Image& img, int planes) {
  const int bpl = ((img.width + 7) / 8 + 1) & ~1;
  std::string out = HeaderFor(img, 1, planes, bpl).Bytes();
  for (int y = 0; y < img.height; ++y) {
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(bpl * planes), 0);
    for (int l = 0; l < planes; ++l)
      for (int x = 0; x < img.width; ++x)
        if ((img.At(x, y) >> l) & 1)
          raw[static_cast<std::size_t>(l * bpl + x / 8)] |=
              static_cast<std::uint8_t>(0x80 >> (x % 8));
    out += Encode(raw);
  }
  return out;
}

// 8 bits in 3 planes (red, green, blue scanline by scanline); rgb holds width * height
// colours row by row.
inline std::string TrueColour(int width, int height, const std::vector<Colour>& rgb) {
  const int bpl = (width + 1) & ~1;
  Image shape(width, height);
  std::string out = HeaderFor(shape, 8, 3, bpl).Bytes();
  for (int y = 0; y < height; ++y) {
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(3 * bpl), 0);
    for (int c = 0; c < 3; ++c)
      for (int x = 0; x < width; ++x)
        raw[static_cast<std::size_t>(c * bpl + x)] =
            rgb[static_cast<std::size_t>(y * width + x)][static_cast<std::size_t>(c)];
    out += Encode(raw);
  }
  return out;
}

// Decodes a file of 8 bits in one plane, as this program writes it: the pixels (bytes
// per line of each row) and the palette at the end. Gives false for anything malformed.
struct Decoded {
  int width = 0, height = 0, bytesPerLine = 0;
  std::vector<std::uint8_t> pixels;  // bytesPerLine * height
  std::array<Colour, 256> palette{};
  std::size_t imageBytes = 0;  // encoded bytes between header and trailer
};
inline bool Decode8(const std::string& file, Decoded& d) {
  if (file.size() < 128 + 769) return false;
  auto word = [&](std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(file[at]) |
                                     (static_cast<std::uint8_t>(file[at + 1]) << 8));
  };
  d.width = word(8) - word(4) + 1;
  d.height = word(10) - word(6) + 1;
  d.bytesPerLine = word(66);
  const std::size_t end = file.size() - 769;
  if (static_cast<std::uint8_t>(file[end]) != 12) return false;
  std::size_t p = 128;
  d.pixels.clear();
  for (int y = 0; y < d.height; ++y) {
    std::size_t count = 0;
    while (count < static_cast<std::size_t>(d.bytesPerLine)) {
      if (p >= end) return false;
      const std::uint8_t b = static_cast<std::uint8_t>(file[p++]);
      if (b < 192) {
        d.pixels.push_back(b);
        ++count;
        continue;
      }
      if (p >= end) return false;
      const std::uint8_t v = static_cast<std::uint8_t>(file[p++]);
      for (int i = 0; i < b - 192; ++i) d.pixels.push_back(v);
      count += static_cast<std::size_t>(b - 192);
      if (count > static_cast<std::size_t>(d.bytesPerLine)) return false;  // crossed the row
    }
  }
  if (p != end) return false;
  d.imageBytes = end - 128;
  for (std::size_t k = 0; k < 256; ++k)
    for (std::size_t c = 0; c < 3; ++c)
      d.palette[k][c] = static_cast<std::uint8_t>(file[end + 1 + 3 * k + c]);
  return true;
}

}  // namespace pcxfixture
