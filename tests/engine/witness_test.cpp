// Other programs as witnesses: what this program writes, netpbm, ImageMagick and Pillow
// decode to the same pixels and palette; what they write, this program reads to the
// pixels that were meant.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/input_check.h"
#include "engine/pcx_reader.h"
#include "engine/pcx_writer.h"
#include "engine_rig.h"
#include "pcx_fixture.h"
#include "support/other_programs.h"
#include "support/tool_missing.h"

namespace {

using enginetest::MakeRig;
using enginetest::Rig;
using pcxfixture::Colour;
using platform::operator""_cp;
using testsupport::Available;
using testsupport::Have;
using testsupport::PillowPython;
using testsupport::Shell;

// Pixel (x, y) sits at rgb[y * width + x], so rgb must hold width * height entries; WritePpm
// writes whatever it holds without checking.
struct Picture {
  int width = 0, height = 0;
  std::vector<Colour> rgb;  // row by row
};

void WritePpm(const std::string& path, const Picture& p) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << p.width << " " << p.height << "\n255\n";
  for (const Colour& c : p.rgb) out.write(reinterpret_cast<const char*>(c.data()), 3);
}

// The header is read with operator>>, which skips any white space but knows no '#' comments; a
// header with one fails to parse and gives false. Width and height are filled in before the check,
// so p means nothing after a false return.
bool ReadPpm(const std::string& path, Picture& p) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> p.width >> p.height >> maxval;
  // operator>> leaves the single white-space byte after maxval unread. Without this get() it would
  // be taken as the first sample and shift every colour by one byte.
  in.get();
  if (!in || magic != "P6" || maxval != 255) return false;
  p.rgb.assign(static_cast<std::size_t>(p.width * p.height), {});
  for (Colour& c : p.rgb) in.read(reinterpret_cast<char*>(c.data()), 3);
  // A file with too few samples sets the stream's fail bit in the loop above, so a cut-off picture
  // also gives false.
  return static_cast<bool>(in);
}

Picture Make(int width, int height, const std::function<Colour(int, int)>& at) {
  Picture p{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.rgb.push_back(at(x, y));
  return p;
}

// --- files this program writes, read by the others ---

class WrittenFile : public ::testing::Test {
 protected:
  // Each test starts from a freshly written PCX, with pixels_ keeping the indices that went in.
  // Palette entry k has k as its red value, so no two entries are equal and a wrong index shows as
  // a wrong colour: entry 40 is (40, 215, 24). A failed ASSERT here keeps the test body from
  // running.
  void SetUp() override {
    rig_ = MakeRig();
    engine::Engine& e = rig_->e;
    for (int k = 0; k < 256; ++k)
      e.PatternPalette[static_cast<std::size_t>(k)] = {static_cast<std::uint8_t>(k),
                                                       static_cast<std::uint8_t>(255 - k),
                                                       static_cast<std::uint8_t>(k * 7 % 256)};
    e.DepthInfo.Width = 37;  // stored 36 wide
    e.DepthInfo.Height = 5;
    ASSERT_EQ(engine::WritePcxHeader(e), 0);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 36; ++x) {
        // Columns 10 to 19 form a run of ten equal bytes; elsewhere neighbours differ by 37 modulo
        // 256, so nothing repeats. Both kinds include values from 192 up, which PCX run-length
        // coding cannot store as a bare byte because the top two bits mark a count: 200 in the
        // run, and 222 at x = 6, y = 0.
        const int v = x >= 10 && x < 20 ? 200 : (x * 37 + y * 11) % 256;
        pixels_.push_back(static_cast<std::uint8_t>(v));
        e.OutputLine[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(v);
      }
      e.CurrentRow = static_cast<std::uint16_t>(y);
      ASSERT_EQ(engine::WritePcxRow(e), 0);
    }
    ASSERT_EQ(engine::WritePcxTrailer(e), 0);
    path_ = (rig_->dir.path() / "ORBEL" / "ORBEL.PCX").string();
  }

  // Compares colours, not indices, since a PPM carries no palette. The size checks come first so
  // that p.rgb[i] stays in range: 36 * 5 = 180 pixels, as many as pixels_ holds. An ASSERT here
  // leaves only this helper, so tests call it as their last step.
  void ExpectPicture(const std::string& ppm) {
    Picture p;
    ASSERT_TRUE(ReadPpm(ppm, p));
    ASSERT_EQ(p.width, 36);
    ASSERT_EQ(p.height, 5);
    for (std::size_t i = 0; i < pixels_.size(); ++i) {
      const engine::Rgb c = rig_->e.PatternPalette[pixels_[i]];
      ASSERT_EQ(p.rgb[i], (Colour{c.R, c.G, c.B})) << "pixel " << i;
    }
  }

  std::unique_ptr<Rig> rig_;
  std::vector<std::uint8_t> pixels_;
  std::string path_;
};

TEST_F(WrittenFile, Netpbm) {
  if (!Have("pcxtoppm")) ORBEL_TOOL_MISSING("pcxtoppm missing");
  const std::string ppm = path_ + ".ppm";
  ASSERT_TRUE(Shell("pcxtoppm '" + path_ + "' > '" + ppm + "' 2>/dev/null"));
  ExpectPicture(ppm);
}

TEST_F(WrittenFile, ImageMagick) {
  if (!Have("convert")) ORBEL_TOOL_MISSING("ImageMagick missing");
  const std::string ppm = path_ + ".ppm";
  ASSERT_TRUE(Shell("convert '" + path_ + "' 'ppm:" + ppm + "'"));
  ExpectPicture(ppm);
}

TEST_F(WrittenFile, Pillow) {
  const std::string python = PillowPython();
  if (python.empty()) ORBEL_TOOL_MISSING("Pillow missing");
  const std::string raw = path_ + ".raw";
  // The script's own assert makes Python exit with an error if the mode or size is wrong. On
  // success the raw file holds 768 palette bytes followed by one index byte for each pixel, so
  // this test can check the stored indices themselves and not only the colours they lead to.
  ASSERT_TRUE(
      Shell(python +
            " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
            "assert im.mode == 'P' and im.size == (36, 5), (im.mode, im.size); "
            "open(sys.argv[2], 'wb').write(bytes(im.getpalette()[:768]) + im.tobytes())\" '" +
            path_ + "' '" + raw + "'"));
  const std::string bytes = rig_->Read("ORBEL/ORBEL.PCX.raw");
  // 768 + 180 = 948 bytes; with the length settled, the indexing below cannot run past the end.
  ASSERT_EQ(bytes.size(), 768 + pixels_.size());
  for (int k = 0; k < 256; ++k) {
    const engine::Rgb c = rig_->e.PatternPalette[static_cast<std::size_t>(k)];
    ASSERT_EQ(static_cast<std::uint8_t>(bytes[3 * k]), c.R);
    ASSERT_EQ(static_cast<std::uint8_t>(bytes[3 * k + 1]), c.G);
    ASSERT_EQ(static_cast<std::uint8_t>(bytes[3 * k + 2]), c.B);
  }
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 768, bytes.end()), pixels_);
}

// --- files the others write, read by this program ---

enum class Expect { kColours, kGrey };

// One row of the table of foreign files. The expect field also decides the role: kGrey files are
// read as the depth image, kColours files as the pattern.
struct Source {
  const char* name;
  const char* tool;     // what must exist; "pillow" for Pillow
  std::string command;  // {in} the PPM, {out} the PCX; {py} the interpreter
  Picture picture;
  Expect expect;
  int bits, planes;  // the kind the tool is meant to write
};

// 21 pixels at one bit each end five bits into a third byte, so the reader has to drop the
// padding. Row 0 is white at every third pixel; in row 2 the sum is 3 * x, so the whole row is
// white.
Picture BlackAndWhite() {
  return Make(21, 3, [](int x, int y) {
    const std::uint8_t v = (x * y + x) % 3 == 0 ? 255 : 0;
    return Colour{v, v, v};
  });
}

// i runs from 0 to 11, giving twelve different colours: too many for three one-bit planes, few
// enough for four.
Picture SixteenColours() {
  return Make(19, 3, [](int x, int y) {
    const int i = (x + 2 * y) % 12;
    return Colour{static_cast<std::uint8_t>(i * 20), static_cast<std::uint8_t>(255 - i * 20),
                  static_cast<std::uint8_t>(i * 50 % 256)};
  });
}

// 64 different colours over 164 pixels: more than four planes can index, yet few enough for a
// 256-entry palette to hold each one exactly.
Picture ManyColours() {
  return Make(41, 4, [](int x, int y) {
    const int i = (x + 41 * y) % 64;
    return Colour{static_cast<std::uint8_t>(i * 4), static_cast<std::uint8_t>(255 - i * 4),
                  static_cast<std::uint8_t>(i * 37 % 256)};
  });
}

// All 93 pixels differ, as x sets red and y sets green; the pixel at (30, 2) is (240, 121, 44).
Picture TrueColours() {
  return Make(31, 3, [](int x, int y) {
    return Colour{static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 60 + 1),
                  static_cast<std::uint8_t>(x * y * 5 % 256)};
  });
}

// Both paths are put in single quotes for the shell, while {py} goes in as it is. The search
// starts again from the front after each replacement, so a value must not contain its own key or
// the loop would not end.
std::string Fill(std::string command, const std::string& in, const std::string& out,
                 const std::string& python) {
  auto put = [&](const std::string& key, const std::string& value) {
    for (std::size_t at; (at = command.find(key)) != std::string::npos;)
      command.replace(at, key.size(), value);
  };
  put("{in}", "'" + in + "'");
  put("{out}", "'" + out + "'");
  put("{py}", python);
  return command;
}

TEST(WitnessInputTest, FilesOfOtherProgramsReadToTheirPixels) {
  const std::string pil =
      "{py} -c \"import sys; from PIL import Image; "
      "Image.open(sys.argv[1]).convert('MODE'ARGS).save(sys.argv[2])\" {in} {out}";
  // ARGS stands right behind the quoted mode, so extra arguments bring their own leading comma:
  // mode P gives convert('P', palette=Image.ADAPTIVE, colors=256), and an empty args gives
  // convert('RGB').
  auto pillow = [&](const char* mode, const char* args = "") {
    std::string c = pil;
    c.replace(c.find("MODE"), 4, mode);
    c.replace(c.find("ARGS"), 4, args);
    return c;
  };
  const std::vector<Source> sources = {
      {"netpbm 1 bit", "ppmtopcx", "ppmtopcx {in} > {out} 2>/dev/null", BlackAndWhite(),
       Expect::kColours, 1, 1},
      {"netpbm 4 planes", "ppmtopcx", "ppmtopcx -planes 4 {in} > {out} 2>/dev/null",
       SixteenColours(), Expect::kColours, 1, 4},
      {"netpbm 8 bits", "ppmtopcx", "ppmtopcx -8bit {in} > {out} 2>/dev/null", ManyColours(),
       Expect::kColours, 8, 1},
      {"netpbm 24 bits", "ppmtopcx", "ppmtopcx -24bit {in} > {out} 2>/dev/null", TrueColours(),
       Expect::kGrey, 8, 3},
      {"ImageMagick 8 bits", "convert", "convert {in} -type palette {out}", ManyColours(),
       Expect::kColours, 8, 1},
      {"ImageMagick 24 bits", "convert", "convert {in} -type truecolor {out}", TrueColours(),
       Expect::kGrey, 8, 3},
      {"Pillow 1 bit", "pillow", pillow("1"), BlackAndWhite(), Expect::kColours, 1, 1},
      {"Pillow 8 bits", "pillow", pillow("P", ", palette=Image.ADAPTIVE, colors=256"),
       ManyColours(), Expect::kColours, 8, 1},
      {"Pillow 24 bits", "pillow", pillow("RGB"), TrueColours(), Expect::kGrey, 8, 3},
  };
  const std::string python = PillowPython();
  for (const Source& s : sources) {
    SCOPED_TRACE(s.name);
    if (!Available(s.tool, python)) {
      std::cout << "[ SKIPPED  ] " << s.name << ": " << s.tool << " missing\n";
      // A missing tool drops only its own rows of the table; the remaining sources are still
      // checked.
      continue;
    }
    auto rig = MakeRig();
    engine::Engine& e = rig->e;
    const bool depth = s.expect == Expect::kGrey;
    const std::string ppm = (rig->dir.path() / "in.ppm").string();
    const std::string pcx = (rig->dir.path() / (depth ? "TIEFE/T.PCX" : "MUSTER/M.PCX")).string();
    WritePpm(ppm, s.picture);
    ASSERT_TRUE(Shell(Fill(s.command, ppm, pcx, python)));
    // the partner file
    rig->dir.WriteFile(depth ? "MUSTER/M.PCX" : "TIEFE/T.PCX",
                       pcxfixture::Indexed8(pcxfixture::Image(8, 1)));
    // An empty string means that both files were accepted. The check needs a depth image and a
    // pattern, hence the partner file written above.
    ASSERT_EQ(engine::CheckInputs(e, "TIEFE\\T.PCX"_cp, "MUSTER\\M.PCX"_cp, true),
              platform::PString());

    engine::InputFile& file = depth ? e.DepthFile : e.PatternFile;
    file.Assign(depth ? "TIEFE\\T.PCX"_cp : "MUSTER\\M.PCX"_cp);
    engine::ReadPcxHeader(e, depth, file);
    const engine::ImageInfo& info = depth ? e.DepthInfo : e.PatternInfo;
    EXPECT_EQ(info.BitsPerPixel, s.bits);
    EXPECT_EQ(info.Planes, s.planes);
    // These are ASSERTs because the loops below index the decoded line and s.picture.rgb by the
    // expected size.
    ASSERT_EQ(info.Width, s.picture.width);
    ASSERT_EQ(info.Height, s.picture.height);
    for (int y = 0; y < s.picture.height; ++y) {
      // The call takes no row number: each one decodes the next line of the file, so it must run
      // once per row from the top.
      engine::DecodePcxLine(e, depth, file);
      for (int x = 0; x < s.picture.width; ++x) {
        const Colour want = s.picture.rgb[static_cast<std::size_t>(y * s.picture.width + x)];
        const std::uint8_t v = e.DecodedLine[static_cast<std::size_t>(x)];
        if (depth) {
          // The grey value is the mean of the three channels rounded to the nearest whole number:
          // at (2, 1) the colour (16, 61, 10) sums to 87 and gives 88 / 3 = 29, while a sum of 5
          // gives 2.
          ASSERT_EQ(v, (want[0] + want[1] + want[2] + 1) / 3) << x << "," << y;
        } else {
          // Each tool may order its palette as it likes, so the index v is looked up and the
          // colour compared.
          const engine::Rgb got = e.PatternPalette[v];
          ASSERT_EQ((Colour{got.R, got.G, got.B}), want) << x << "," << y;
        }
      }
    }
    file.Close();
  }
}

// The picture is the one the "-planes 4" source uses with success, so the refusal comes from the
// packed layout and not from the content. The message repeats the DOS path as it was passed in.
TEST(WitnessInputTest, PackedPixelsAreRefused) {
  if (!Have("ppmtopcx")) ORBEL_TOOL_MISSING("ppmtopcx missing");
  auto rig = MakeRig();
  const std::string ppm = (rig->dir.path() / "in.ppm").string();
  WritePpm(ppm, SixteenColours());
  ASSERT_TRUE(Shell("ppmtopcx -packed '" + ppm + "' > '" +
                    (rig->dir.path() / "MUSTER/M.PCX").string() + "' 2>/dev/null"));
  rig->dir.WriteFile("TIEFE/T.PCX", pcxfixture::Indexed8(pcxfixture::Image(8, 1)));
  EXPECT_EQ(engine::CheckInputs(rig->e, "TIEFE\\T.PCX"_cp, "MUSTER\\M.PCX"_cp, true),
            "Datei MUSTER\\M.PCX: dieses PCX-Format wird nicht unterstützt!"_cp);
}

}  // namespace
