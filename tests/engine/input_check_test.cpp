/*
 * Checks which pairs of depth and pattern images CheckInputs accepts and which message it returns
 * for the others. The first test walks a table: small PCX files built in memory, some cut short or
 * with one byte changed, are written into a rig, and the returned text is compared with the German
 * message. The other two tests cover a path that exists but is no ordinary file, and the rule that
 * the check leaves the engine's tables, image data and file handles as they were.
 */
#include "engine/input_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "engine_rig.h"
#include "pcx_fixture.h"

namespace {

using enginetest::MakeRig;
using platform::operator""_cp;
using platform::PString;

std::string Good8(int width, int height) {
  return pcxfixture::Indexed8(pcxfixture::Image(width, height));
}

std::string Planar(int width, int planes) {
  return pcxfixture::Planar(pcxfixture::Image(width, 2), planes);
}

// A header of the given kind and size, with a body long enough for a palette.
std::string Kind(int bits, int planes, int bytesPerLine, int width, int height = 2) {
  pcxfixture::Header h;
  h.bits = static_cast<std::uint8_t>(bits);
  h.planes = static_cast<std::uint8_t>(planes);
  // The scanline length is set apart from the width so that a case can make the two disagree:
  // Kind(8, 1, 8, 9) claims 9 pixels in 8 bytes.
  h.bytesPerLine = static_cast<std::int16_t>(bytesPerLine);
  h.SetSize(width, height);
  return h.Bytes() + std::string(800, '\0');
}

std::string With(std::string file, std::size_t at, char value) {
  file[at] = value;
  return file;
}

// The directory listing holds a descriptor of its own while it runs, so it is counted too; this
// cancels out when two results are compared.
int OpenDescriptors() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

const PString kPattern = "MUSTER\\M.PCX"_cp;
const PString kDepth = "TIEFE\\T.PCX"_cp;
const PString kCannotOpen = " kann nicht geöffnet werden!"_cp;
const PString kInvalid = " ist keine gültige PCX-Datei!"_cp;
const PString kUnsupported = ": dieses PCX-Format wird nicht unterstützt!"_cp;
const PString kBadSize = ": ungültige Bildgröße!"_cp;
// The limit concerns both widths together, so this message names no file, unlike the tails above,
// which msg joins to a path.
const PString kTooWide = "Tiefenbild und Muster sind zusammen zu breit (höchstens 3701 Pixel)!"_cp;

TEST(InputCheckTest, Refusals) {
  struct Case {
    const char* name;
    std::optional<std::string> pattern, depth;  // nullopt: no such file
    bool fileMode;
    std::string expected;  // "" or the message; "P"/"D" prefix stands for the path
  };
  auto msg = [](const PString& path, const PString& tail) {
    return std::string(("Datei "_cp + path.view() + tail.view()).view());
  };
  const std::string none;
  const std::string pattern = Good8(8, 4), depth = Good8(16, 4);
  // With(depth, 9, '\xF0') replaces the high byte of xmax: 15 becomes -4081 and the width -4080. A
  // 1-bit scanline of 463 bytes stands for 3704 pixels, which is over 3701 although the width is
  // only 8. The 24-bit depth image passes with 9000 bytes a line, since its three planes yield
  // just 3000 grey values.
  const Case cases[] = {
      {"both fine", pattern, depth, true, none},
      {"pattern missing", std::nullopt, depth, true, msg(kPattern, kCannotOpen)},
      {"both missing: the pattern is named", std::nullopt, std::nullopt, false,
       msg(kPattern, kCannotOpen)},
      {"depth missing", pattern, std::nullopt, true, msg(kDepth, kCannotOpen)},
      {"shorter than a header", pattern, depth.substr(0, 100), true, msg(kDepth, kInvalid)},
      {"mark not 10", With(pattern, 0, 11), depth, true, msg(kPattern, kInvalid)},
      {"encoding not 1", pattern, With(depth, 2, 0), true, msg(kDepth, kInvalid)},
      {"8 bits without room for the palette", pattern, depth.substr(0, 128 + 700), true,
       msg(kDepth, kInvalid)},
      {"row wider than its scanline", Kind(8, 1, 8, 9), depth, true, msg(kPattern, kInvalid)},
      {"no bytes per line", Kind(1, 1, 0, 8), depth, true, msg(kPattern, kInvalid)},
      {"2 bits", Kind(2, 1, 4, 8), depth, true, msg(kPattern, kUnsupported)},
      {"4 bits", pattern, Kind(4, 1, 8, 16), true, msg(kDepth, kUnsupported)},
      {"1 bit, 5 planes", pattern, Kind(1, 5, 2, 16), true, msg(kDepth, kUnsupported)},
      {"8 bits, 2 planes", pattern, Kind(8, 2, 16, 16), true, msg(kDepth, kUnsupported)},
      {"24 bits as the pattern", Kind(8, 3, 8, 8), depth, true, msg(kPattern, kUnsupported)},
      {"24 bits as the depth image", pattern, Kind(8, 3, 16, 16), true, none},
      {"1 bit, 1 to 4 planes", Planar(8, 1), Planar(16, 4), true, none},
      {"1 bit, 2 planes", Planar(8, 2), Planar(16, 3), true, none},
      {"width 0", Kind(8, 1, 8, 0), depth, true, msg(kPattern, kBadSize)},
      {"height 0", pattern, Kind(8, 1, 16, 16, 0), true, msg(kDepth, kBadSize)},
      {"negative width", pattern, With(depth, 9, '\xF0'), true, msg(kDepth, kBadSize)},
      {"depth width 1 into a file", pattern, Good8(1, 4), true, msg(kDepth, kBadSize)},
      {"depth width 1 on the monitor", pattern, Good8(1, 4), false, none},
      {"pattern width 1 into a file", Good8(1, 4), depth, true, none},
      {"3000 + 701 just fits", Good8(701, 1), Good8(3000, 1), true, none},
      {"3000 + 702 is too wide", Good8(702, 1), Good8(3000, 1), true, std::string(kTooWide.view())},
      {"1-bit scanline over the buffer", Kind(1, 1, 463, 8), depth, true,
       std::string(kTooWide.view())},
      {"8-bit scanline over the buffer", pattern, Kind(8, 1, 3702, 16), true,
       std::string(kTooWide.view())},
      {"24-bit depth, 3000 wide", Good8(701, 1), Kind(8, 3, 3000, 3000), true, none},
  };
  for (const Case& c : cases) {
    // A new rig for each case keeps a file of an earlier case from standing in for one that should
    // be missing.
    auto rig = MakeRig();
    if (c.pattern) rig->dir.WriteFile("MUSTER/M.PCX", *c.pattern);
    if (c.depth) rig->dir.WriteFile("TIEFE/T.PCX", *c.depth);
    const int descriptors = OpenDescriptors();
    // The depth path goes in first, yet the pattern is the one named when both are missing.
    const PString message = engine::CheckInputs(rig->e, kDepth, kPattern, c.fileMode);
    EXPECT_EQ(std::string(message.view()), c.expected) << c.name;
    EXPECT_EQ(OpenDescriptors(), descriptors) << c.name << ": a file was left open";
  }
}

TEST(InputCheckTest, ExistingButUnopenable) {
  auto rig = MakeRig();
  // The name is found but can't be opened as a file, and the message must be the same as for a
  // missing one.
  rig->dir.MakeDirs("MUSTER/M.PCX");  // a directory of that name
  rig->dir.WriteFile("TIEFE/T.PCX", Good8(16, 2));
  EXPECT_EQ(engine::CheckInputs(rig->e, kDepth, kPattern, true),
            "Datei "_cp + kPattern.view() + kCannotOpen.view());
}

TEST(InputCheckTest, LeavesTheEngineAlone) {
  auto rig = MakeRig();
  engine::Engine& e = rig->e;
  pcxfixture::Image img(16, 2);
  // 90 differs from the values expected below, so a palette loaded by mistake would show in entry
  // 3 of either table. The pixels are 0, so a decoded line would overwrite the 6 in the same way.
  img.palette.fill({90, 90, 90});
  rig->dir.WriteFile("MUSTER/M.PCX", pcxfixture::Indexed8(img));
  rig->dir.WriteFile("TIEFE/T.PCX", pcxfixture::Indexed8(img));
  e.GreyTable.fill(5);
  e.DecodedLine.fill(6);
  EXPECT_EQ(engine::CheckInputs(e, kDepth, kPattern, true), PString());
  EXPECT_EQ(e.GreyTable[3], 5);
  EXPECT_EQ(e.PatternPalette[3], engine::Rgb{});
  EXPECT_EQ(e.DecodedLine[0], 6);
  EXPECT_EQ(e.DepthInfo.Width, 0);
  EXPECT_FALSE(e.DepthFile.IsOpen());
  EXPECT_FALSE(e.PatternFile.IsOpen());
}

}  // namespace
