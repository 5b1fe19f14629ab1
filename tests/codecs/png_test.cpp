// PNG: our files read back, every colour type and depth read, interlaced pictures put
// together from their passes, bad files refused with their messages (the end of the image
// data and what follows it checked by both decoders), oversized headers and claims beyond the
// file refused at once and at little cost, and tall files read in small memory.
#include <gtest/gtest.h>
#include <malloc.h>
#include <png.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "codec_support.h"
#include "codecs/internal.h"

namespace {

using codecs::OutputFormat;
using codecs::PixelKind;
using codecs::Use;
using codectest::Bytes;
using codectest::Decoded;

codecs::OutputImage Indexed(std::uint32_t width, std::uint32_t height) {
  codecs::OutputImage image;
  image.width = width;
  image.height = height;
  for (std::size_t k = 0; k < 256; ++k)
    image.palette[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k * 7),
                        static_cast<std::uint8_t>(255 - k)};
  return image;
}

std::vector<Bytes> Rows(std::uint32_t width, std::uint32_t height, std::size_t bytes) {
  std::vector<Bytes> rows;
  for (std::uint32_t y = 0; y < height; ++y) {
    Bytes row(bytes * width);
    for (std::size_t x = 0; x < row.size(); ++x) row[x] = static_cast<std::uint8_t>(x * 31 + y * 3);
    rows.push_back(row);
  }
  return rows;
}

TEST(PngTest, OurIndexedAndRgbFilesReadBack) {
  const codecs::OutputImage indexed = Indexed(37, 9);
  const std::vector<Bytes> rows = Rows(37, 9, 1);
  const Bytes file = codectest::Encode(OutputFormat::kPng, indexed, rows);
  const Decoded pattern = codectest::Decode(file, Use::kPattern);
  ASSERT_TRUE(pattern.complete) << pattern.problem;
  EXPECT_EQ(pattern.info.format, codecs::Format::kPng);
  EXPECT_EQ(pattern.info.kind, PixelKind::kIndexed);
  EXPECT_EQ(pattern.rows, rows);
  EXPECT_EQ(pattern.info.palette, indexed.palette);
  // As a depth image: the grey of each entry, the mean of its channels.
  const Decoded depth = codectest::DecodePiped(file, Use::kDepth);
  ASSERT_TRUE(depth.complete) << depth.problem;
  for (std::size_t y = 0; y < rows.size(); ++y)
    for (std::size_t x = 0; x < 37; ++x) {
      const codecs::Rgb8 c = indexed.palette[rows[y][x]];
      ASSERT_EQ(depth.rows[y][x], (c.R + c.G + c.B + 1) / 3);
    }

  codecs::OutputImage rgb = indexed;
  rgb.kind = PixelKind::kRgb;
  const std::vector<Bytes> rgbRows = Rows(37, 9, 3);
  const Decoded truecolour =
      codectest::Decode(codectest::Encode(OutputFormat::kPng, rgb, rgbRows), Use::kPattern);
  ASSERT_TRUE(truecolour.complete) << truecolour.problem;
  EXPECT_EQ(truecolour.info.kind, PixelKind::kRgb);
  EXPECT_EQ(truecolour.rows, rgbRows);
}

// 16-bit grey and alpha, as libpng reads it: the samples written, big-endian, and only to
// PNG; our own reader takes it as a depth image, transparency far.
TEST(PngTest, SixteenBitGreyAndAlphaReadBack) {
  codecs::OutputImage image;
  image.width = 5;
  image.height = 3;
  image.grey16Alpha = true;
  std::vector<Bytes> rows;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    Bytes row;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::uint16_t grey = static_cast<std::uint16_t>(x * 13107 + y * 257 + 1);
      const std::uint16_t alpha = (x + y) % 2 == 0 ? 0xFFFF : 0;
      row.insert(row.end(),
                 {static_cast<std::uint8_t>(grey >> 8), static_cast<std::uint8_t>(grey),
                  static_cast<std::uint8_t>(alpha >> 8), static_cast<std::uint8_t>(alpha)});
    }
    rows.push_back(row);
  }
  const Bytes file = codectest::Encode(OutputFormat::kPng, image, rows);
  ASSERT_FALSE(file.empty());

  struct Reader {
    const Bytes* file;
    std::size_t at = 8;
  } reader{&file};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep data, size_t count) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(p));
    if (r->at + count > r->file->size()) png_error(p, "short");
    std::memcpy(data, r->file->data() + r->at, count);
    r->at += count;
  });
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  EXPECT_EQ(png_get_bit_depth(png, info), 16);
  EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_GRAY_ALPHA);
  for (const Bytes& row : rows) {
    Bytes read(row.size());
    png_read_row(png, read.data(), nullptr);
    EXPECT_EQ(read, row);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);

  const Decoded depth = codectest::Decode(file, Use::kDepth);
  ASSERT_TRUE(depth.complete) << depth.problem;
  EXPECT_EQ(depth.rows[0][4], 204);  // grey 52429, opaque
  EXPECT_EQ(depth.rows[0][3], 0);    // transparent

  platform::MemorySink sink;
  for (const OutputFormat other : {OutputFormat::kPcx, OutputFormat::kPpm, OutputFormat::kPam})
    EXPECT_FALSE(codecs::CreateEncoder(other, sink, image));
}

// The IDAT chunks of a PNG file (0 if its chunk structure does not add up).
int IdatChunks(const Bytes& file) {
  int idat = 0;
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::size_t length = std::size_t{file[at]} << 24 | std::size_t{file[at + 1]} << 16 |
                               std::size_t{file[at + 2]} << 8 | file[at + 3];
    if (std::equal(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                   file.begin() + static_cast<std::ptrdiff_t>(at + 8), "IDAT"))
      ++idat;
    at += 12 + length;
    if (at == file.size()) return idat;
  }
  return 0;
}

// Rows coded in groups apart from the writing, by several coders in turn as the builders
// of a run code them, give the bytes of the same rows written one by one, and read back as
// the rows given: a picture smaller than a group, many groups, rows wider than deflate
// reaches back, and rows that do not compress, of the bytes with the longest codes.
TEST(PngTest, GroupsCodedApartAreTheRowsWritten) {
  struct Case {
    PixelKind kind;
    std::uint32_t width, height;
    bool noise;
  };
  const Case cases[] = {
      {PixelKind::kIndexed, 37, 9, false},
      {PixelKind::kIndexed, 3000, 200, false},
      {PixelKind::kIndexed, 3000, 200, true},
      {PixelKind::kIndexed, 1, 7000, false},
      {PixelKind::kRgb, 500, 300, false},
      {PixelKind::kRgb, codecs::kMaxWidth, 3, true},
      {PixelKind::kRgb, codecs::kMaxWidth, 2, false},
  };
  std::mt19937 random(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    codecs::OutputImage image = Indexed(c.width, c.height);
    image.kind = c.kind;
    const std::size_t bytes = c.kind == PixelKind::kRgb ? 3 : 1;
    // Runs in noise, so that a group has something to compress; or noise alone.
    std::vector<Bytes> rows(c.height, Bytes(bytes * c.width));
    for (Bytes& row : rows)
      for (std::size_t x = 0; x < row.size(); ++x)
        row[x] = c.noise                      ? static_cast<std::uint8_t>(144 + random() % 112)
                 : x > 0 && random() % 4 != 0 ? row[x - 1]
                                              : static_cast<std::uint8_t>(random());
    const auto encode = [&](bool apart) {
      platform::MemorySink sink;
      auto encoder = codecs::detail::CreatePng(sink, image);
      EXPECT_NE(encoder, nullptr);
      if (!encoder) return Bytes{};
      codecs::ParallelCoding* coding = encoder->Coding();
      EXPECT_NE(coding, nullptr);
      if (coding == nullptr) return Bytes{};
      const std::uint32_t group = coding->GroupRows();
      std::array<std::unique_ptr<codecs::RowCoder>, 2> coders = {coding->MakeCoder(group),
                                                                 coding->MakeCoder(group)};
      // Apart: the first group through WriteRow, as a run writes its guides, the rest by
      // the coders in turn.
      for (std::uint32_t y = 0; y < c.height; ++y) {
        if (!apart || y < group) {
          EXPECT_TRUE(encoder->WriteRow(rows[y].data()));
          continue;
        }
        codecs::RowCoder& coder = *coders[y / group % 2];
        coder.Add(rows[y].data());
        if ((y + 1) % group == 0 || y + 1 == c.height) {
          const std::span<const std::uint8_t> coded = coder.Close();
          EXPECT_LE(coded.size(), coding->CodedCapacity(group));
          EXPECT_TRUE(coding->WriteCoded(coded));
        }
      }
      EXPECT_TRUE(encoder->Finish());
      return sink.bytes;
    };
    const Bytes whole = encode(false), apart = encode(true);
    EXPECT_EQ(apart, whole);
    const Decoded back = codectest::Decode(apart, Use::kPattern);
    ASSERT_TRUE(back.complete) << back.problem;
    EXPECT_EQ(back.rows, rows);
    if (c.kind == PixelKind::kIndexed) {
      EXPECT_EQ(back.info.palette, image.palette);
    }
    // The chunks add up, the big files in several IDAT chunks.
    EXPECT_GT(IdatChunks(apart), apart.size() > (512u << 10) ? 1 : 0);
    // Noise does not compress: it grows by an eighth at most.
    if (c.noise) {
      EXPECT_LT(apart.size(), rows.size() * (rows[0].size() + 1) * 9 / 8 + 2000);
    }
  }
}

// --- PNG files built by hand: chunks with their CRC, image data as stored deflate blocks ---

std::uint32_t Crc(const Bytes& bytes, std::size_t from) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    c ^= bytes[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

void Put32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void Chunk(Bytes& out, const char* type, const Bytes& data) {
  Put32(out, static_cast<std::uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  Put32(out, Crc(body, 0));
}

// zlib data of stored blocks: no compression, any bytes.
Bytes Stored(const Bytes& raw) {
  Bytes z = {0x78, 0x01};
  std::size_t p = 0;
  do {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - p);
    z.push_back(p + n == raw.size() ? 1 : 0);
    z.push_back(static_cast<std::uint8_t>(n & 0xFF));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    z.push_back(static_cast<std::uint8_t>(~n & 0xFF));
    z.push_back(static_cast<std::uint8_t>((~n >> 8) & 0xFF));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(p),
             raw.begin() + static_cast<std::ptrdiff_t>(p + n));
    p += n;
  } while (p < raw.size());
  std::uint32_t a = 1, b = 0;
  for (const std::uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  Put32(z, b << 16 | a);
  return z;
}

struct PngLayout {
  std::uint32_t width = 1, height = 1;
  std::uint8_t depth = 8, colour = 0, interlace = 0;
  Bytes plte, trns;
  Bytes scanlines;  // each with its filter byte
  // > 0: the image data in IDAT chunks of this many bytes, the second one empty.
  std::size_t idatBytes = 0;
};

Bytes Ihdr(const PngLayout& s) {
  Bytes ihdr;
  Put32(ihdr, s.width);
  Put32(ihdr, s.height);
  ihdr.insert(ihdr.end(), {s.depth, s.colour, 0, 0, s.interlace});
  return ihdr;
}

// The file with `z` as its image data.
Bytes PngOf(const PngLayout& s, const Bytes& z) {
  Bytes out = {137, 80, 78, 71, 13, 10, 26, 10};
  Chunk(out, "IHDR", Ihdr(s));
  if (!s.plte.empty()) Chunk(out, "PLTE", s.plte);
  if (!s.trns.empty()) Chunk(out, "tRNS", s.trns);
  const std::size_t step = s.idatBytes > 0 ? s.idatBytes : z.size();
  for (std::size_t at = 0; at < z.size(); at += step) {
    Chunk(out, "IDAT",
          Bytes(z.begin() + static_cast<std::ptrdiff_t>(at),
                z.begin() + static_cast<std::ptrdiff_t>(std::min(z.size(), at + step))));
    if (at == 0 && s.idatBytes > 0) Chunk(out, "IDAT", {});
  }
  Chunk(out, "IEND", {});
  return out;
}

// The file with the scanlines stored.
Bytes Png(const PngLayout& s) {
  return PngOf(s, Stored(s.scanlines));
}

// Rows of pixels (rowBytes bytes each, bpp a pixel) as PNG scanlines, row y filtered with
// filter y % 5 by the rules of the format.
Bytes Filtered(const std::vector<Bytes>& rows, std::size_t bpp) {
  Bytes out;
  Bytes prior(rows.at(0).size(), 0);
  for (std::size_t y = 0; y < rows.size(); ++y) {
    const Bytes& x = rows[y];
    const auto filter = static_cast<std::uint8_t>(y % 5);
    out.push_back(filter);
    for (std::size_t i = 0; i < x.size(); ++i) {
      const int a = i >= bpp ? x[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
      const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      const int predicted = filter == 1   ? a
                            : filter == 2 ? b
                            : filter == 3 ? (a + b) / 2
                            : filter == 4 ? paeth
                                          : 0;
      out.push_back(static_cast<std::uint8_t>(x[i] - predicted));
    }
    prior = x;
  }
  return out;
}

// A kind of PNG picture: its bit depth, colour type and bytes a pixel.
struct Kind {
  const char* name;
  std::uint8_t depth, colour;
  std::size_t bpp;
};

// Every filter, at every pixel size, with the image data spread over many IDAT chunks:
// the rows read as those of the same picture stored unfiltered in one chunk.
TEST(PngTest, FiltersAndChunksAreUndone) {
  const Kind kinds[] = {
      {"grey", 8, 0, 1},         {"grey 16 bits", 16, 0, 2}, {"grey and alpha", 8, 4, 2},
      {"RGB", 8, 2, 3},          {"RGBA", 8, 6, 4},          {"grey and alpha 16 bits", 16, 4, 4},
      {"RGB 16 bits", 16, 2, 6}, {"RGBA 16 bits", 16, 6, 8}, {"palette", 8, 3, 1}};
  std::mt19937 random(9);
  Bytes plte;
  for (int k = 0; k < 3 * 256; ++k) plte.push_back(static_cast<std::uint8_t>(random()));
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    PngLayout layout;
    layout.width = 31;
    layout.height = 20;
    layout.depth = k.depth;
    layout.colour = k.colour;
    if (k.colour == 3) layout.plte = plte;
    std::vector<Bytes> rows;
    for (std::uint32_t y = 0; y < layout.height; ++y) {
      Bytes row(layout.width * k.bpp);
      // Smooth rows with some noise, so the predictions matter, and rows of noise alone,
      // which meet every tie of the Paeth predictor.
      for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<std::uint8_t>(y % 2 == 0 ? i * 9 + y * 5 + random() % 40 : random());
      rows.push_back(row);
    }
    PngLayout plain = layout;
    for (const Bytes& row : rows) {
      plain.scanlines.push_back(0);
      plain.scanlines.insert(plain.scanlines.end(), row.begin(), row.end());
    }
    layout.scanlines = Filtered(rows, k.bpp);
    // Chunks of 1 and 2 bytes split the zlib header from the deflate data, or end with it.
    for (const std::size_t idatBytes : {1, 2, 5}) {
      layout.idatBytes = idatBytes;
      for (const Use use : {Use::kDepth, Use::kPattern}) {
        const Decoded expected = codectest::Decode(Png(plain), use);
        const Decoded got = codectest::Decode(Png(layout), use);
        ASSERT_TRUE(expected.complete) << expected.problem;
        ASSERT_TRUE(got.complete) << got.problem << ", chunks of " << idatBytes;
        EXPECT_EQ(got.rows, expected.rows);
      }
      // The low bytes of 16-bit samples too.
      const codectest::Decoded16 expected = codectest::DecodeDepth16(Png(plain));
      const codectest::Decoded16 got = codectest::DecodeDepth16(Png(layout));
      ASSERT_TRUE(expected.complete && got.complete) << got.problem;
      EXPECT_EQ(got.rows, expected.rows);
    }
  }
}

TEST(PngTest, SamplesOfEveryKindAsDepthAndPattern) {
  struct Case {
    const char* name;
    PngLayout layout;
    Bytes depth;    // grey levels of the row
    Bytes pattern;  // indices (grey, palette) or R, G, B
  };
  const Case cases[] = {
      {"grey 16 bits",
       {4, 1, 16, 0, 0, {}, {}, {0, 0, 0, 100, 100, 128, 128, 255, 255}},
       {0, 100, 128, 255},
       {0, 100, 128, 255}},
      {"grey 2 bits", {4, 1, 2, 0, 0, {}, {}, {0, 0x1B}}, {0, 85, 170, 255}, {0, 85, 170, 255}},
      {"grey 1 bit: white 255", {3, 1, 1, 0, 0, {}, {}, {0, 0xA0}}, {255, 0, 255}, {255, 0, 255}},
      {"grey with a transparent level",
       {3, 1, 8, 0, 0, {}, {0, 7}, {0, 6, 7, 8}},
       {6, 0, 8},
       {6, 0, 8}},
      // 200 * 128 / 255 = 100.4
      {"grey and alpha", {2, 1, 8, 4, 0, {}, {}, {0, 200, 128, 200, 255}}, {100, 200}, {100, 200}},
      {"RGB 16 bits", {1, 1, 16, 2, 0, {}, {}, {0, 255, 255, 0, 0, 0, 1}}, {85}, {255, 0, 0}},
      {"RGBA 16 bits, opaque",
       {1, 1, 16, 6, 0, {}, {}, {0, 255, 255, 0, 0, 0, 1, 255, 255}},
       {85},
       {255, 0, 0}},
      // (200, 100, 0) at alpha 128: grey 100 -> 50.2; channels 100.4, 50.2, 0
      {"RGBA 8 bits", {1, 1, 8, 6, 0, {}, {}, {0, 200, 100, 0, 128}}, {50}, {100, 50, 0}},
      {"RGB with a transparent colour",
       {2, 1, 8, 2, 0, {}, {0, 1, 0, 2, 0, 3}, {0, 1, 2, 3, 30, 60, 90}},
       {0, 60},
       {0, 0, 0, 30, 60, 90}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = Png(c.layout);
    const Decoded depth = codectest::Decode(file, Use::kDepth);
    ASSERT_TRUE(depth.complete) << depth.problem;
    EXPECT_EQ(depth.rows.at(0), c.depth);
    const Decoded pattern = codectest::Decode(file, Use::kPattern);
    ASSERT_TRUE(pattern.complete) << pattern.problem;
    EXPECT_EQ(pattern.info.kind,
              c.layout.colour == 2 || c.layout.colour == 6 ? PixelKind::kRgb : PixelKind::kIndexed);
    EXPECT_EQ(pattern.rows.at(0), c.pattern);
  }
}

// Depth at 16 bits from both readers (the interlaced and the low-depth pictures go through
// libpng): 16-bit samples as they are, 8-bit ones times 257, palettes by the grey of the
// entry, 1-bit white near; within rounding of the 8-bit rows of the same file.
TEST(PngTest, DepthAtSixteenBits) {
  struct Case {
    const char* name;
    PngLayout layout;
    std::vector<std::uint16_t> row;
  };
  Bytes plte = {255, 0, 0, 10, 20, 30};
  const Case cases[] = {
      {"grey 16 bits",
       {4, 1, 16, 0, 0, {}, {}, {0, 0, 0, 0, 1, 0x30, 0x39, 255, 255}},
       {0, 1, 12345, 65535}},
      {"grey 16 bits interlaced",
       {4, 1, 16, 0, 1, {}, {}, {0, 0, 0, 0, 0x30, 0x39, 0, 0, 1, 255, 255}},
       {0, 1, 12345, 65535}},
      {"grey 8 bits", {3, 1, 8, 0, 0, {}, {}, {0, 0, 1, 255}}, {0, 257, 65535}},
      {"grey 1 bit: white near", {3, 1, 1, 0, 0, {}, {}, {0, 0xA0}}, {65535, 0, 65535}},
      {"grey 16 bits with a transparent level",
       {2, 1, 16, 0, 0, {}, {0x12, 0x34}, {0, 0x12, 0x34, 0x12, 0x35}},
       {0, 0x1235}},
      // (65535 + 0 + 1 + 1) / 3
      {"RGB 16 bits", {1, 1, 16, 2, 0, {}, {}, {0, 255, 255, 0, 0, 0, 1}}, {21845}},
      // grey 32768 at alpha 16384: 8192.1
      {"grey and alpha 16 bits", {1, 1, 16, 4, 0, {}, {}, {0, 0x80, 0, 0x40, 0}}, {8192}},
      // the entries' greys: (255 + 1) / 3 = 85, (60 + 1) / 3 = 20
      {"palette", {2, 1, 8, 3, 0, plte, {}, {0, 0, 1}}, {85 * 257, 20 * 257}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = Png(c.layout);
    const codectest::Decoded16 d = codectest::DecodeDepth16(file);
    ASSERT_TRUE(d.complete) << d.problem;
    EXPECT_EQ(d.rows.at(0), c.row);
    EXPECT_EQ(codectest::FirstDisagreement(codectest::Decode(file, Use::kDepth).rows, d.rows), -1);
  }
}

// A damaged file the codec fuzzer found: its stream reaches back before its first byte
// (zlib refuses it), where ISA-L reads its own window. The rows from there are zeros, not
// what the memory held before; the stream's checksum refuses the file at its last row.
TEST(PngTest, ReachingBackBeforeTheStartGivesZeros) {
  const Bytes file = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49,
                      0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x04, 0x08, 0x03,
                      0x00, 0x00, 0x00, 0x9a, 0xda, 0xbe, 0x71, 0x00, 0x00, 0x00, 0x48, 0x50, 0x4c,
                      0x54, 0x45, 0xfb, 0xef, 0xbb, 0x7c, 0xba, 0x7d, 0x35, 0x75, 0x4c, 0x13, 0x1f,
                      0x24, 0x33, 0xde, 0x2f, 0xba, 0x1b, 0x48, 0xba, 0x20, 0x4e, 0x12, 0x76, 0xd6,
                      0x82, 0x55, 0x62, 0x60, 0x1a, 0x48, 0x35, 0xf0, 0x2e, 0xaa, 0x14, 0xb3, 0x19,
                      0x13, 0x5a, 0xcf, 0x5c, 0x5c, 0xd1, 0x23, 0xc4, 0x5d, 0xe1, 0x8e, 0xb8, 0xfe,
                      0xd2, 0xf9, 0x15, 0x05, 0x87, 0xb7, 0x07, 0xd4, 0x49, 0xb9, 0x2e, 0x61, 0xea,
                      0x3f, 0x94, 0xa8, 0x1d, 0x7e, 0x04, 0x7c, 0x69, 0x51, 0xb0, 0x1e, 0x8a, 0x01,
                      0x00, 0x00, 0x00, 0x24, 0x49, 0x44, 0x41, 0x54, 0x08, 0x99, 0x63, 0x60, 0x2f,
                      0xba, 0x1b, 0x48, 0xba, 0x20, 0x4e, 0x12, 0x76, 0xd6, 0x60, 0x48, 0x35, 0xf0,
                      0x2e, 0x13, 0x5a, 0xcf, 0x5c, 0x5c, 0xd1, 0xae, 0x42, 0x60, 0x82};
  {
    // Memory written and given back, where the decoder's state may come to lie.
    std::vector<Bytes> used(8, Bytes(100000, 0xA5));
  }
  const Decoded got = codectest::Decode(file, Use::kPattern);  // palette indices
  EXPECT_FALSE(got.complete);
  EXPECT_EQ(got.problem, ": beschädigte PNG-Datei (komprimierte Daten fehlerhaft)!");
  ASSERT_EQ(got.rows.size(), 3u) << got.problem;
  for (std::size_t y = 1; y < 3; ++y) EXPECT_EQ(got.rows[y], Bytes(6, 0)) << "row " << y;
}

TEST(PngTest, PaletteWithTransparencyAndMissingEntries) {
  PngLayout s;
  s.width = 4;
  s.colour = 3;
  s.plte = {200, 100, 0, 30, 60, 90, 255, 255, 255};
  s.trns = {128};                 // entry 0 half transparent, the others opaque
  s.scanlines = {0, 0, 1, 2, 3};  // 3 lies beyond the palette
  const Bytes file = Png(s);
  const Decoded depth = codectest::Decode(file, Use::kDepth);
  ASSERT_TRUE(depth.complete) << depth.problem;
  EXPECT_EQ(depth.rows.at(0), (Bytes{50, 60, 255, 0}));
  const Decoded pattern = codectest::Decode(file, Use::kPattern);
  ASSERT_TRUE(pattern.complete) << pattern.problem;
  EXPECT_EQ(pattern.rows.at(0), (Bytes{0, 1, 2, 3}));
  EXPECT_EQ(pattern.info.palette[0], (codecs::Rgb8{100, 50, 0}));
  EXPECT_EQ(pattern.info.palette[1], (codecs::Rgb8{30, 60, 90}));
  EXPECT_EQ(pattern.info.palette[3], (codecs::Rgb8{0, 0, 0}));
}

TEST(PngTest, BadFilesSayWhy) {
  PngLayout good;
  good.width = 64;
  good.height = 64;
  for (int y = 0; y < 64; ++y) {
    good.scanlines.push_back(0);
    for (int x = 0; x < 64; ++x) good.scanlines.push_back(static_cast<std::uint8_t>(x ^ y));
  }
  const Bytes file = Png(good);
  const Decoded whole = codectest::Decode(file, Use::kDepth);
  ASSERT_TRUE(whole.complete);

  Bytes badCrc = file;
  badCrc[29] ^= 1;  // the CRC of IHDR
  Bytes badZlib = file;
  badZlib[0x29] ^= 0x06;  // the zlib header names an unknown method...
  {
    // ... and the CRC of IDAT is made right again, so only the data are wrong.
    const std::size_t start = 8 + 25, length = badZlib.size() - start - 12 - 12;
    const Bytes body(badZlib.begin() + static_cast<std::ptrdiff_t>(start + 4),
                     badZlib.begin() + static_cast<std::ptrdiff_t>(start + 8 + length));
    const std::uint32_t crc = Crc(body, 0);
    for (int i = 0; i < 4; ++i)
      badZlib[start + 8 + length + static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  }
  // A preset dictionary (FDICT, with the check bits right), which PNG does not allow.
  Bytes withDictionary = Stored(good.scanlines);
  withDictionary[1] = 0x20;
  const Bytes truncated(file.begin(), file.begin() + 2000);
  PngLayout short_ = good;
  short_.scanlines.resize(1000);  // a complete file whose image data end early
  PngLayout zeroWidth = good;
  zeroWidth.width = 0;
  PngLayout tooWide = good;
  tooWide.width = 65536;
  const Bytes header(file.begin(), file.begin() + 20);

  // rows: the rows read before the fault, where the file has any.
  struct Case {
    const char* name;
    Bytes file;
    const char* problem;
    std::size_t rows = 0;
  };
  const Case cases[] = {
      {"bad CRC", badCrc, ": beschädigte PNG-Datei (Prüfsumme falsch)!"},
      {"bad zlib data", badZlib, ": beschädigte PNG-Datei (komprimierte Daten fehlerhaft)!"},
      {"a preset dictionary", PngOf(good, withDictionary),
       ": beschädigte PNG-Datei (komprimierte Daten fehlerhaft)!"},
      // 2000 bytes hold the 33 of the header, 8 of the chunk's, 2 of zlib's, a stored
      // block's 5 and 30 scanlines of 65.
      {"truncated", truncated, ": unvollständige PNG-Datei!", 30},
      {"image data end early", Png(short_), ": unvollständige PNG-Datei (Bilddaten fehlen)!",
       1000 / 65},
      {"width 0", Png(zeroWidth), ": ungültige Bildgröße!"},
      {"width 65536", Png(tooWide), ": ungültige Bildgröße!"},
      {"ends in the header", header, ": unvollständige PNG-Datei!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = codectest::Decode(c.file, Use::kDepth);
    EXPECT_FALSE(d.complete);
    EXPECT_EQ(d.problem, c.problem);
    // The rows before a fault come as they are.
    ASSERT_EQ(d.rows.size(), c.rows);
    for (std::size_t y = 0; y < c.rows; ++y) EXPECT_EQ(d.rows[y], whole.rows[y]) << "row " << y;
  }
}

// Refused from the header alone: the file has no image data at all to decode.
TEST(PngTest, HugeHeadersAreRefusedAtOnce) {
  PngLayout huge;
  huge.width = 100000;
  huge.height = 100000;
  Decoded d = codectest::Decode(Png(huge), Use::kDepth);
  EXPECT_FALSE(d.opened);
  EXPECT_EQ(d.problem, ": ungültige Bildgröße!");

  // Interlaced pictures are held whole: up to kMaxWholePixels.
  PngLayout interlaced;
  interlaced.width = 60000;
  interlaced.height = 5000;
  interlaced.interlace = 1;
  d = codectest::Decode(Png(interlaced), Use::kDepth);
  EXPECT_FALSE(d.opened);
  EXPECT_EQ(d.problem,
            ": das Bild ist zu groß, um es ganz zu lesen (höchstens 268435456 Bildpunkte)!");
  // So are patterns, whatever their format.
  PngLayout tallPattern = interlaced;
  tallPattern.interlace = 0;
  EXPECT_TRUE(codectest::Decode(Png(tallPattern), Use::kDepth).opened);
  EXPECT_FALSE(codectest::Decode(Png(tallPattern), Use::kPattern).opened);
}

// Rows of pixels (bpp bytes each) as the scanlines of Adam7's seven passes, each pass's rows
// filtered as Filtered does.
Bytes Interlaced(const std::vector<Bytes>& rows, std::size_t bpp) {
  const std::size_t width = rows.at(0).size() / bpp;
  Bytes out;
  for (int pass = 0; pass < 7; ++pass) {
    std::vector<Bytes> passRows;
    for (std::size_t y = PNG_PASS_START_ROW(pass); y < rows.size();
         y += PNG_PASS_ROW_OFFSET(pass)) {
      Bytes row;
      for (std::size_t x = PNG_PASS_START_COL(pass); x < width; x += PNG_PASS_COL_OFFSET(pass))
        row.insert(row.end(), rows[y].begin() + static_cast<std::ptrdiff_t>(x * bpp),
                   rows[y].begin() + static_cast<std::ptrdiff_t>((x + 1) * bpp));
      if (!row.empty()) passRows.push_back(row);
    }
    if (!passRows.empty()) {
      const Bytes scanlines = Filtered(passRows, bpp);
      out.insert(out.end(), scanlines.begin(), scanlines.end());
    }
  }
  return out;
}

// Noise rows of width pixels of bpp bytes.
std::vector<Bytes> NoiseRows(std::uint32_t width, std::uint32_t height, std::size_t bpp,
                             unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Bytes> rows(height, Bytes(width * bpp));
  for (Bytes& row : rows)
    for (std::uint8_t& b : row) b = static_cast<std::uint8_t>(random());
  return rows;
}

// Interlaced pictures of sizes where passes are empty or one pixel wide read as the same
// picture stored plainly.
TEST(PngTest, InterlacedPassesMakeThePicture) {
  const Kind kinds[] = {{"grey", 8, 0, 1}, {"RGBA 16 bits", 16, 6, 8}, {"RGB", 8, 2, 3}};
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
      {1, 1}, {2, 3}, {5, 9}, {9, 5}, {17, 13}};
  for (const Kind& k : kinds)
    for (const auto& [width, height] : sizes) {
      SCOPED_TRACE(std::string(k.name) + " " + std::to_string(width) + "x" +
                   std::to_string(height));
      const std::vector<Bytes> rows = NoiseRows(width, height, k.bpp, width * 7 + height);
      PngLayout plain;
      plain.width = width;
      plain.height = height;
      plain.depth = k.depth;
      plain.colour = k.colour;
      for (const Bytes& row : rows) {
        plain.scanlines.push_back(0);
        plain.scanlines.insert(plain.scanlines.end(), row.begin(), row.end());
      }
      PngLayout interlaced = plain;
      interlaced.interlace = 1;
      interlaced.scanlines = Interlaced(rows, k.bpp);
      for (const Use use : {Use::kDepth, Use::kPattern}) {
        const Decoded expected = codectest::Decode(Png(plain), use);
        const Decoded got = codectest::DecodePiped(Png(interlaced), use);
        ASSERT_TRUE(expected.complete) << expected.problem;
        ASSERT_TRUE(got.complete) << got.problem;
        EXPECT_EQ(got.rows, expected.rows);
      }
    }
}

// The file with its image data `z` in two IDAT chunks, the last holding the stream's last
// four bytes (its Adler-32) alone, and `after` (whole chunks) before IEND.
Bytes WithLastChunkApart(const PngLayout& s, const Bytes& z, const Bytes& after = {}) {
  Bytes out = {137, 80, 78, 71, 13, 10, 26, 10};
  Chunk(out, "IHDR", Ihdr(s));
  const auto split = z.begin() + static_cast<std::ptrdiff_t>(z.size() - 4);
  Chunk(out, "IDAT", Bytes(z.begin(), split));
  Chunk(out, "IDAT", Bytes(split, z.end()));
  out.insert(out.end(), after.begin(), after.end());
  Chunk(out, "IEND", {});
  return out;
}

// Whatever goes wrong at the end of the image data or after it is found before the last row
// is given, by both decoders (8 and 16 bits in rows, fewer bits or interlaced through
// libpng), from memory and from a pipe.
TEST(PngTest, TheEndOfTheImageDataIsChecked) {
  struct Kind {
    const char* name;
    std::uint8_t depth, colour, interlace;
    std::size_t bpp;  // bytes a pixel; 0: a quarter (2 bits)
  };
  const Kind kinds[] = {{"grey 8 bits", 8, 0, 0, 1},
                        {"RGBA 16 bits", 16, 6, 0, 8},
                        {"grey 2 bits", 2, 0, 0, 0},
                        {"RGB interlaced", 8, 2, 1, 3}};
  constexpr const char* kCrc = ": beschädigte PNG-Datei (Prüfsumme falsch)!";
  constexpr const char* kData = ": beschädigte PNG-Datei (komprimierte Daten fehlerhaft)!";
  constexpr const char* kShort = ": unvollständige PNG-Datei!";
  constexpr const char* kMissing = ": unvollständige PNG-Datei (Bilddaten fehlen)!";
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    PngLayout s;
    s.width = 13;
    s.height = 11;
    s.depth = k.depth;
    s.colour = k.colour;
    s.interlace = k.interlace;
    const std::vector<Bytes> rows = NoiseRows(k.bpp == 0 ? (s.width + 3) / 4 : s.width, s.height,
                                              std::max<std::size_t>(k.bpp, 1), 3);
    if (k.interlace != 0) {
      s.scanlines = Interlaced(rows, k.bpp);
    } else {
      for (const Bytes& row : rows) {
        s.scanlines.push_back(1);  // Sub: the last bytes depend on all before them
        s.scanlines.insert(s.scanlines.end(), row.begin(), row.end());
      }
    }
    const Bytes z = Stored(s.scanlines);
    const Bytes good = WithLastChunkApart(s, z);
    ASSERT_TRUE(codectest::Decode(good, Use::kDepth).complete);
    const std::size_t iend = good.size() - 12, lastCrc = iend - 4, lastData = lastCrc - 4;

    const auto flipped = [&good](std::size_t at) {
      Bytes file = good;
      file[at] ^= 0x10;
      return file;
    };
    Bytes badAdler = z;
    badAdler.back() ^= 1;
    Bytes longer = s.scanlines;
    longer.push_back(0);
    Bytes trailing = z;
    trailing.insert(trailing.end(), {0, 0});
    Bytes textAfter;
    Chunk(textAfter, "tEXt", codectest::ToBytes(std::string("Comment\0after", 13)));
    textAfter[textAfter.size() - 1] ^= 1;
    Bytes noAdler = Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(lastData - 8));
    Chunk(noAdler, "IEND", {});

    struct Case {
      const char* name;
      Bytes file;
      const char* problem;
    };
    const Case cases[] = {
        {"the last IDAT's CRC wrong", flipped(lastCrc), kCrc},
        {"a byte of the last IDAT changed", flipped(lastData + 1), kCrc},
        {"the Adler-32 wrong", WithLastChunkApart(s, badAdler), kData},
        {"the stream goes on past the picture", WithLastChunkApart(s, Stored(longer)), kData},
        {"bytes after the stream in its chunk", WithLastChunkApart(s, trailing), kData},
        {"no Adler-32", noAdler, kMissing},
        {"ends in the Adler-32",
         Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(lastData + 2)), kShort},
        {"ends before the last CRC",
         Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(lastCrc)), kShort},
        {"ends before IEND", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(iend)),
         kShort},
        {"IEND's CRC wrong", flipped(good.size() - 1), kCrc},
        {"a chunk after the image data with a wrong CRC", WithLastChunkApart(s, z, textAfter),
         kCrc},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      for (const bool piped : {false, true}) {
        const Decoded d = piped ? codectest::DecodePiped(c.file, Use::kPattern)
                                : codectest::Decode(c.file, Use::kPattern);
        EXPECT_FALSE(d.complete);
        EXPECT_EQ(d.problem, c.problem) << (piped ? "piped" : "from memory");
        // Rows come before the fault, but never the last one.
        EXPECT_EQ(d.rows.size(), k.interlace != 0 ? 0u : s.height - 1);
      }
    }
  }
}

// Headers that claim far more than the file holds are refused at little cost: a text chunk
// of 2 GiB, and an interlaced picture (held whole) of 16384x16384 RGBA of 16 bits whose
// image data end after a kilobyte, seekable (refused before any image data are read) and
// piped (its passes grow with the data that arrive).
TEST(PngTest, ClaimsBeyondTheFileCostLittle) {
  PngLayout small;
  small.width = small.height = 100;
  PngLayout huge;
  huge.width = huge.height = 16384;
  huge.depth = 16;
  huge.colour = 6;
  huge.interlace = 1;
  const Bytes stream = Stored(Bytes(100000, 0));
  struct Case {
    const char* name;
    Bytes file;
    const char* problem;
  };
  std::vector<Case> cases;
  for (const char* name : {"tEXt", "zTXt", "iTXt", "iCCP", "prVt"}) {
    Bytes file = {137, 80, 78, 71, 13, 10, 26, 10};
    Chunk(file, "IHDR", Ihdr(small));
    Put32(file, 0x7FFFFFFF);
    file.insert(file.end(), name, name + 4);
    const std::string text = std::string("Comment\0\0\0\0\0", 12) + std::string(1000, 'x');
    file.insert(file.end(), text.begin(), text.end());
    cases.push_back({name, file, ": unvollständige PNG-Datei!"});
  }
  cases.push_back({"interlaced", PngOf(huge, Bytes(stream.begin(), stream.begin() + 1000)),
                   ": unvollständige PNG-Datei (Bilddaten fehlen)!"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool piped : {false, true}) {
      Decoded d;
      const codectest::Cost cost = codectest::CostOf([&] {
        d = piped ? codectest::DecodePiped(c.file, Use::kDepth)
                  : codectest::Decode(c.file, Use::kDepth);
      });
      EXPECT_FALSE(d.complete);
      EXPECT_EQ(d.problem, c.problem) << (piped ? "piped" : "from memory");
      if (cost.riseKiB >= 0) {
        EXPECT_LT(cost.riseKiB, 8 << 10) << (piped ? "piped" : "from memory");
      }
      EXPECT_LT(cost.seconds, 1.0);
    }
  }
}

std::size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// A tall picture of one colour: a small file that decompresses to 50 MB. Row by row it
// needs no more than a few rows.
TEST(PngTest, ABombDecodesInSmallMemory) {
  const std::uint32_t width = 2000, height = 25000;
  platform::MemorySink sink;
  {
    auto encoder = codecs::CreateEncoder(OutputFormat::kPng, sink, Indexed(width, height));
    ASSERT_NE(encoder, nullptr);
    const Bytes row(width, 9);
    for (std::uint32_t y = 0; y < height; ++y) ASSERT_TRUE(encoder->WriteRow(row.data()));
    ASSERT_TRUE(encoder->Finish());
  }
  ASSERT_LT(sink.bytes.size(), 1000000u);
  platform::MemorySource source(std::move(sink.bytes));
  const std::size_t before = HeapInUse();
  std::string problem;
  auto decoder = codecs::OpenImage(source, Use::kPattern, problem);
  ASSERT_NE(decoder, nullptr) << problem;
  Bytes row(width);
  std::size_t peak = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    ASSERT_TRUE(decoder->ReadRow(row.data())) << decoder->Problem();
    if (y % 1000 == 0) peak = std::max(peak, HeapInUse());
  }
  EXPECT_EQ(row, Bytes(width, 9));
  EXPECT_LT(peak - std::min(peak, before), std::size_t{4} << 20);
}

}  // namespace
