// Other programs as witnesses. Files that netpbm, ImageMagick and Pillow write in every
// kind we read decode to the pixels those programs report when asked for the same
// picture as Netpbm; the files we write open in all three with the pixels we meant.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "codec_support.h"
#include "support/other_programs.h"
#include "support/temp_dir.h"
#include "support/tool_missing.h"

namespace {

using codecs::Use;
using codectest::Bytes;
using codectest::Decoded;
using testsupport::Available;
using testsupport::PillowPython;
using testsupport::Shell;

// {py} in a command is the Python with Pillow.
std::string Expand(std::string command, const std::string& python) {
  // Each search starts again from the beginning, so the loop ends only because the Python command
  // does not itself contain the key.
  const std::string key = "{py}";
  for (std::size_t at; (at = command.find(key)) != std::string::npos;)
    command.replace(at, key.size(), python);
  return command;
}

// An odd width that is no multiple of 8 leaves padding in packed rows: 23 pixels take 3 bytes at 1
// bit, 6 at 2 bits and 12 at 4 bits. The headers in WriteSources spell the size out as "23 7", so
// they must change together with these constants.
constexpr std::uint32_t kWidth = 23, kHeight = 7;

// Builds a binary PAM in memory by asking sample(x, y, channel) for each value, row by row with
// the channels interleaved. WriteSources also cuts the header off again to get PPM and PGM files,
// whose samples are laid out in the same way.
std::string Pam(int depth, int maxval, const char* tuple,
                const std::function<unsigned(std::uint32_t, std::uint32_t, int)>& sample) {
  std::string out = "P7\nWIDTH " + std::to_string(kWidth) + "\nHEIGHT " + std::to_string(kHeight) +
                    "\nDEPTH " + std::to_string(depth) + "\nMAXVAL " + std::to_string(maxval) +
                    "\nTUPLTYPE " + tuple + "\nENDHDR\n";
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x)
      for (int c = 0; c < depth; ++c) {
        // Wrapping keeps a sample within maxval whatever the function returns: at maxval 15,
        // Colour's 37 becomes 37 % 16 = 5.
        const unsigned v = sample(x, y, c) % (static_cast<unsigned>(maxval) + 1);
        // Netpbm stores samples above 255 as two bytes, the high one first, so 2851 (0x0B23) goes
        // out as 0B 23.
        if (maxval > 255) out += static_cast<char>(v >> 8);
        out += static_cast<char>(v & 0xFF);
      }
  return out;
}

// A repeatable pattern in 0..255, so that the expected pixels can be computed again anywhere:
// Colour(1, 2, 1) = (37 + 182 + 59) % 256 = 22. As 37 is odd, 256 neighbouring columns take all
// 256 values, and the 23 columns here are all different.
unsigned Colour(std::uint32_t x, std::uint32_t y, int c) {
  return (x * 37 + y * 91 + static_cast<unsigned>(c) * 59) % 256;
}

unsigned Alpha(std::uint32_t x, std::uint32_t y) {
  // Both ends of the range, their direct neighbours and two values between, so that a decoder that
  // treats alpha as on or off, or rounds near the ends, gives other pixels. The pattern moves by
  // two columns per row: Alpha(1, 1) takes entry 3, which is 1.
  const unsigned levels[] = {0, 255, 128, 1, 254, 77};
  return levels[(x + 2 * y) % 6];
}

// The source pictures the tools convert.
void WriteSources(const testsupport::TempDir& dir) {
  // Swaps the PAM header for an older one; the 7 is the length of "ENDHDR\n". The maxval in the
  // new header must equal the one given to Pam, because it decides how many bytes a sample has.
  auto strip = [](const std::string& pam, const std::string& head) {
    return head + pam.substr(pam.find("ENDHDR\n") + 7);
  };
  dir.WriteFile("src.ppm", strip(Pam(3, 255, "RGB", Colour), "P6\n23 7\n255\n"));
  dir.WriteFile("src.pgm", strip(Pam(1, 255, "GRAYSCALE", Colour), "P5\n23 7\n255\n"));
  // In 23 columns the pattern meets all 16 levels here and all 4 in the next file, so a tool that
  // picks the smallest sufficient depth still needs 4 and 2 bits.
  dir.WriteFile("src4.pgm", strip(Pam(1, 15, "GRAYSCALE", Colour), "P5\n23 7\n15\n"));
  dir.WriteFile("src2.pgm", strip(Pam(1, 3, "GRAYSCALE", Colour), "P5\n23 7\n3\n"));
  // The low byte is not just a copy of the high one (x = 1 gives 0x0B23), so these samples lose
  // something when cut to 8 bits and a tool cannot shrink the file without changing the picture.
  auto wide = [](std::uint32_t x, std::uint32_t y, int c) {
    return (x * 2851 + y * 9001 + static_cast<unsigned>(c) * 40503) % 65536;
  };
  dir.WriteFile("src16.ppm", strip(Pam(3, 65535, "RGB", wide), "P6\n23 7\n65535\n"));
  dir.WriteFile("src16.pgm", strip(Pam(1, 65535, "GRAYSCALE", wide), "P5\n23 7\n65535\n"));
  // The argument is the number of colour channels, which is also the index of the alpha channel
  // that follows them. The inner lambda copies it, since it is called after the outer one has
  // returned.
  auto withAlpha = [](int channels) {
    return [channels](std::uint32_t x, std::uint32_t y, int c) {
      return c == channels ? Alpha(x, y) : Colour(x, y, c);
    };
  };
  dir.WriteFile("srca.pam", Pam(4, 255, "RGB_ALPHA", withAlpha(3)));
  dir.WriteFile("srcga.pam", Pam(2, 255, "GRAYSCALE_ALPHA", withAlpha(1)));
  dir.WriteFile("srca16.pam",
                Pam(4, 65535, "RGB_ALPHA", [&](std::uint32_t x, std::uint32_t y, int c) {
                  // Multiplying by 257 repeats the byte, which widens 8 bits to 16 exactly: 255
                  // becomes 65535 and 128 becomes 32896.
                  return c == 3 ? Alpha(x, y) * 257 : wide(x, y, c);
                }));
  // PBM packs 8 pixels into a byte and starts each row on a new one, so 23 pixels need 3 bytes and
  // the lowest bit of the third is padding. The formula sets that bit in some rows (row 1 ends in
  // 0x83), so a reader has to ignore it.
  std::string pbm = "P4\n23 7\n";
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t b = 0; b < 3; ++b) pbm += static_cast<char>(Colour(b, y, 0) * 7);
  dir.WriteFile("src.pbm", pbm);
}

// What a file's first bytes must show, so that a case covers the kind it names.
struct Kind {
  // -1 means not checked. The table fills these by position, so the order of the fields matters:
  // {0, 8} is colour type and depth, {-1, -1, -1, 0, 3} a baseline JPEG of three components. Depth
  // and interlace are looked at only when a colour type is given.
  int pngColour = -1, pngDepth = -1, pngInterlace = -1;
  int jpegProgressive = -1, jpegComponents = -1;
  const char* magic = nullptr;
};

// An ASSERT in here leaves only this function, so the caller still goes on to decode the file.
void CheckKind(const Bytes& file, const Kind& k) {
  if (k.pngColour >= 0) {
    // The offsets below follow from the PNG layout: 8 bytes of signature, 4 of length, 4 of chunk
    // type, then width and height of 4 each. That puts the depth at 24, the colour type at 25 and
    // the interlace method at 28.
    ASSERT_GT(file.size(), 29u);
    EXPECT_EQ(file[25], k.pngColour) << "PNG colour type";
    if (k.pngDepth >= 0) {
      EXPECT_EQ(file[24], k.pngDepth) << "PNG bit depth";
    }
    if (k.pngInterlace >= 0) {
      EXPECT_EQ(file[28], k.pngInterlace) << "PNG interlace";
    }
  }
  if (k.jpegProgressive >= 0) {
    // The start of frame: C0/C1 baseline, C2 progressive; its component count.
    for (std::size_t i = 2; i + 9 < file.size(); ++i) {
      // From the marker's 0xFF on, a frame header has 2 bytes of marker, 2 of length, 1 of
      // precision, 2 of height and 2 of width, so the component count is at i + 9. The loop bound
      // keeps that index inside the file.
      if (file[i] == 0xFF && file[i + 1] >= 0xC0 && file[i + 1] <= 0xC2) {
        EXPECT_EQ(file[i + 1] == 0xC2, k.jpegProgressive == 1) << "JPEG progressive";
        EXPECT_EQ(file[i + 9], k.jpegComponents) << "JPEG components";
        break;
      }
    }
  }
  if (k.magic != nullptr) {
    ASSERT_GE(file.size(), 2u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 2), k.magic);
  }
}

struct ReadCase {
  const char* name;
  const char* tool;
  // May contain {py}, which the test expands before running it. The reference command is run as it
  // stands, so it cannot use {py}.
  const char* make;       // writes out.<ext> from a source
  // The name stays ref.pam even where the content is a PPM, PGM or PBM; Decode gets only the
  // bytes, not the name.
  const char* reference;  // writes ref.pam, the same picture as the tool sees it
  const char* file;
  Kind kind;
};

// With -alphapam the transparency comes out as a channel of the same PAM, so it is part of the
// comparison instead of being dropped.
const char* const kPngRef = "pngtopam -alphapam out.png > ref.pam";
// JPEG loses detail, so the source picture cannot be the reference. Another decoder's reading of
// the same file is, and the test wants it matched exactly.
const char* const kJpegRef = "jpegtopnm out.jpg > ref.pam 2>/dev/null";

const ReadCase kReadCases[] = {
    // netpbm
    {"pnmtopng grey", "pnmtopng", "pnmtopng src.pgm > out.png", kPngRef, "out.png", {0, 8}},
    {"pnmtopng grey 2 bits", "pnmtopng", "pnmtopng src2.pgm > out.png", kPngRef, "out.png", {0, 2}},
    {"pnmtopng grey 4 bits", "pnmtopng", "pnmtopng src4.pgm > out.png", kPngRef, "out.png", {0, 4}},
    {"pnmtopng grey 16 bits",
     "pnmtopng",
     "pnmtopng src16.pgm > out.png",
     kPngRef,
     "out.png",
     {0, 16}},
    {"pnmtopng 1 bit", "pnmtopng", "pnmtopng src.pbm > out.png", kPngRef, "out.png", {0, 1}},
    {"pnmtopng palette", "pnmtopng", "pnmtopng src.ppm > out.png", kPngRef, "out.png", {3, 8}},
    {"pnmtopng palette with a transparent colour",
     "pnmtopng",
     "pnmtopng -transparent =rgb:00/3b/76 src.ppm > out.png",
     kPngRef,
     "out.png",
     {3, 8}},
    {"pnmtopng RGB", "pnmtopng", "pnmtopng -force src.ppm > out.png", kPngRef, "out.png", {2, 8}},
    {"pnmtopng RGB 16 bits interlaced",
     "pnmtopng",
     "pnmtopng -interlace src16.ppm > out.png",
     kPngRef,
     "out.png",
     {2, 16, 1}},
    {"pamtopng RGBA", "pamtopng", "pamtopng srca.pam > out.png", kPngRef, "out.png", {6, 8}},
    {"pamtopng grey and alpha",
     "pamtopng",
     "pamtopng srcga.pam > out.png",
     kPngRef,
     "out.png",
     {4, 8}},
    {"pamtopng RGBA 16 bits",
     "pamtopng",
     "pamtopng srca16.pam > out.png",
     kPngRef,
     "out.png",
     {6, 16}},
    {"pnmtojpeg colour",
     "pnmtojpeg",
     "pnmtojpeg src.ppm > out.jpg",
     kJpegRef,
     "out.jpg",
     {-1, -1, -1, 0, 3}},
    {"pnmtojpeg progressive",
     "pnmtojpeg",
     "pnmtojpeg -progressive src.ppm > out.jpg",
     kJpegRef,
     "out.jpg",
     {-1, -1, -1, 1, 3}},
    {"pnmtojpeg grey",
     "pnmtojpeg",
     "pnmtojpeg src.pgm > out.jpg",
     kJpegRef,
     "out.jpg",
     {-1, -1, -1, 0, 1}},
    {"ppmtopgm raw PGM",
     "ppmtopgm",
     "ppmtopgm src.ppm > out.pgm",
     "pnmtoplainpnm out.pgm > ref.pam",
     "out.pgm",
     {.magic = "P5"}},
    {"pamtopnm plain PPM",
     "pamtopnm",
     "pamtopnm -plain src.ppm > out.ppm",
     "cp src.ppm ref.pam",
     "out.ppm",
     {.magic = "P3"}},
    {"pgmtopbm plain PBM",
     "pgmtopbm",
     "pgmtopbm -threshold -plain src.pgm > out.pbm",
     "pgmtopbm -threshold src.pgm > ref.pam",
     "out.pbm",
     {.magic = "P1"}},
    {"pamdepth 16-bit PAM",
     "pamdepth",
     "pamdepth 65535 srca.pam > out.pam",
     "cp srca.pam ref.pam",
     "out.pam",
     {.magic = "P7"}},
    // ImageMagick
    {"convert PNG24", "convert", "convert src.ppm PNG24:out.png", kPngRef, "out.png", {2, 8}},
    {"convert PNG8", "convert", "convert src.ppm PNG8:out.png", kPngRef, "out.png", {3, 8}},
    {"convert PNG32", "convert", "convert srca.pam PNG32:out.png", kPngRef, "out.png", {6, 8}},
    {"convert PNG64", "convert", "convert srca16.pam PNG64:out.png", kPngRef, "out.png", {6, 16}},
    {"convert grey 16 bits",
     "convert",
     "convert src16.pgm -depth 16 PNG:out.png",
     kPngRef,
     "out.png",
     {0, 16}},
    {"convert grey and alpha",
     "convert",
     "convert srcga.pam -define png:color-type=4 PNG:out.png",
     kPngRef,
     "out.png",
     {4, 8}},
    {"convert interlaced PNG",
     "convert",
     "convert src.ppm -interlace PNG PNG24:out.png",
     kPngRef,
     "out.png",
     {2, 8, 1}},
    {"convert JPEG",
     "convert",
     "convert src.ppm -quality 85 JPEG:out.jpg",
     kJpegRef,
     "out.jpg",
     {-1, -1, -1, 0, 3}},
    {"convert progressive JPEG",
     "convert",
     "convert src.ppm -interlace JPEG JPEG:out.jpg",
     kJpegRef,
     "out.jpg",
     {-1, -1, -1, 1, 3}},
    {"convert grey JPEG",
     "convert",
     "convert src.pgm JPEG:out.jpg",
     kJpegRef,
     "out.jpg",
     {-1, -1, -1, 0, 1}},
    {"convert plain PGM",
     "convert",
     "convert src.pgm -compress none PGM:out.pgm",
     "cp src.pgm ref.pam",
     "out.pgm",
     {.magic = "P2"}},
    {"convert PAM with alpha",
     "convert",
     "convert srca.pam PAM:out.pam",
     "cp srca.pam ref.pam",
     "out.pam",
     {.magic = "P7"}},
    // Pillow
    {"Pillow grey PNG",
     "pillow",
     "{py} -c \"from PIL import Image; Image.open('src.ppm').convert('L').save('out.png')\"",
     kPngRef,
     "out.png",
     {0, 8}},
    {"Pillow 1-bit PNG",
     "pillow",
     "{py} -c \"from PIL import Image; Image.open('src.pgm').convert('1').save('out.png')\"",
     kPngRef,
     "out.png",
     {0, 1}},
    {"Pillow 16-bit grey PNG",
     "pillow",
     "{py} -c \"from PIL import Image; Image.open('src16.pgm').save('out.png')\"",
     kPngRef,
     "out.png",
     {0, 16}},
    {"Pillow palette PNG with transparency",
     "pillow",
     "{py} -c \"from PIL import Image; Image.open('src.ppm').quantize(64).save('out.png', "
     "transparency=3)\"",
     kPngRef,
     "out.png",
     {3, -1}},
    {"Pillow grey and alpha PNG",
     "pillow",
     "{py} -c \"from PIL import Image; i=Image.open('src.pgm').convert('LA'); "
     "i.putalpha(Image.open('src.ppm').convert('L')); i.save('out.png')\"",
     kPngRef,
     "out.png",
     {4, 8}},
    {"Pillow RGBA PNG",
     "pillow",
     "{py} -c \"from PIL import Image; i=Image.open('src.ppm').convert('RGBA'); "
     "i.putalpha(Image.open('src.pgm')); i.save('out.png')\"",
     kPngRef,
     "out.png",
     {6, 8}},
    {"Pillow JPEG",
     "pillow",
     "{py} -c \"from PIL import Image; Image.open('src.ppm').save('out.jpg', quality=80)\"",
     kJpegRef,
     "out.jpg",
     {-1, -1, -1, 0, 3}},
    {"Pillow progressive JPEG",
     "pillow",
     "{py} -c \"from PIL import Image; Image.open('src.ppm').save('out.jpg', progressive=True)\"",
     kJpegRef,
     "out.jpg",
     {-1, -1, -1, 1, 3}},
    {"Pillow grey JPEG",
     "pillow",
     "{py} -c \"from PIL import Image; Image.open('src.pgm').save('out.jpg')\"",
     kJpegRef,
     "out.jpg",
     {-1, -1, -1, 0, 1}},
    {"Pillow PBM",
     "pillow",
     "{py} -c \"from PIL import Image; Image.open('src.pgm').convert('1').save('out.pbm')\"",
     "pnmtoplainpnm out.pbm > ref.pam",
     "out.pbm",
     {.magic = "P4"}},
    {"Pillow PPM",
     "pillow",
     "{py} -c \"from PIL import Image; Image.open('src.ppm').save('out.ppm')\"",
     "cp src.ppm ref.pam",
     "out.ppm",
     {.magic = "P6"}},
};

TEST(InteropTest, FilesOthersWriteDecodeToThePixelsTheyReport) {
  testsupport::TempDir dir;
  WriteSources(dir);
  const std::string python = PillowPython();
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.name);
    if (!Available(c.tool, python)) ORBEL_TOOL_MISSING(std::string(c.tool) + " missing");
    // These two make most of the references, so they are asked for in every round, whichever tool
    // writes the file.
    if (!Available("pngtopam", python) || !Available("jpegtopnm", python))
      ORBEL_TOOL_MISSING("netpbm missing");
    // Many cases share the name out.png. Without this, a tool that reported success but wrote
    // nothing would leave the previous case's file to be tested in its place.
    Shell("rm -f out.* ref.pam");
    ASSERT_TRUE(Shell(Expand(c.make, python))) << c.make;
    ASSERT_TRUE(Shell(c.reference)) << c.reference;
    const Bytes file = codectest::ReadFile(c.file), ref = codectest::ReadFile("ref.pam");
    CheckKind(file, c.kind);
    // The same bytes are decoded once for each use, since the two are compared differently below.
    for (const Use use : {Use::kDepth, Use::kPattern}) {
      const Decoded ours = codectest::Decode(file, use), theirs = codectest::Decode(ref, use);
      ASSERT_TRUE(ours.complete) << ours.problem;
      ASSERT_TRUE(theirs.complete) << theirs.problem;
      EXPECT_EQ(ours.info.width, kWidth);
      EXPECT_EQ(ours.info.height, kHeight);
      if (use == Use::kDepth) {
        EXPECT_EQ(ours.rows, theirs.rows) << "depth";
      } else {
        // Compares colours instead of rows, so that a palette file and a reference without a
        // palette can agree even if their rows are laid out differently.
        EXPECT_EQ(codectest::Colours(ours), codectest::Colours(theirs)) << "pattern";
      }
    }
  }
}

// --- what we write, read by the others ---

struct WriteCase {
  const char* name;
  codecs::OutputFormat format;
  codecs::PixelKind kind;
  // The netpbm reader below spells out our.png and our.pcx, so PNG and PCX cases have to use
  // exactly these names.
  const char* file;
  std::uint32_t width = kWidth, height = kHeight;
  // Under this default the stored width may differ from the one asked for, so the test takes it
  // from StoredWidth.
  codecs::PcxLayout layout = codecs::PcxLayout::kMenu;
};

// The last two cases are big on purpose: 1201 * 400 = 480,400 bytes of indices and 700 * 300 * 3 =
// 630,000 bytes of RGB, against 161 and 483 for the small ones.
const WriteCase kWriteCases[] = {
    {"indexed PNG", codecs::OutputFormat::kPng, codecs::PixelKind::kIndexed, "our.png"},
    {"RGB PNG", codecs::OutputFormat::kPng, codecs::PixelKind::kRgb, "our.png"},
    {"indexed PCX", codecs::OutputFormat::kPcx, codecs::PixelKind::kIndexed, "our.pcx"},
    {"RGB PCX", codecs::OutputFormat::kPcx, codecs::PixelKind::kRgb, "our.pcx"},
    // Every column of an odd width, each plane padded to an even byte count.
    {"indexed PCX, odd width kept", codecs::OutputFormat::kPcx, codecs::PixelKind::kIndexed,
     "our.pcx", kWidth, kHeight, codecs::PcxLayout::kWhole},
    {"RGB PCX, odd width kept", codecs::OutputFormat::kPcx, codecs::PixelKind::kRgb, "our.pcx",
     kWidth, kHeight, codecs::PcxLayout::kWhole},
    {"indexed PCX, one column", codecs::OutputFormat::kPcx, codecs::PixelKind::kIndexed, "our.pcx",
     1, kHeight, codecs::PcxLayout::kWhole},
    {"PPM", codecs::OutputFormat::kPpm, codecs::PixelKind::kRgb, "our.ppm"},
    {"PPM from indices", codecs::OutputFormat::kPpm, codecs::PixelKind::kIndexed, "our.ppm"},
    {"PAM", codecs::OutputFormat::kPam, codecs::PixelKind::kRgb, "our.pam"},
    // Many groups of rows, each deflated on its own: one zlib stream of their pieces.
    {"indexed PNG, many groups", codecs::OutputFormat::kPng, codecs::PixelKind::kIndexed, "our.png",
     1201, 400},
    {"RGB PNG, many groups", codecs::OutputFormat::kPng, codecs::PixelKind::kRgb, "our.png", 700,
     300},
};

struct Reader {
  const char* tool;
  std::function<std::string(const WriteCase&)> command;  // writes view.ppm; "" if it cannot
};

TEST(InteropTest, FilesWeWriteOpenElsewhereWithOurPixels) {
  testsupport::TempDir dir;
  const std::string python = PillowPython();
  // The Pillow entry holds a reference to python, which therefore has to be declared before this
  // array and outlive it.
  const Reader readers[] = {
      {"pngtopam",
       [](const WriteCase& c) -> std::string {
         // One entry stands for the netpbm tools, with a different program for each format; PPM
         // and PAM both go through pamtopnm.
         switch (c.format) {
           case codecs::OutputFormat::kPng:
             return "pngtopam our.png > view.ppm";
           case codecs::OutputFormat::kPcx:
             return "pcxtoppm our.pcx > view.ppm 2>/dev/null";
           default:
             return std::string("pamtopnm ") + c.file + " > view.ppm";
         }
       }},
      {"convert",
       [](const WriteCase& c) { return std::string("convert ") + c.file + " PPM:view.ppm"; }},
      {"pillow",
       [&python](const WriteCase& c) -> std::string {
         // Pillow reads no PAM.
         if (c.format == codecs::OutputFormat::kPam) return {};
         // Pillow opens an indexed file as a palette image; converting it to RGB makes view.ppm
         // hold colours, which is what the test compares.
         return python + " -c \"from PIL import Image; Image.open('" + c.file +
                "').convert('RGB').save('view.ppm')\"";
       }},
  };
  for (const WriteCase& c : kWriteCases) {
    SCOPED_TRACE(c.name);
    codecs::OutputImage image;
    image.width = c.width;
    image.height = c.height;
    image.kind = c.kind;
    image.pcxLayout = c.layout;
    // Each channel takes every value once over the 256 entries and the three run differently, so a
    // wrong index or swapped channels show up. Entry 100 is 500 % 256 = 244, 100 ^ 0x5A = 62 and
    // 255 - 100 = 155.
    for (std::size_t k = 0; k < 256; ++k)
      image.palette[k] = {static_cast<std::uint8_t>(k * 5), static_cast<std::uint8_t>(k ^ 0x5A),
                          static_cast<std::uint8_t>(255 - k)};
    const std::uint32_t stored = codecs::StoredWidth(c.format, image);
    // The rows and the expected pixels below follow whatever StoredWidth returns, so only this
    // check would notice a column lost from the 23-wide and 1-wide cases.
    if (c.layout == codecs::PcxLayout::kWhole) {
      ASSERT_EQ(stored, c.width);
    }
    std::vector<Bytes> rows;
    // One flat list, row after row, in the order in which Colours is compared with it at the end.
    std::vector<codecs::Rgb8> expected;
    for (std::uint32_t y = 0; y < c.height; ++y) {
      Bytes row;
      for (std::uint32_t x = 0; x < stored; ++x) {
        if (c.kind == codecs::PixelKind::kIndexed) {
          row.push_back(static_cast<std::uint8_t>(Colour(x, y, 0)));
          // The lookup uses the byte just pushed, so the expected colour belongs to the index that
          // was really written.
          expected.push_back(image.palette[row.back()]);
        } else {
          const codecs::Rgb8 rgb{static_cast<std::uint8_t>(Colour(x, y, 0)),
                                 static_cast<std::uint8_t>(Colour(x, y, 1)),
                                 static_cast<std::uint8_t>(Colour(x, y, 2))};
          row.insert(row.end(), {rgb.R, rgb.G, rgb.B});
          expected.push_back(rgb);
        }
      }
      rows.push_back(row);
    }
    codectest::WriteFile(c.file, codectest::Encode(c.format, image, rows));
    for (const Reader& r : readers) {
      SCOPED_TRACE(r.tool);
      if (!Available(r.tool, python)) ORBEL_TOOL_MISSING(std::string(r.tool) + " missing");
      const std::string command = r.command(c);
      // An empty command means that this reader cannot open the format; the other readers still
      // get the file.
      if (command.empty()) continue;
      // The previous reader left the same picture under this name, so a command that wrote nothing
      // would otherwise pass on its result.
      Shell("rm -f view.ppm");
      ASSERT_TRUE(Shell(command)) << command;
      // Our own decoder reads the tool's PPM, so a failure here can also come from the PPM reading
      // that the first test exercises.
      const Decoded view = codectest::Decode(codectest::ReadFile("view.ppm"), Use::kPattern);
      ASSERT_TRUE(view.complete) << view.problem;
      // The height needs no check of its own: with the width settled, the number of colours
      // compared next fixes it.
      EXPECT_EQ(view.info.width, stored);
      EXPECT_EQ(codectest::Colours(view), expected);
    }
  }
}

// The same picture as PCX and as PNG decodes to the same rows.
TEST(InteropTest, PcxAndPngOfOnePictureGiveTheSameRows) {
  codecs::OutputImage image;
  // StoredWidth is not asked here, so this has to be a width that PCX keeps whole; otherwise its
  // rows would be shorter than the PNG's and the comparison would fail.
  image.width = 40;
  image.height = 6;
  for (std::size_t k = 0; k < 256; ++k)
    image.palette[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k * 3),
                        static_cast<std::uint8_t>(k * 7)};
  std::vector<Bytes> rows;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    Bytes row(image.width);
    // Row 0 is 190 throughout, one long run for PCX. Later rows climb past 192, from where PCX
    // needs a count byte even for a single pixel because the top two bits mark a count (row 1
    // reaches 192 at x = 2). The last row also wraps: x = 14 gives 260, stored as 4.
    for (std::uint32_t x = 0; x < image.width; ++x) row[x] = static_cast<std::uint8_t>(x * y + 190);
    rows.push_back(row);
  }
  const Bytes pcx = codectest::Encode(codecs::OutputFormat::kPcx, image, rows);
  const Bytes png = codectest::Encode(codecs::OutputFormat::kPng, image, rows);
  for (const Use use : {Use::kDepth, Use::kPattern}) {
    const Decoded a = codectest::Decode(pcx, use), b = codectest::Decode(png, use);
    // Either decode may have failed, so both messages are printed.
    ASSERT_TRUE(a.complete && b.complete) << a.problem << b.problem;
    EXPECT_EQ(a.rows, b.rows);
    // Equal rows of indices show the same picture only if the palettes agree as well.
    EXPECT_EQ(a.info.palette, b.info.palette);
  }
}

}  // namespace
