/*
 * Feeds hand-made PCX files to the reader and compares what it leaves in the engine. ReadPcxHeader
 * opens the file and fills the image geometry and the grey table or pattern palette; after that,
 * each DecodePcxLine call takes the next scanline from the file and puts its pixels in
 * DecodedLine. The calls must therefore come in that order, with the same depth or pattern flag in
 * both. Tables persist between files, and several tests read a second file into the same engine to
 * see which entries survive.
 */
#include "engine/pcx_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_rig.h"
#include "pcx_fixture.h"

namespace {

using enginetest::MakeRig;
using enginetest::Rig;
using pcxfixture::Colour;
using platform::operator""_cp;

// Writes the bytes as the depth image and reads the header, leaving DepthFile open at the first
// scanline. It can be called again on the same rig, which replaces the file but keeps the engine's
// tables.
void ReadDepth(Rig& rig, const std::string& bytes) {
  rig.dir.WriteFile("TIEFE/T.PCX", bytes);
  rig.e.DepthFile.Assign("TIEFE\\T.PCX"_cp);
  engine::ReadPcxHeader(rig.e, true, rig.e.DepthFile);
}

void ReadPattern(Rig& rig, const std::string& bytes) {
  rig.dir.WriteFile("MUSTER/M.PCX", bytes);
  rig.e.PatternFile.Assign("MUSTER\\M.PCX"_cp);
  engine::ReadPcxHeader(rig.e, false, rig.e.PatternFile);
}

std::vector<std::uint8_t> Decoded(const engine::Engine& e, int n) {
  return {e.DecodedLine.begin(), e.DecodedLine.begin() + n};
}

TEST(PcxReaderTest, HeaderGeometry) {
  auto rig = MakeRig();
  pcxfixture::Header h;
  h.bits = 1;
  h.planes = 4;
  h.bytesPerLine = 80;
  // A window that doesn't start at 0 shows that both ends count: 109 - 10 + 1 = 100 columns and 14
  // - (-5) + 1 = 20 rows. LineBytes covers all planes, 4 * 80 = 320.
  h.xmin = 10;
  h.xmax = 109;
  h.ymin = -5;
  h.ymax = 14;
  ReadDepth(*rig, h.Bytes() + std::string(10, '\0'));
  const engine::ImageInfo& info = rig->e.DepthInfo;
  EXPECT_EQ(info.BitsPerPixel, 1);
  EXPECT_EQ(info.Planes, 4);
  EXPECT_EQ(info.BytesPerLine, 80);
  EXPECT_EQ(info.LineBytes, 320);
  EXPECT_EQ(info.Width, 100);
  EXPECT_EQ(info.Height, 20);
  EXPECT_TRUE(rig->e.DepthFile.IsOpen());
}

// The same colours through the header palette (thirds rounded on their own) and through
// the 256-colour palette (the mean rounded).
TEST(PcxReaderTest, GreyRules) {
  struct Case {
    Colour rgb;
    int header, trailer;
  };
  // For 170 each third is 56.67, rounded to 57, and three of them give 171, while the mean stays
  // 170. For 1 each third rounds to 0, so the header rule loses it. 100, 150, 200 gives 33 + 50 +
  // 67 = 150 under both rules.
  const Case cases[] = {{{0, 0, 0}, 0, 0},           {{255, 255, 255}, 255, 255},
                        {{170, 170, 170}, 171, 170}, {{128, 128, 128}, 129, 128},
                        {{85, 85, 85}, 84, 85},      {{254, 254, 254}, 255, 254},
                        {{2, 2, 2}, 3, 2},           {{1, 1, 1}, 0, 1},
                        {{255, 0, 0}, 85, 85},       {{100, 150, 200}, 150, 150}};
  pcxfixture::Image img(2, 1);
  // HeaderFor copies entries 0 to 15 into the header and Indexed8 appends all 256, so one image
  // serves both rules as long as there are at most 16 cases.
  for (std::size_t k = 0; k < std::size(cases); ++k) img.palette[k] = cases[k].rgb;

  auto rig = MakeRig();
  ReadDepth(*rig, pcxfixture::Planar(img, 4));
  for (std::size_t k = 0; k < std::size(cases); ++k)
    EXPECT_EQ(rig->e.GreyTable[k], cases[k].header) << "16-colour entry " << k;

  ReadDepth(*rig, pcxfixture::Indexed8(img));
  for (std::size_t k = 0; k < std::size(cases); ++k)
    EXPECT_EQ(rig->e.GreyTable[k], cases[k].trailer) << "256-colour entry " << k;
}

TEST(PcxReaderTest, PatternPalettes) {
  auto rig = MakeRig();
  engine::Engine& e = rig->e;
  pcxfixture::Image img(2, 1);
  for (int k = 0; k < 256; ++k)
    img.palette[static_cast<std::size_t>(k)] = {static_cast<std::uint8_t>(k), 7,
                                                static_cast<std::uint8_t>(255 - k)};
  std::string file = pcxfixture::Indexed8(img);
  // The header palette says otherwise; the trailer wins for entries 0 to 15.
  for (std::size_t i = 16; i < 64; ++i) file[i] = 99;
  ReadPattern(*rig, file);
  for (int k = 0; k < 256; ++k)
    ASSERT_EQ(e.PatternPalette[static_cast<std::size_t>(k)],
              (engine::Rgb{static_cast<std::uint8_t>(k), 7, static_cast<std::uint8_t>(255 - k)}));

  // A 16-colour pattern sets entries 0 to 15 only; the rest stay as the last file set them.
  pcxfixture::Image sixteen(2, 1);
  for (std::size_t k = 0; k < 16; ++k) sixteen.palette[k] = {1, 2, static_cast<std::uint8_t>(k)};
  ReadPattern(*rig, pcxfixture::Planar(sixteen, 4));
  EXPECT_EQ(e.PatternPalette[3], (engine::Rgb{1, 2, 3}));
  // Left over from the 256-colour file, where entry 16 was 16, 7, 255 - 16.
  EXPECT_EQ(e.PatternPalette[16], (engine::Rgb{16, 7, 239}));
  EXPECT_EQ(e.PatternPalette[255], (engine::Rgb{255, 7, 0}));

  // Black and white: 0 black, 1 and 15 white, 2 to 14 from the header.
  ReadPattern(*rig, pcxfixture::Planar(sixteen, 1));
  EXPECT_EQ(e.PatternPalette[0], (engine::Rgb{0, 0, 0}));
  EXPECT_EQ(e.PatternPalette[1], (engine::Rgb{255, 255, 255}));
  EXPECT_EQ(e.PatternPalette[15], (engine::Rgb{255, 255, 255}));
  EXPECT_EQ(e.PatternPalette[2], (engine::Rgb{1, 2, 2}));
  EXPECT_EQ(e.PatternPalette[14], (engine::Rgb{1, 2, 14}));
}

TEST(PcxReaderTest, GreyTableKeepsEntriesTheFileDoesNotSet) {
  auto rig = MakeRig();
  engine::Engine& e = rig->e;
  pcxfixture::Image img(2, 1);
  for (int k = 0; k < 256; ++k) {
    const auto v = static_cast<std::uint8_t>(k);
    img.palette[static_cast<std::size_t>(k)] = {v, v, v};
  }
  ReadDepth(*rig, pcxfixture::Indexed8(img));
  pcxfixture::Image sixteen(2, 1);
  // 30 divides evenly by three, so rounding plays no part and entry 15 must come out as exactly
  // 30.
  sixteen.palette.fill({30, 30, 30});
  ReadDepth(*rig, pcxfixture::Planar(sixteen, 4));
  EXPECT_EQ(e.GreyTable[15], 30);
  for (int k = 16; k < 256; ++k) ASSERT_EQ(e.GreyTable[static_cast<std::size_t>(k)], k);

  // Black and white: 0 and 128, whatever the header palette says.
  ReadDepth(*rig, pcxfixture::Planar(sixteen, 1));
  EXPECT_EQ(e.GreyTable[0], 0);
  // The set pixel of a black and white depth image gets middle grey, whereas in a pattern it gets
  // full white.
  EXPECT_EQ(e.GreyTable[1], 128);
  EXPECT_EQ(e.GreyTable[2], 30);
}

// Two scanlines of raw file bytes after a header, decoded one after the other.
TEST(PcxReaderTest, DecoderExamples) {
  struct Case {
    const char* name;
    int bits, planes, bytesPerLine;
    std::vector<std::uint8_t> body;
    std::vector<std::uint8_t> first, second;
  };
  // In the first case 195 announces three 9s but only two fit; the third is dropped and the next
  // scanline starts at the 1. A count byte of 192 means no bytes, yet its value byte 77 is still
  // consumed. With four planes, 0x80 in planes 0 and 2 gives the first pixel 1 + 4 = 5. With nine,
  // planes 0 and 7 give 1 + 128 = 129, and the ninth has no bit left in a byte. Where the file
  // ends early, the remaining pixels are 0.
  const Case cases[] = {
      {"run crossing the scanline end",
       8,
       1,
       4,
       {5, 6, 195, 9, 1, 2, 3, 4},
       {5, 6, 9, 9},
       {1, 2, 3, 4}},
      {"empty run", 8, 1, 2, {192, 77, 1, 2, 3, 4}, {1, 2}, {3, 4}},
      {"data byte 200", 8, 1, 2, {193, 200, 191, 194, 0}, {200, 191}, {0, 0}},
      {"one plane, top bit first",
       1,
       1,
       1,
       {176, 193, 1},
       {1, 0, 1, 1, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0, 1}},
      {"four planes",
       1,
       4,
       1,
       {0x80, 0x00, 0x80, 0x00, 0xC4, 0xFF},
       {5, 0, 0, 0, 0, 0, 0, 0},
       {15, 15, 15, 15, 15, 15, 15, 15}},
      {"nine planes: the ninth adds nothing",
       1,
       9,
       1,
       {0x80, 0, 0, 0, 0, 0, 0, 0x80, 0x80, 0xC9, 0},
       {129, 0, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0, 0}},
      {"8 bits, 3 planes, pattern: first plane",
       8,
       3,
       2,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       {1, 2},
       {7, 8}},
      {"file ends inside a scanline", 8, 1, 4, {7, 8, 9, 10, 11}, {7, 8, 9, 10}, {11, 0, 0, 0}},
      {"file ends inside a run", 8, 1, 4, {7, 8, 9, 10, 197}, {7, 8, 9, 10}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    auto rig = MakeRig();
    engine::Engine& e = rig->e;
    pcxfixture::Header h;
    h.bits = static_cast<std::uint8_t>(c.bits);
    h.planes = static_cast<std::uint8_t>(c.planes);
    h.bytesPerLine = static_cast<std::int16_t>(c.bytesPerLine);
    h.SetSize(static_cast<int>(c.first.size()), 2);
    // A marker value, so that a write past the last pixel of the first line can be seen.
    e.DecodedLine.fill(0xEE);
    // No palette follows the body, so its last byte is the end of the file, which the last two
    // cases depend on.
    ReadPattern(*rig, h.Bytes() + std::string(c.body.begin(), c.body.end()));
    engine::DecodePcxLine(e, false, e.PatternFile);
    EXPECT_EQ(Decoded(e, static_cast<int>(c.first.size())), c.first) << c.name;
    EXPECT_EQ(e.DecodedLine[c.first.size()], 0xEE) << c.name << ": nothing written beyond";
    engine::DecodePcxLine(e, false, e.PatternFile);
    EXPECT_EQ(Decoded(e, static_cast<int>(c.second.size())), c.second) << c.name;
  }
}

TEST(PcxReaderTest, KindsNotDecodedLeaveTheLastLine) {
  auto rig = MakeRig();
  engine::Engine& e = rig->e;
  // Values found nowhere in the file, so an unchanged line can be told from a decoded one.
  for (int k = 0; k < 4; ++k)
    e.DecodedLine[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(40 + k);
  pcxfixture::Header h;
  h.bits = 2;
  h.bytesPerLine = 2;
  h.SetSize(8, 2);
  ReadPattern(*rig, h.Bytes() + std::string{1, 2, 3, 4});
  engine::DecodePcxLine(e, false, e.PatternFile);
  EXPECT_EQ(Decoded(e, 4), (std::vector<std::uint8_t>{40, 41, 42, 43}));
  // Each scanline is 2 bytes, so the second call must load 3 and 4. Skipping the read for an
  // unsupported kind would leave 1 in RawLine.
  engine::DecodePcxLine(e, false, e.PatternFile);  // the first scanline was consumed
  EXPECT_EQ(e.RawLine[0], 3);
}

TEST(PcxReaderTest, TrueColourDepthBecomesGrey) {
  auto rig = MakeRig();
  engine::Engine& e = rig->e;
  // The colours tell the mean from the sum of rounded thirds: 1, 1, 0 has the mean 0.67 and
  // becomes 1, where thirds would give 0, and 2, 2, 0 becomes 1 instead of 2.
  const std::vector<Colour> rgb = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0},  {100, 150, 200},
                                   {1, 1, 0}, {2, 2, 0},       {10, 20, 31}, {200, 200, 200}};
  e.GreyTable.fill(77);
  ReadDepth(*rig, pcxfixture::TrueColour(4, 2, rgb));
  EXPECT_EQ(e.GreyTable[200], 77);  // there is no palette to take
  // With the depth flag the three planes are averaged; the same kind of file read as a pattern
  // yields its first plane only.
  engine::DecodePcxLine(e, true, e.DepthFile);
  EXPECT_EQ(Decoded(e, 4), (std::vector<std::uint8_t>{0, 255, 85, 150}));
  engine::DecodePcxLine(e, true, e.DepthFile);
  EXPECT_EQ(Decoded(e, 4), (std::vector<std::uint8_t>{1, 1, 20, 200}));
}

TEST(PcxReaderTest, ReadsThroughTheBufferAcrossManyScanlines) {
  auto rig = MakeRig();
  engine::Engine& e = rig->e;
  // Neighbouring pixels differ by 7 modulo 256, so no runs form, and values from 192 up take two
  // bytes. That makes roughly 3750 bytes a row and 150000 in all, with code pairs falling at many
  // different offsets.
  pcxfixture::Image img(3000, 40);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      img.At(x, y) = static_cast<std::uint8_t>((x * 7 + y * 31) % 256);
  // The palette is fetched from the end of the file here, so the reader must be back at the first
  // scanline before the loop starts.
  ReadDepth(*rig, pcxfixture::Indexed8(img));
  for (int y = 0; y < img.height; ++y) {
    engine::DecodePcxLine(e, true, e.DepthFile);
    for (int x = 0; x < img.width; ++x)
      ASSERT_EQ(e.DecodedLine[static_cast<std::size_t>(x)], img.At(x, y)) << x << "," << y;
  }
}

}  // namespace
