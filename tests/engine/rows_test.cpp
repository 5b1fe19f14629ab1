/*
 * Feeds small PCX files through header reading and row preparation, then compares the engine's
 * line buffers with the pixels put in. Pattern rows land in OutputLine with their column numbers
 * in SourceColumnLine; depth rows land in DepthLine as grey levels. The header must be read before
 * the first row, and successive calls then move through the scanlines.
 */
#include "engine/rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/pcx_reader.h"
#include "engine_rig.h"
#include "pcx_fixture.h"

namespace {

using enginetest::MakeRig;
using platform::operator""_cp;

TEST(RowsTest, PatternRepeatsFromTopToBottom) {
  struct Case {
    int patternHeight;
    std::vector<int> scanlines;  // pattern scanline of output rows 0, 1, ...
  };
  // Output row r shows scanline r modulo the height: with height 3, row 4 shows scanline 1. Height
  // 10 covers a pattern that is not used up.
  const Case cases[] = {{3, {0, 1, 2, 0, 1, 2, 0, 1}}, {1, {0, 0, 0, 0}}, {10, {0, 1, 2, 3}}};
  for (const Case& c : cases) {
    auto rig = MakeRig();
    engine::Engine& e = rig->e;
    pcxfixture::Image img(5, c.patternHeight);
    // With five columns, 10 * y + x is unique, so a wrong value reveals both scanline and column.
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) img.At(x, y) = static_cast<std::uint8_t>(10 * y + x);
    rig->dir.WriteFile("MUSTER/M.PCX", pcxfixture::Indexed8(img));
    e.PatternFile.Assign("MUSTER\\M.PCX"_cp);
    engine::ReadPcxHeader(e, false, e.PatternFile);
    for (std::size_t r = 0; r < c.scanlines.size(); ++r) {
      e.CurrentRow = static_cast<std::uint16_t>(r);
      // 999 is no valid column here, so entries the call leaves untouched stand out.
      e.SourceColumnLine.fill(999);
      engine::PreparePatternRow(e);
      for (int x = 0; x < 5; ++x) {
        ASSERT_EQ(e.OutputLine[static_cast<std::size_t>(x)], 10 * c.scanlines[r] + x)
            << "height " << c.patternHeight << " row " << r;
        ASSERT_EQ(e.SourceColumnLine[static_cast<std::size_t>(x)], x);
      }
      EXPECT_EQ(e.SourceColumnLine[5], 999);
    }
  }
}

TEST(RowsTest, DepthRowThroughTheGreyTable) {
  struct Case {
    bool invert;
    std::vector<std::uint8_t> grey;  // of pixel values 0, 1, 2
  };
  // Inverting takes the grey level from 255, so 128 becomes 127.
  const Case cases[] = {{false, {0, 128, 255}}, {true, {255, 127, 0}}};
  for (const Case& c : cases) {
    auto rig = MakeRig();
    engine::Engine& e = rig->e;
    pcxfixture::Image img(3, 2);
    img.palette[1] = {128, 128, 128};
    img.palette[2] = {255, 255, 255};
    for (int x = 0; x < 3; ++x) img.At(x, 1) = static_cast<std::uint8_t>(x);
    rig->dir.WriteFile("TIEFE/T.PCX", pcxfixture::Indexed8(img));
    e.DepthFile.Assign("TIEFE\\T.PCX"_cp);
    // Set before the header is read, because that step fills the grey table.
    rig->settings.InvertDepth = c.invert;
    engine::ReadPcxHeader(e, true, e.DepthFile);
    engine::PrepareDepthRow(e);  // row 0: all pixel value 0
    EXPECT_EQ(e.DepthLine[0], c.grey[0]);
    e.DepthLine[3] = 42;
    // The second call decodes scanline 1, although CurrentRow was not changed.
    engine::PrepareDepthRow(e);
    EXPECT_EQ((std::vector<std::uint8_t>(e.DepthLine.begin(), e.DepthLine.begin() + 3)), c.grey);
    EXPECT_EQ(e.DepthLine[3], 42);  // the padding pixel is not converted
  }
}

TEST(RowsTest, BlackAndWhiteAndTrueColourDepth) {
  struct Case {
    bool invert, trueColour;
    std::vector<std::uint8_t> expected;
  };
  // A set black-and-white pixel counts as 128, or 127 inverted. The true-colour pixel gives (100 +
  // 150 + 200) / 3 = 150, or 105 inverted.
  const Case cases[] = {{false, false, {0, 128}},
                        {true, false, {255, 127}},
                        {false, true, {0, 150}},
                        {true, true, {255, 105}}};
  for (const Case& c : cases) {
    auto rig = MakeRig();
    engine::Engine& e = rig->e;
    pcxfixture::Image img(2, 1);
    img.At(1, 0) = 1;
    img.palette[0] = {200, 200, 200};  // overridden for black and white
    rig->dir.WriteFile("TIEFE/T.PCX",
                       c.trueColour ? pcxfixture::TrueColour(2, 1, {{0, 0, 0}, {100, 150, 200}})
                                    : pcxfixture::Planar(img, 1));
    e.DepthFile.Assign("TIEFE\\T.PCX"_cp);
    rig->settings.InvertDepth = c.invert;
    engine::ReadPcxHeader(e, true, e.DepthFile);
    engine::PrepareDepthRow(e);
    EXPECT_EQ((std::vector<std::uint8_t>(e.DepthLine.begin(), e.DepthLine.begin() + 2)),
              c.expected);
  }
}

}  // namespace
