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

}  // namespace
