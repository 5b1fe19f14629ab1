// The worked example through every step of a file run: both inputs read from PCX files,
// the rows prepared, synthesised and written, the output decoded again.
#include <gtest/gtest.h>

#include "engine/input_check.h"
#include "engine/pcx_reader.h"
#include "engine/pcx_writer.h"
#include "engine/rows.h"
#include "engine/synthesis.h"
#include "engine_rig.h"
#include "pcx_fixture.h"

namespace {

using platform::operator""_cp;

TEST(PipelineTest, WorkedExampleThroughFiles) {
  auto rig = enginetest::MakeRig();
  engine::Engine& e = rig->e;
  pcxfixture::Image pattern(4, 1);
  for (int x = 0; x < 4; ++x) pattern.At(x, 0) = static_cast<std::uint8_t>('A' + x);
  for (int k = 0; k < 256; ++k)
    pattern.palette[static_cast<std::size_t>(k)] = {static_cast<std::uint8_t>(k), 1, 2};
  // Depth pixel 0 is black and 1 white; an odd ninth column is dropped in a file run.
  pcxfixture::Image depth(9, 2);
  depth.palette[1] = {255, 255, 255};
  const int levels[] = {1, 0, 1, 0, 1, 0, 0, 0, 1};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 9; ++x) depth.At(x, y) = static_cast<std::uint8_t>(levels[x]);
  rig->dir.WriteFile("MUSTER/M.PCX", pcxfixture::Indexed8(pattern));
  rig->dir.WriteFile("TIEFE/T.PCX", pcxfixture::Planar(depth, 4));
  const platform::PString depthPath = "TIEFE\\T.PCX"_cp, patternPath = "MUSTER\\M.PCX"_cp;
  ASSERT_EQ(engine::CheckInputs(e, depthPath, patternPath, true), platform::PString());

  e.DepthFile.Assign(depthPath);
  engine::ReadPcxHeader(e, true, e.DepthFile);
  e.PatternFile.Assign(patternPath);
  engine::ReadPcxHeader(e, false, e.PatternFile);
  ASSERT_EQ(engine::WritePcxHeader(e), 0);
  for (int r = 0; r < 2; ++r) {
    e.CurrentRow = static_cast<std::uint16_t>(r);
    engine::PrepareDepthRow(e);
    engine::PreparePatternRow(e);
    engine::SynthesizeRow(e);
    ASSERT_EQ(engine::WritePcxRow(e), 0);
  }
  e.DepthFile.Close();
  e.PatternFile.Close();
  ASSERT_EQ(engine::WritePcxTrailer(e), 0);

  pcxfixture::Decoded out;
  ASSERT_TRUE(pcxfixture::Decode8(rig->Read("ORBEL/ORBEL.PCX"), out));
  EXPECT_EQ(out.width, 8);
  EXPECT_EQ(out.height, 2);
  const std::string row = "ABCAACAA";
  EXPECT_EQ(std::string(out.pixels.begin(), out.pixels.end()), row + row);
  EXPECT_EQ(out.palette[66], (pcxfixture::Colour{66, 1, 2}));
}

}  // namespace
