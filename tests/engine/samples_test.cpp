// The sample pictures the build makes: they decode, through our reader and through netpbm,
// to the sizes and kinds meant; every pair passes the input checks; and the default pair
// drawn on the 16-colour monitor still carries the hidden depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/generation.h"
#include "engine/input_check.h"
#include "engine/pcx_reader.h"
#include "engine/rendering.h"
#include "engine_rig.h"

namespace {

using platform::PString;

const std::string kTool = std::string(ORBEL_BINARY_DIR) + "/tools/orbel_samples";
constexpr int kWidestPattern = 112;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs the sample tool into dir; true on exit code 0.
bool MakeSamples(const std::string& dir) {
  return std::system(("'" + kTool + "' '" + dir + "'").c_str()) == 0;
}

struct Sample {
  const char* dir;
  const char* name;
  bool isDepth;
  int width, height, bits, planes;
  // FNV-1a of the file: the same pictures with any compiler, flags and machine.
  std::uint64_t digest;
};

constexpr Sample kSamples[] = {
    {"MUSTER", "MUSTER.PCX", false, 112, 112, 8, 1, 0xb94938042a5f0a31},
    {"MUSTER", "MUSTER16.PCX", false, 96, 96, 1, 4, 0xe48fca4e1833f296},
    {"MUSTER", "MUSTERSW.PCX", false, 100, 100, 1, 1, 0xd374d5802f9da4f0},
    {"TIEFE", "TIEFE.PCX", true, 640, 480, 8, 1, 0x8bac8a61231574c7},
    {"TIEFE", "TIEFESW.PCX", true, 640, 480, 1, 1, 0x343fdc88ab3afefe},
    {"TIEFE", "VERLAUF.PCX", true, 640, 480, 8, 1, 0x03ab448cda23d056},
};

std::uint64_t Fnv1a(const std::string& bytes) {
  std::uint64_t h = 0xcbf29ce484222325;
  for (const char c : bytes) h = (h ^ static_cast<std::uint8_t>(c)) * 0x100000001b3;
  return h;
}

std::string RelPath(const Sample& s) {
  return std::string(s.dir) + "/" + s.name;
}
PString DosPath(const Sample& s) {
  return PString(std::string(s.dir) + "\\" + s.name);
}

// What our reader makes of a sample: one value a pixel (colour index for a pattern, grey
// level for a depth image) and the file's palette as the engine holds it.
struct Decoded {
  engine::ImageInfo info;
  std::vector<std::uint8_t> values;
  std::array<engine::Rgb, 256> palette{};
  std::array<std::uint8_t, 256> grey{};
  int At(int x, int y) const { return values[static_cast<std::size_t>(y * info.Width + x)]; }
};

Decoded DecodeWithEngine(engine::Engine& e, const Sample& s) {
  engine::InputFile& file = s.isDepth ? e.DepthFile : e.PatternFile;
  file.Assign(DosPath(s));
  engine::ReadPcxHeader(e, s.isDepth, file);
  Decoded d;
  d.info = s.isDepth ? e.DepthInfo : e.PatternInfo;
  d.palette = e.PatternPalette;
  d.grey = e.GreyTable;
  for (int y = 0; y < d.info.Height; ++y) {
    engine::DecodePcxLine(e, s.isDepth, file);
    for (int x = 0; x < d.info.Width; ++x) {
      const std::uint8_t v = e.DecodedLine[static_cast<std::size_t>(x)];
      d.values.push_back(s.isDepth ? e.GreyTable[v] : v);
    }
  }
  file.Close();
  return d;
}

// netpbm's reading of the file as P6 pixels; false when pcxtoppm fails.
bool DecodeWithNetpbm(const std::string& path, int& width, int& height, std::string& rgb) {
  FILE* pipe = popen(("pcxtoppm '" + path + "' 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return false;
  std::string out;
  std::array<char, 65536> chunk;
  std::size_t got;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) out.append(chunk.data(), got);
  if (pclose(pipe) != 0) return false;
  int maxval = 0, used = 0;
  if (std::sscanf(out.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &used) != 3) return false;
  rgb = out.substr(static_cast<std::size_t>(used) + 1);
  return maxval == 255 && rgb.size() == static_cast<std::size_t>(width) * height * 3;
}

class SamplesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig = enginetest::MakeRig();
    ASSERT_TRUE(MakeSamples(rig->dir.path().string())) << "the sample tool failed: " << kTool;
  }
  std::unique_ptr<enginetest::Rig> rig;
};

TEST_F(SamplesTest, ToolWritesTheSameBytesEveryTimeAndTheBuildHasThem) {
  testsupport::TempDir again;
  ASSERT_TRUE(MakeSamples(again.path().string()));
  for (const Sample& s : kSamples) {
    const std::string first = Slurp((rig->dir.path() / RelPath(s)).string());
    ASSERT_FALSE(first.empty()) << RelPath(s);
    EXPECT_EQ(first, Slurp((again.path() / RelPath(s)).string())) << RelPath(s);
    EXPECT_EQ(Fnv1a(first), s.digest)
        << RelPath(s) << " is not the picture every other build makes";
    // What run.sh copies and cmake --install installs.
    EXPECT_EQ(first, Slurp(std::string(ORBEL_BINARY_DIR) + "/samples/" + RelPath(s)))
        << RelPath(s) << " in the build is missing or stale";
  }
}

TEST_F(SamplesTest, EachSampleDecodesAlikeThroughOurReaderAndNetpbm) {
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(RelPath(s));
    const Decoded d = DecodeWithEngine(rig->e, s);
    EXPECT_EQ(d.info.Width, s.width);
    EXPECT_EQ(d.info.Height, s.height);
    EXPECT_EQ(d.info.BitsPerPixel, s.bits);
    EXPECT_EQ(d.info.Planes, s.planes);
    EXPECT_EQ(d.info.BytesPerLine % 2, 0) << "bytes per line must be even";
    ASSERT_EQ(d.values.size(), static_cast<std::size_t>(s.width) * s.height);

    const std::string path = (rig->dir.path() / RelPath(s)).string();
    if (s.bits == 8) {
      const std::string bytes = Slurp(path);
      ASSERT_GT(bytes.size(), 128u + 769u);
      EXPECT_EQ(static_cast<std::uint8_t>(bytes[bytes.size() - 769]), 12) << "palette marker";
    }
    int w = 0, h = 0;
    std::string rgb;
    ASSERT_TRUE(DecodeWithNetpbm(path, w, h, rgb)) << "pcxtoppm (netpbm) cannot read it";
    ASSERT_EQ(w, s.width);
    ASSERT_EQ(h, s.height);
    int mismatches = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&rgb[3 * (std::size_t(y) * w + x)]);
        const engine::Rgb theirs{p[0], p[1], p[2]};
        engine::Rgb ours;
        if (!s.isDepth) {
          ours = d.palette[static_cast<std::size_t>(d.At(x, y))];
        } else if (s.bits == 1) {
          // Our reader makes the near level of a black-and-white depth image 128.
          const std::uint8_t g = d.At(x, y) == 128 ? 255 : static_cast<std::uint8_t>(d.At(x, y));
          ours = {g, g, g};
        } else {
          const auto g = static_cast<std::uint8_t>(d.At(x, y));
          ours = {g, g, g};
        }
        if (!(ours == theirs)) ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0);

    std::set<int> values(d.values.begin(), d.values.end());
    // The first pattern strip shows no depth, so the shapes stand to the right of it.
    auto leftStripIsBackground = [&] {
      for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < kWidestPattern; ++x)
          if (d.At(x, y) != 0) return false;
      return true;
    };
    if (std::string(s.name) == "MUSTER.PCX") {
      std::set<int> lowBits, egaColours;
      for (int v : values) lowBits.insert(v & 15);
      for (int k = 0; k < 16; ++k) egaColours.insert(engine::EgaColourValue(d.palette[k]));
      EXPECT_EQ(lowBits.size(), 16u) << "every monitor colour is used";
      EXPECT_EQ(egaColours.size(), 16u) << "the monitor shows 16 different colours";
      EXPECT_GT(*values.rbegin(), 15) << "the file output uses more than 16 colours";
    } else if (std::string(s.name) == "MUSTER16.PCX") {
      EXPECT_EQ(values.size(), 16u);
    } else if (std::string(s.name) == "MUSTERSW.PCX") {
      EXPECT_EQ((std::set<int>{0, 1}), values);
      EXPECT_EQ(std::count(d.values.begin(), d.values.end(), 1), s.width * s.height / 2);
    } else if (std::string(s.name) == "TIEFE.PCX") {
      EXPECT_EQ(*values.rbegin(), 255);
      EXPECT_GT(values.size(), 200u) << "smooth grey levels";
      EXPECT_TRUE(leftStripIsBackground());
    } else if (std::string(s.name) == "TIEFESW.PCX") {
      EXPECT_EQ((std::set<int>{0, 128}), values);
      EXPECT_TRUE(leftStripIsBackground());
    } else if (std::string(s.name) == "VERLAUF.PCX") {
      EXPECT_EQ(d.At(0, 0), 0);
      EXPECT_EQ(d.At(s.width - 1, s.height - 1), 255);
      for (int y = 1; y < s.height; ++y)
        for (int x = 1; x < s.width; ++x) {
          ASSERT_GE(d.At(x, y), d.At(x - 1, y));
          ASSERT_GE(d.At(x, y), d.At(x, y - 1));
          ASSERT_LE(d.At(x, y) - d.At(x - 1, y), 1) << "no steps in the ramp";
        }
    }
  }
}

TEST_F(SamplesTest, InputChecksAcceptEveryPairForMonitorAndFile) {
  for (const Sample& depth : kSamples) {
    if (!depth.isDepth) continue;
    for (const Sample& pattern : kSamples) {
      if (pattern.isDepth) continue;
      for (bool fileMode : {false, true}) {
        EXPECT_EQ(engine::CheckInputs(rig->e, DosPath(depth), DosPath(pattern), fileMode), "")
            << depth.name << " with " << pattern.name << (fileMode ? " to a file" : " on screen");
      }
    }
  }
}

// Mismatches between columns x + k and x + k + d over a small window: where the row
// was made with separation d, the two copies agree.
int WindowMismatches(const std::vector<std::uint32_t>& shown, int x, int y, int d) {
  int n = 0;
  for (int dy = -2; dy <= 2; ++dy)
    for (int k = -7; k <= 7; ++k) {
      const int row = (y + dy) * platform::virt::VirtualGraphics::kWidth;
      if (shown[static_cast<std::size_t>(row + x + k)] !=
          shown[static_cast<std::size_t>(row + x + k + d)])
        ++n;
    }
  return n;
}

TEST_F(SamplesTest, DefaultRunOnTheMonitorCarriesTheHiddenShapes) {
  auto& vm = rig->vm;
  vm.keyboard.Esc(100000);  // after the picture is done; then the run waits for Esc
  engine::GenerationRun(rig->e);
  ASSERT_EQ(vm.graphics.opens, 1);

  // What the 16-colour screen shows: the low four bits through the palette.
  constexpr int kW = platform::virt::VirtualGraphics::kWidth;
  std::vector<std::uint32_t> shown;
  for (int y = 0; y < platform::virt::VirtualGraphics::kHeight; ++y)
    for (int x = 0; x < kW; ++x) shown.push_back(vm.graphics.ShownAt(x, y));

  // Points of the depth image and the separation their grey level gives with the
  // 112-pixel pattern: the background (0), the letters (120), the ring (170), the
  // sphere's top (255).
  struct Probe {
    const char* what;
    int x, y, separation;
  } const probes[] = {
      {"background", 150, 40, 112},
      {"letter D", 360, 327, 99},
      {"ring", 470, 100, 93},
      {"sphere", 215, 185, 84},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.what);
    EXPECT_EQ(WindowMismatches(shown, p.x, p.y, p.separation), 0);
    // The texture is irregular enough that no other separation fits.
    for (int d = 84; d <= 112; ++d)
      if (std::abs(d - p.separation) > 1) {
        EXPECT_GE(WindowMismatches(shown, p.x, p.y, d), 10) << d;
      }
  }
}

}  // namespace
