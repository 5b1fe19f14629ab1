// Reading stereograms back and making stereo views from the command line: the program's
// own pictures solved to a depth map where the depth image has its relief, from a file and
// a pipe, in 16 and 8 bits; the views' sizes; bad files and bad calls as everywhere else.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/temp_dir.h"
#include "codecs/image.h"
#include "platform/byte_stream.h"
#include "shell_line.h"

namespace {

namespace fs = std::filesystem;
using e2e::kBin;
using e2e::kDepth;
using e2e::kPattern;
using e2e::Orbel;
using e2e::Result;
using e2e::Slurp;

// A picture as the program reads it: grey levels (transparency far) or RGB.
struct Read {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  std::size_t channels = 1;
  std::uint8_t At(std::uint32_t x, std::uint32_t y, std::size_t c = 0) const {
    return pixels[(std::size_t{y} * width + x) * channels + c];
  }
};

Read ReadPicture(const std::string& path, codecs::Use use) {
  const std::string bytes = Slurp(path);
  platform::MemorySource source(bytes);
  std::string problem;
  auto decoder = codecs::OpenImage(source, use, problem);
  Read r;
  if (!decoder) return r;
  const codecs::PictureInfo& info = decoder->Info();
  r.width = info.width;
  r.height = info.height;
  r.channels = use == codecs::Use::kPattern && info.kind == codecs::PixelKind::kRgb ? 3 : 1;
  r.pixels.resize(std::size_t{r.width} * r.height * r.channels);
  for (std::uint32_t y = 0; y < r.height; ++y)
    if (!decoder->ReadRow(r.pixels.data() + std::size_t{y} * r.width * r.channels)) return {};
  return r;
}

// The PNG header's bit depth and colour type.
std::pair<int, int> PngKind(const std::string& path) {
  const std::string bytes = Slurp(path);
  if (bytes.size() < 26) return {0, 0};
  return {static_cast<unsigned char>(bytes[24]), static_cast<unsigned char>(bytes[25])};
}

class CliSolve : public testing::Test {
 protected:
  // A raised square, 200 wide, before a flat background: wide flat parts at both depths.
  void SetUp() override {
    std::string pgm = "P5\n640 480\n255\n";
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        pgm += static_cast<char>(x >= 220 && x < 420 && y >= 140 && y < 340 ? 255 : 0);
    std::ofstream("square.pgm", std::ios::binary) << pgm;
    ASSERT_EQ(Orbel("--depth square.pgm --random-dots --colours 256 --output dots.png").code, 0);
  }
  testsupport::TempDir dir_;
};

// The square and the background where the depth image has them, and the margins no
// partner reaches.
TEST_F(CliSolve, SolvedDepthHasTheReliefWhereTheDepthImageHasIt) {
  const Result r = Orbel("--solve dots.png -o depth.png --verbose");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("Abstände 96 bis 128 Pixel (gefunden)"), std::string::npos) << r.err;
  EXPECT_EQ(PngKind("depth.png"), std::make_pair(16, 4));  // grey and alpha
  const Read solved = ReadPicture("depth.png", codecs::Use::kDepth);
  const Read truth = ReadPicture("square.pgm", codecs::Use::kDepth);
  ASSERT_EQ(solved.width, truth.width);
  ASSERT_EQ(solved.height, truth.height);
  // Where the depth image is flat, away from its edges, the depth read back agrees within
  // a few levels of 256 (the classic picture's relief lies up to half a separation aside).
  std::size_t judged[2] = {}, close[2] = {};
  for (std::uint32_t y = 20; y + 20 < truth.height; y += 3)
    for (std::uint32_t x = 100; x + 100 < truth.width; ++x) {
      bool flat = true;
      for (int dx = -60; dx <= 60 && flat; dx += 4)
        for (int dy = -4; dy <= 4 && flat; dy += 4)
          flat = truth.At(x + dx, y + dy) == truth.At(x, y);
      if (!flat) continue;
      const bool near = truth.At(x, y) > 0;
      const bool agrees = std::abs(solved.At(x, y) - truth.At(x, y)) <= 12;
      ++judged[near];
      close[near] += agrees;
    }
  for (const int near : {0, 1}) {
    SCOPED_TRACE(near ? "raised" : "background");
    ASSERT_GT(judged[near], 1000u);
    EXPECT_GE(static_cast<double>(close[near]) / judged[near], 0.9);
  }
  // The left margin has no partner: unknown, so transparent, so far.
  EXPECT_EQ(solved.At(10, 240), 0);

  // Through a pipe the same picture, the range from its first rows.
  const Result piped = Orbel("--solve - -o - --format png", "cat dots.png | ", " > piped.png");
  ASSERT_EQ(piped.code, 0) << piped.err;
  EXPECT_EQ(PngKind("piped.png"), std::make_pair(16, 4));

  // The range given, and 8 bits by the name, unknown filled.
  const Result given = Orbel("--solve dots.png -o depth.pcx --separations 96,128 --fill --verbose");
  ASSERT_EQ(given.code, 0) << given.err;
  EXPECT_NE(given.err.find("(angegeben)"), std::string::npos) << given.err;
  const Read filled = ReadPicture("depth.pcx", codecs::Use::kDepth);
  ASSERT_EQ(filled.width, 640u);
  EXPECT_EQ(filled.At(10, 240), filled.At(70, 240));  // the margin takes its neighbour
}

TEST_F(CliSolve, NoiseHasNoRepetition) {
  // The pattern itself, tiled by nothing: a picture that does not repeat.
  const Result r = Orbel("--solve '" + kPattern + "' -o none.png --verbose");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("0 % der Pixel erkannt"), std::string::npos) << r.err;
}

TEST_F(CliSolve, BadFilesAreRefusedAndLeaveNothing) {
  const std::string whole = Slurp("dots.png");
  std::ofstream("short.png", std::ios::binary) << whole.substr(0, whole.size() / 2);
  std::ofstream("junk.png", std::ios::binary) << "no picture at all";
  struct Case {
    std::string input, says;
  } const cases[] = {
      {"short.png", "Datei short.png"},
      {"junk.png", "Datei junk.png"},
      {"missing.png", "Datei missing.png kann nicht geöffnet werden: "},
  };
  for (const Case& c : cases) {
    const Result r = Orbel("--solve " + c.input + " -o out.png");
    EXPECT_EQ(r.code, 1) << c.input;
    EXPECT_EQ(r.err.rfind("orbel3d: " + c.says, 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists("out.png")) << c.input;
  }
}

TEST_F(CliSolve, BadCallsAreBadUsage) {
  for (const std::string args : {
           "--solve dots.png",
           "--solve dots.png -o a.png --depth dots.png",
           "--solve dots.png -o a.png --random-dots",
           "--depth dots.png --random-dots -o a.png --fill",
           "--solve dots.png -o a.png --separations 128,96",
           "--solve dots.png -o a.png --separations 96",
           "--solve dots.png -o a.png --resize",
           "--view sideways --depth dots.png --pattern dots.png -o a.png",
           "--view pair --depth dots.png -o a.png",
           "--view pair --depth - --pattern - -o a.png",
       }) {
    const Result r = Orbel(args);
    EXPECT_EQ(r.code, 2) << args << ": " << r.err;
    EXPECT_EQ(r.err.rfind("orbel3d: ", 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists("a.png")) << args;
  }
}

TEST_F(CliSolve, ViewsHaveThePhotosSizeOrTwiceItsWidth) {
  // The stereogram serves as the photo of the sample depth image: the same size.
  struct Case {
    std::string kind;
    std::uint32_t width;
  } const cases[] = {{"anaglyph", 640}, {"pair", 1280}, {"cross", 1280}};
  for (const Case& c : cases) {
    const Result r =
        Orbel("--view " + c.kind + " --depth '" + kDepth + "' --pattern dots.png -o view.ppm");
    ASSERT_EQ(r.code, 0) << c.kind << ": " << r.err;
    const Read view = ReadPicture("view.ppm", codecs::Use::kPattern);
    EXPECT_EQ(view.width, c.width) << c.kind;
    EXPECT_EQ(view.height, 480u) << c.kind;
  }
  // A photo of another size is refused, unless the depth map is scaled to it.
  const Result other =
      Orbel("--view pair --depth '" + kDepth + "' --pattern '" + kPattern + "' -o view.png");
  EXPECT_EQ(other.code, 1);
  EXPECT_NE(other.err.find("--resize"), std::string::npos) << other.err;
  EXPECT_FALSE(fs::exists("view.png"));
  const Result resized = Orbel("--view pair --resize --depth '" + kDepth + "' --pattern '" +
                               kPattern + "' -o view.png");
  ASSERT_EQ(resized.code, 0) << resized.err;
  EXPECT_EQ(ReadPicture("view.png", codecs::Use::kPattern).width, 224u);
}

}  // namespace
