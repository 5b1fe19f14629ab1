// Public decoder test suites, where they lie beside the project (shared/conformance beside
// the repository, or beside the folder of its work trees), skipped where they do not:
// PngSuite's valid files read as libpng reads them, its damaged ones (x*.png) are refused;
// the Netpbm files read as Pillow reads them; libjpeg-turbo's JPEG files read whole at their
// size, but for the 12-bit one, which is named as a kind not read.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "codec_support.h"
#include "codecs/internal.h"
#include "support/other_programs.h"
#include "support/temp_dir.h"
#include "support/tool_missing.h"

namespace {

namespace fs = std::filesystem;
using codecs::Use;
using codectest::Bytes;
using codectest::Decoded;

fs::path Suite(const std::string& name) {
  for (const char* shared : {"/../shared/conformance/", "/../../shared/conformance/"}) {
    const fs::path dir = fs::path(ORBEL_SOURCE_DIR + std::string(shared) + name);
    if (fs::is_directory(dir)) return dir;
  }
  return {};
}

std::vector<fs::path> Files(const fs::path& dir, const std::string& extension) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == extension) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// A picture as libpng gives it expanded to R, G, B, A samples of 8 or 16 bits.
struct Rgba {
  std::uint32_t width = 0, height = 0, max = 255;
  std::vector<std::uint16_t> samples;
};

struct Reading {
  const Bytes* file = nullptr;
  std::size_t at = 0;
};

void ReadFromMemory(png_structp png, png_bytep data, size_t count) {
  auto* r = static_cast<Reading*>(png_get_io_ptr(png));
  if (r->file->size() - r->at < count) png_error(png, "end of file");
  std::copy_n(r->file->data() + r->at, count, data);
  r->at += count;
}

// libpng's calls that can fail, each in a function of its own with nothing to destroy.
bool ExpandedHeader(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

bool AllRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

std::optional<Rgba> ReadWithLibpng(const Bytes& file) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Reading reading{&file, 0};
  png_set_read_fn(png, &reading, ReadFromMemory);
  std::optional<Rgba> result;
  if (ExpandedHeader(png, info)) {
    Rgba rgba;
    rgba.width = png_get_image_width(png, info);
    rgba.height = png_get_image_height(png, info);
    const bool sixteen = png_get_bit_depth(png, info) == 16;
    rgba.max = sixteen ? 65535 : 255;
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    Bytes bytes(rowBytes * rgba.height);
    std::vector<png_bytep> rows(rgba.height);
    for (std::uint32_t y = 0; y < rgba.height; ++y) rows[y] = bytes.data() + y * rowBytes;
    if (AllRows(png, rows.data())) {
      const std::size_t count = std::size_t{4} * rgba.width * rgba.height;
      for (std::size_t i = 0; i < count; ++i)
        rgba.samples.push_back(
            sixteen ? static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]) : bytes[i]);
      result = rgba;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return result;
}

// The rules the readers follow: samples to 8 bits rounded, the colour weighed by alpha
// against black; the depth is the mean of the channels, weighed the same way.
struct Expected {
  std::vector<codecs::Rgb8> colours;
  std::vector<Bytes> depth;
};

Expected ExpectedOf(const Rgba& rgba) {
  using codecs::detail::DivRound;
  Expected e;
  const auto level = [&](std::uint32_t v) {
    return static_cast<std::uint8_t>(DivRound(std::uint64_t{v} * 255, rgba.max));
  };
  const auto weigh = [&](std::uint32_t v, std::uint32_t a) {
    return static_cast<std::uint8_t>(DivRound(std::uint64_t{v} * a, rgba.max));
  };
  for (std::uint32_t y = 0; y < rgba.height; ++y) {
    Bytes row;
    for (std::uint32_t x = 0; x < rgba.width; ++x) {
      const std::uint16_t* p = rgba.samples.data() + 4 * (std::size_t{y} * rgba.width + x);
      const std::uint8_t r = level(p[0]), g = level(p[1]), b = level(p[2]);
      const std::uint32_t a = p[3];
      const std::uint8_t grey = codecs::detail::MeanGrey(r, g, b);
      if (a == rgba.max) {
        e.colours.push_back({r, g, b});
        row.push_back(grey);
      } else {
        e.colours.push_back({weigh(r, a), weigh(g, a), weigh(b, a)});
        row.push_back(weigh(grey, a));
      }
    }
    e.depth.push_back(row);
  }
  return e;
}

// The first pixel where two lists differ, or -1.
template <class List>
long FirstDifference(const List& got, const List& expected) {
  const auto at = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  return at.first == got.end() && at.second == expected.end() ? -1 : at.first - got.begin();
}

void ExpectReadAsLibpngReadsIt(const Bytes& file) {
  const std::optional<Rgba> reference = ReadWithLibpng(file);
  ASSERT_TRUE(reference.has_value()) << "libpng refuses it";
  const Expected expected = ExpectedOf(*reference);
  const Decoded pattern = codectest::Decode(file, Use::kPattern);
  ASSERT_TRUE(pattern.complete) << pattern.problem;
  EXPECT_EQ(pattern.info.width, reference->width);
  EXPECT_EQ(pattern.info.height, reference->height);
  EXPECT_EQ(FirstDifference(codectest::Colours(pattern), expected.colours), -1)
      << "the first pattern pixel that differs";
  const Decoded depth = codectest::DecodePiped(file, Use::kDepth);
  ASSERT_TRUE(depth.complete) << depth.problem;
  EXPECT_EQ(FirstDifference(depth.rows, expected.depth), -1) << "the first depth row that differs";
  const codectest::Decoded16 wide = codectest::DecodeDepth16(file);
  ASSERT_TRUE(wide.complete) << wide.problem;
  EXPECT_EQ(codectest::FirstDisagreement(depth.rows, wide.rows), -1)
      << "the first 16-bit depth level far from the 8-bit one";
}

TEST(ConformanceTest, PngSuite) {
  const fs::path dir = Suite("pngsuite");
  if (dir.empty()) GTEST_SKIP() << "no shared/conformance/pngsuite beside the project";
  int valid = 0, damaged = 0;
  for (const fs::path& path : Files(dir, ".png")) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    const Bytes file = codectest::ReadFile(path.string());
    if (name[0] != 'x') {
      ExpectReadAsLibpngReadsIt(file);
      ++valid;
      continue;
    }
    ++damaged;
    for (const Use use : {Use::kDepth, Use::kPattern}) {
      const Decoded d = codectest::Decode(file, use);
      EXPECT_FALSE(d.complete);
      EXPECT_FALSE(d.problem.empty());
    }
  }
  EXPECT_GT(valid, 100);
  EXPECT_GT(damaged, 10);
}

// libjpeg-turbo's pictures: its PNG files as PngSuite's, its JPEG files whole at their size.
TEST(ConformanceTest, LibjpegTurbo) {
  const fs::path dir = Suite("libjpeg-turbo");
  if (dir.empty()) GTEST_SKIP() << "no shared/conformance/libjpeg-turbo beside the project";
  for (const fs::path& path : Files(dir, ".png")) {
    SCOPED_TRACE(path.filename().string());
    ExpectReadAsLibpngReadsIt(codectest::ReadFile(path.string()));
  }
  int jpegs = 0;
  for (const fs::path& path : Files(dir, ".jpg")) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    const Bytes file = codectest::ReadFile(path.string());
    for (const Use use : {Use::kDepth, Use::kPattern}) {
      const Decoded d = codectest::Decode(file, use);
      if (name.find("12") != std::string::npos) {
        EXPECT_EQ(d.problem, ": 12-Bit-JPEG-Dateien werden nicht unterstützt!");
        continue;
      }
      ++jpegs;
      ASSERT_TRUE(d.complete) << d.problem;
      EXPECT_EQ(d.info.width, 227u);
      EXPECT_EQ(d.info.height, 149u);
    }
  }
  EXPECT_GE(jpegs, 6);
}

// Each Netpbm file of the suites as Pillow reads it, at 8 bits (16-bit samples rounded): as
// pattern Pillow's RGB, as depth image the mean of its channels. Pillow's scaling of other
// maxvals may round the other way: a level apart is allowed.
TEST(ConformanceTest, Netpbm) {
  std::vector<fs::path> files;
  for (const char* suite : {"netpbm-ppmdecodersharp", "libjpeg-turbo"}) {
    const fs::path dir = Suite(suite);
    for (const char* extension : {".pbm", ".pgm", ".ppm"})
      if (!dir.empty())
        for (const fs::path& path : Files(dir, extension)) files.push_back(path);
  }
  if (files.empty()) GTEST_SKIP() << "no Netpbm files in shared/conformance beside the project";
  const std::string python = testsupport::PillowPython();
  if (python.empty()) ORBEL_TOOL_MISSING("Pillow missing");
  testsupport::TempDir dir;
  // For each file the RGB bytes of Pillow's picture.
  std::string script =
      "import sys\nfrom PIL import Image\nfor i, name in enumerate(sys.argv[1:]):\n"
      "    im = Image.open(name)\n"
      "    if im.mode in ('I', 'I;16', 'I;16B'):\n"
      "        im = im.point(lambda v: v * 255 / 65535 + 0.5).convert('L')\n"
      "    open('%d.rgb' % i, 'wb').write(im.convert('RGB').tobytes())\n";
  dir.WriteFile("dump.py", script);
  std::string command = python + " dump.py";
  for (const fs::path& path : files) command += " '" + path.string() + "'";
  ASSERT_TRUE(testsupport::Shell(command));
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].filename().string());
    const Bytes file = codectest::ReadFile(files[i].string());
    const Bytes rgb = codectest::ReadFile(std::to_string(i) + ".rgb");
    Bytes grey;
    for (std::size_t k = 0; k + 2 < rgb.size(); k += 3)
      grey.push_back(codecs::detail::MeanGrey(rgb[k], rgb[k + 1], rgb[k + 2]));
    const Decoded depth = codectest::DecodePiped(file, Use::kDepth);
    const Decoded pattern = codectest::Decode(file, Use::kPattern);
    ASSERT_TRUE(depth.complete) << depth.problem;
    ASSERT_TRUE(pattern.complete) << pattern.problem;
    Bytes ours;
    for (const Bytes& row : depth.rows) ours.insert(ours.end(), row.begin(), row.end());
    Bytes oursRgb;
    for (const codecs::Rgb8 c : codectest::Colours(pattern))
      oursRgb.insert(oursRgb.end(), {c.R, c.G, c.B});
    const auto near = [](const Bytes& a, const Bytes& b) {
      return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                                [](int x, int y) { return std::abs(x - y) <= 1; });
    };
    EXPECT_TRUE(near(ours, grey)) << "depth, " << ours.size() << " against " << grey.size();
    EXPECT_TRUE(near(oursRgb, rgb)) << "pattern, " << oursRgb.size() << " against " << rgb.size();
  }
}

}  // namespace
