// Netpbm read by hand: every kind, raw and plain, comments, maxvals up to 65535, alpha;
// the rounding of grey levels and the weighing by alpha; bad files refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_support.h"

namespace {

using namespace std::string_literals;
using codecs::PixelKind;
using codecs::Use;
using codectest::Bytes;
using codectest::Decoded;

// Hands a file written as a string to the shared decoder as bytes, and every Netpbm test here goes
// through it. The string's length is the file's length, so a literal with a zero byte in it needs
// the s suffix: without it, "P5 3 1 255\n\x00\x7F\xFF" would stop before its first sample.
Decoded Read(const std::string& file, Use use) {
  return codectest::Decode(codectest::ToBytes(file), use);
}

// One sample of a file with a maxval above 255: two bytes, the high one first. The braces build a
// string of exactly two characters, so a zero byte is kept. 257 * 100 = 0x6464 gives the byte 0x64
// twice. v must not exceed 65535, as higher bits are lost.
std::string Word16(unsigned v) {
  return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}

TEST(NetpbmTest, DepthGreyOfEveryKind) {
  struct Case {
    const char* name;
    std::string file;
    Bytes row;  // the first row's grey levels
  };
  // In the raw PBM, 0xA5 = 10100101 gives eight pixels and the top two bits of 0x40 the last two;
  // the other six bits only fill the byte. In the RGB_ALPHA case, opaque red gives 255 / 3 = 85,
  // and white at alpha 32768 gives 255 * 32768 / 65535 = 127.502, so 128.
  const Case cases[] = {
      // 1 is black
      {"plain PBM", "P1\n# a comment\n4 1\n1 0\n01\n", {0, 255, 255, 0}},
      {"raw PBM", "P4 10 1\n\xA5\x40"s, {0, 255, 0, 255, 255, 0, 255, 0, 255, 0}},
      // v * 255 / maxval, ties to even: 1/2 -> 127.5 -> 128, 3/6 -> 128, 1/510 -> 0.5 -> 0,
      // 3/510 -> 1.5 -> 2
      {"plain PGM", "P2 6 1 510\n0 1 3 255 509 510\n", {0, 0, 2, 128, 254, 255}},
      {"PGM maxval 2", "P2 3 1 2 0 1 2", {0, 128, 255}},
      {"raw PGM", "P5 3 1 255\n\x00\x7F\xFF"s, {0, 127, 255}},
      {"raw PGM 16 bits",
       "P5 3 1 65535\n" + Word16(0) + Word16(257 * 100) + Word16(32896),
       {0, 100, 128}},
      // the mean of the channels scaled to 8 bits
      {"raw PPM", "P6 2 1 255\n\x0A\x14\x1E\xFF\x00\x01"s, {20, 85}},
      {"plain PPM maxval 1000", "P3 1 1 1000 1000 500 2", {(255 + 128 + 1 + 1) / 3}},
      {"PAM grey",
       "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n\x05\x06",
       {5, 6}},
      // 0 black, 1 white
      {"PAM black and white",
       "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n\x00\x01"s,
       {0, 255}},
      // grey weighed by alpha: 200 * 128 / 255 = 100.39 -> 100; 201 * 255/510 = 100.5 -> 100
      {"PAM grey with alpha",
       "P7\nWIDTH 3\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n"
       "\xC8\x80\xC8\x00\xC8\xFF"s,
       {100, 0, 200}},
      {"PAM RGB with alpha",
       "P7\n# comment\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
           Word16(65535) + Word16(0) + Word16(0) + Word16(65535) + Word16(65535) + Word16(65535) +
           Word16(65535) + Word16(32768),
       {85, 128}},
      {"PAM without tuple type",
       "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n\x03\x06\x09",
       {6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Read(c.file, Use::kDepth);
    // A failed ASSERT leaves the whole test, so the cases after it do not run; the trace names the
    // case and the decoder's message is printed.
    ASSERT_TRUE(d.complete) << d.problem;
    EXPECT_EQ(d.info.format, codecs::Format::kNetpbm);
    EXPECT_EQ(d.rows.at(0), c.row);
    // A pipe gives the same.
    EXPECT_EQ(codectest::DecodePiped(codectest::ToBytes(c.file), Use::kDepth).rows, d.rows);
  }
}

// Depth at 16 bits: 16-bit samples as they are, others scaled to 0..65535 (8 bits times
// 257), colour the mean of the channels, alpha weighing against the far plane; the 8-bit
// rows of the same files stay within rounding of them.
TEST(NetpbmTest, DepthAtSixteenBits) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::uint16_t> row;
  };
  // The factor 257 maps the ends exactly, 255 * 257 = 65535. The PBM byte 0x40 starts with the
  // bits 0 1 0: white, black, white.
  const Case cases[] = {
      {"raw PGM 16 bits",
       "P5 4 1 65535\n" + Word16(0) + Word16(1) + Word16(12345) + Word16(65535),
       {0, 1, 12345, 65535}},
      {"raw PGM 8 bits", "P5 4 1 255\n\x00\x01\x80\xFF"s, {0, 257, 128 * 257, 65535}},
      // 65.535 -> 66; 32767.5 -> 32768 (ties to even)
      {"plain PGM maxval 1000", "P2 4 1 1000\n0 1 500 1000\n", {0, 66, 32768, 65535}},
      {"raw PBM: white near", "P4 3 1\n\x40"s, {65535, 0, 65535}},
      // (65535 + 0 + 0 + 1) / 3; (1 + 2 + 4 + 1) / 3
      {"raw PPM 16 bits",
       "P6 2 1 65535\n" + Word16(65535) + Word16(0) + Word16(0) + Word16(1) + Word16(2) + Word16(4),
       {21845, 2}},
      // 60000 * 32768 / 65535 = 30000.46; alpha 0 is the far plane
      {"PAM grey with alpha 16 bits",
       "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 65535\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n" +
           Word16(60000) + Word16(32768) + Word16(60000) + Word16(0),
       {30000, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const codectest::Decoded16 d = codectest::DecodeDepth16(codectest::ToBytes(c.file));
    ASSERT_TRUE(d.complete) << d.problem;
    EXPECT_EQ(d.rows.at(0), c.row);
    // The file is decoded again at 8 bits. Equality cannot be asked for: 12345 becomes 12345 / 257
    // = 48.04, so 48, and 48 * 257 is 12336. -1 stands for no disagreement.
    EXPECT_EQ(codectest::FirstDisagreement(Read(c.file, Use::kDepth).rows, d.rows), -1);
  }
}

TEST(NetpbmTest, PatternsIndexedFromGreyAndRgbFromColour) {
  const Decoded grey = Read("P2 3 1 4 0 2 4", Use::kPattern);
  ASSERT_TRUE(grey.complete) << grey.problem;
  EXPECT_EQ(grey.info.kind, PixelKind::kIndexed);
  // With maxval 4 the sample 2 becomes 2 * 255 / 4 = 127.5, so 128. The row holds these scaled
  // levels, not the samples.
  EXPECT_EQ(grey.rows.at(0), (Bytes{0, 128, 255}));
  // Since the index is already the grey level, the palette entry must be that same grey.
  EXPECT_EQ(grey.info.palette[128], (codecs::Rgb8{128, 128, 128}));

  const Decoded bw = Read("P1 2 1 1 0", Use::kPattern);
  // The two PBM values land on the ends of the index range, not on 0 and 1.
  EXPECT_EQ(bw.rows.at(0), (Bytes{0, 255}));

  const Decoded rgb = Read("P3 2 1 100 100 50 0 1 2 3", Use::kPattern);
  ASSERT_TRUE(rgb.complete) << rgb.problem;
  EXPECT_EQ(rgb.info.kind, PixelKind::kRgb);
  // Each channel is scaled on its own with maxval 100: 50 gives 127.5, so 128; 1, 2 and 3 give
  // 2.55, 5.1 and 7.65, so 3, 5 and 8.
  EXPECT_EQ(rgb.rows.at(0), (Bytes{255, 128, 0, 3, 5, 8}));

  // Alpha composited over black, channel by channel; opaque gives what RGB gives.
  const Decoded rgba = Read(
      "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
      "\xC8\x64\x0A\x80\x01\x02\x03\xFF",
      Use::kPattern);
  ASSERT_TRUE(rgba.complete) << rgba.problem;
  // The first pixel has alpha 128: 200 * 128 / 255 = 100.39, 100 gives 50.2 and 10 gives 5.02. The
  // second has alpha 255 and keeps its values.
  EXPECT_EQ(rgba.rows.at(0), (Bytes{100, 50, 5, 1, 2, 3}));
}

// Each file must fail with exactly the message listed, so a change of wording in the decoder has
// to be made here too. How many rows came out before the failure is not checked.
TEST(NetpbmTest, BadFilesSayWhy) {
  struct Case {
    const char* name;
    std::string file;
    const char* problem;
  };
  // Several values lie one step past a limit: maxval 65536, width 65536, sample 101 (0x65) of 100.
  // The files with a bad size have no samples at all, yet must be refused for the size, so that
  // check has to come before the data is missed. The CMYK file does carry its four samples, which
  // leaves the tuple type as the only fault.
  const Case cases[] = {
      {"maxval 0", "P2 1 1 0 0", ": Netpbm-Datei mit ungültigem Maxval (erlaubt 1 bis 65535)!"},
      {"maxval 65536", "P5 1 1 65536\n\x00\x00"s,
       ": Netpbm-Datei mit ungültigem Maxval (erlaubt 1 bis 65535)!"},
      {"plain sample above maxval", "P2 2 1 100 5 101",
       ": beschädigte Netpbm-Datei (Wert über Maxval)!"},
      {"raw sample above maxval", "P5 2 1 100\n\x05\x65",
       ": beschädigte Netpbm-Datei (Wert über Maxval)!"},
      {"plain PBM digit 2", "P1 2 1 0 2", ": beschädigte Netpbm-Datei (Wert über Maxval)!"},
      {"truncated raw", "P6 2 2 255\n\x01\x02\x03", ": unvollständige Netpbm-Datei!"},
      {"truncated plain", "P3 1 1 255 1 2", ": unvollständige Netpbm-Datei!"},
      {"width 0", "P5 0 1 255\n", ": ungültige Bildgröße!"},
      {"width 65536", "P5 65536 1 255\n", ": ungültige Bildgröße!"},
      {"PAM width 65536", "P7\nWIDTH 65536\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n",
       ": ungültige Bildgröße!"},
      {"no height", "P5 3", ": beschädigte Netpbm-Datei (Kopf fehlerhaft)!"},
      {"letters for a size", "P5 3 x 255\n", ": beschädigte Netpbm-Datei (Kopf fehlerhaft)!"},
      {"PAM without maxval", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nENDHDR\n\x00"s,
       ": beschädigte Netpbm-Datei (Kopf fehlerhaft)!"},
      {"PAM unknown tuple type",
       "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n1234",
       ": PAM-Tupeltyp \"CMYK\" wird nicht unterstützt (nur BLACKANDWHITE, GRAYSCALE, RGB und "
       "_ALPHA)!"},
      {"PAM depth against tuple type",
       "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n1",
       ": beschädigte Netpbm-Datei (DEPTH passt nicht zum TUPLTYPE)!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Read(c.file, Use::kDepth);
    // EXPECT, not ASSERT: the message is still compared and the remaining cases still run.
    EXPECT_FALSE(d.complete);
    EXPECT_EQ(d.problem, c.problem);
  }
}

}  // namespace
