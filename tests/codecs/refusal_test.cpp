// Files that are no picture we read, and JPEG files we refuse: each with its message.
#include <gtest/gtest.h>

#include <string>

#include "codec_support.h"
#include "support/other_programs.h"
#include "support/temp_dir.h"
#include "support/tool_missing.h"

namespace {

using codecs::Use;
using codectest::Bytes;
using testsupport::Shell;

constexpr const char* kUnknown =
    " hat kein bekanntes Bildformat (gelesen werden PCX, PNG, JPEG und Netpbm: PBM, PGM, PPM, "
    "PAM)!";

TEST(RefusalTest, UnknownContentNamesTheFormatsRead) {
  for (const std::string& file : {std::string(), std::string("GIF89a..."), std::string("P8 1 1"),
                                  std::string("\x89PNG", 4), std::string("\xFF\xD8", 2)}) {
    SCOPED_TRACE(file);
    const codectest::Decoded d = codectest::Decode(codectest::ToBytes(file), Use::kDepth);
    EXPECT_FALSE(d.opened);
    EXPECT_EQ(d.problem, kUnknown);
  }
}

// The first `keep` bytes of a JPEG file and an end marker.
Bytes WithEnd(const Bytes& file, std::size_t keep) {
  Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep));
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

TEST(RefusalTest, JpegFilesSayWhy) {
  if (!Shell("command -v pnmtojpeg >/dev/null && command -v convert >/dev/null"))
    ORBEL_TOOL_MISSING("netpbm or ImageMagick missing");
  testsupport::TempDir dir;
  std::string ppm = "P6\n64 48\n255\n";
  for (int i = 0; i < 64 * 48 * 3; ++i) ppm += static_cast<char>(i * 7 % 251);
  dir.WriteFile("src.ppm", ppm);
  ASSERT_TRUE(Shell("pnmtojpeg src.ppm > good.jpg && pnmtojpeg -progressive src.ppm > prog.jpg"));
  ASSERT_TRUE(Shell("convert src.ppm -colorspace CMYK cmyk.jpg"));
  const Bytes good = codectest::ReadFile("good.jpg"), prog = codectest::ReadFile("prog.jpg");
  ASSERT_TRUE(codectest::Decode(good, Use::kDepth).complete);
  ASSERT_TRUE(codectest::Decode(prog, Use::kPattern).complete);
  // A quantisation table numbered 15 (there are four).
  Bytes garbage = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x1F};
  garbage.resize(garbage.size() + 64, 1);
  garbage.insert(garbage.end(), {0xFF, 0xD9});
  Bytes corrupt = good;
  // The quantisation table's marker length says 0: nothing further can be read.
  for (std::size_t i = 2; i + 3 < corrupt.size(); ++i)
    if (corrupt[i] == 0xFF && corrupt[i + 1] == 0xDB) {
      corrupt[i + 2] = 0;
      corrupt[i + 3] = 0;
      break;
    }

  struct Case {
    const char* name;
    Bytes file;
    const char* problem;
  };
  const Case cases[] = {
      {"CMYK", codectest::ReadFile("cmyk.jpg"), ": CMYK-JPEG-Dateien werden nicht unterstützt!"},
      {"ends in the image data",
       Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
       ": unvollständige JPEG-Datei!"},
      {"progressive, ends in a scan",
       Bytes(prog.begin(), prog.begin() + static_cast<long>(prog.size() * 2 / 3)),
       ": unvollständige JPEG-Datei!"},
      // libjpeg makes the rest grey and goes on.
      {"ends in the image data, with an end marker", WithEnd(good, good.size() / 2),
       ": unvollständige JPEG-Datei!"},
      {"progressive, ends in a scan, with an end marker", WithEnd(prog, prog.size() * 2 / 3),
       ": unvollständige JPEG-Datei!"},
      {"ends just before its end marker", Bytes(good.begin(), good.end() - 2),
       ": unvollständige JPEG-Datei!"},
      {"ends in the header", Bytes(good.begin(), good.begin() + 40),
       ": unvollständige JPEG-Datei!"},
      {"bad table number", garbage, ": beschädigte JPEG-Datei!"},
      {"bad marker length", corrupt, ": beschädigte JPEG-Datei!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Use use : {Use::kDepth, Use::kPattern}) {
      const codectest::Decoded d = codectest::Decode(c.file, use);
      EXPECT_FALSE(d.complete);
      EXPECT_EQ(d.problem, c.problem);
    }
  }
}

void Marker(Bytes& out, std::uint8_t marker, const Bytes& body) {
  const std::size_t length = body.size() + 2;
  out.insert(out.end(), {0xFF, marker, static_cast<std::uint8_t>(length >> 8),
                         static_cast<std::uint8_t>(length & 0xFF)});
  out.insert(out.end(), body.begin(), body.end());
}

// A JPEG file of one grey component, every sample 128: frame marker `sof` (0xC0 baseline,
// 0xC1 extended, 0xC3 lossless, 0xC5 hierarchical), `bits` a sample, and `units` coded
// blocks (lossless: samples) before the end marker. Each unit is a difference of 0 (and for
// a block the end of its block) in a code of one bit.
Bytes GreyJpeg(std::uint8_t sof, std::uint8_t bits, std::uint16_t width, std::uint16_t height,
               std::size_t units) {
  const bool lossless = sof == 0xC3;
  Bytes out = {0xFF, 0xD8};
  if (!lossless) {
    Bytes table = {static_cast<std::uint8_t>(bits > 8 ? 0x10 : 0x00)};
    table.resize(1 + (bits > 8 ? 128 : 64), 1);
    if (bits > 8)
      for (std::size_t i = 1; i < table.size(); i += 2) table[i] = 0;
    Marker(out, 0xDB, table);
  }
  Marker(out, sof,
         {bits, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height & 0xFF),
          static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width & 0xFF), 1, 1,
          0x11, 0});
  // One code of one bit: difference category 0 (DC), end of block (AC).
  Bytes huffman;
  for (const std::uint8_t table : {0x00, 0x10}) {
    huffman.push_back(table);
    Bytes counts(16, 0);
    counts[0] = 1;
    huffman.insert(huffman.end(), counts.begin(), counts.end());
    huffman.push_back(0);
  }
  Marker(out, 0xC4, huffman);
  Marker(out, 0xDA,
         {1, 1, 0x00, static_cast<std::uint8_t>(lossless ? 1 : 0),
          static_cast<std::uint8_t>(lossless ? 0 : 63), 0});
  const std::size_t codeBits = units * (lossless ? 1 : 2);
  Bytes data((codeBits + 7) / 8, 0);
  if (codeBits % 8 != 0) data.back() = static_cast<std::uint8_t>(0xFF >> (codeBits % 8));
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// Kinds of JPEG that libjpeg-turbo does not decode are named; a frame far larger than its
// data is refused at its first row, at little cost.
TEST(RefusalTest, JpegKindsAndShortDataByHand) {
  const codectest::Decoded plain = codectest::Decode(GreyJpeg(0xC0, 8, 16, 8, 2), Use::kDepth);
  ASSERT_TRUE(plain.complete) << plain.problem;
  EXPECT_EQ(plain.rows, std::vector<Bytes>(8, Bytes(16, 128)));

  struct Case {
    const char* name;
    Bytes file;
    const char* problem;
  };
  const Case cases[] = {
      {"12 bits", GreyJpeg(0xC1, 12, 16, 8, 2), ": 12-Bit-JPEG-Dateien werden nicht unterstützt!"},
      {"lossless", GreyJpeg(0xC3, 8, 16, 8, 128),
       ": verlustfreie JPEG-Dateien werden nicht unterstützt!"},
      {"hierarchical", GreyJpeg(0xC5, 8, 16, 8, 2),
       ": hierarchische JPEG-Dateien werden nicht unterstützt!"},
      {"one block of two", GreyJpeg(0xC0, 8, 16, 8, 1), ": unvollständige JPEG-Datei!"},
      {"65500x65500 in 32 blocks", GreyJpeg(0xC0, 8, 65500, 65500, 32),
       ": unvollständige JPEG-Datei!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    codectest::Decoded d;
    const codectest::Cost cost =
        codectest::CostOf([&] { d = codectest::Decode(c.file, Use::kDepth); });
    EXPECT_FALSE(d.complete);
    EXPECT_EQ(d.problem, c.problem);
    EXPECT_TRUE(d.rows.empty());
    if (cost.riseKiB >= 0) {
      EXPECT_LT(cost.riseKiB, 8 << 10);
    }
    EXPECT_LT(cost.seconds, 1.0);
  }
}

}  // namespace
