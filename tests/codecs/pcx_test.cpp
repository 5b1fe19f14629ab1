// The PCX decoder against the menu program's reader and checks, the PCX encoder against
// the menu program's writer, and the run-length coder against the plain rule.
#include "codecs/pcx.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec_support.h"
#include "engine/engine_rig.h"
#include "engine/input_check.h"
#include "engine/pcx_fixture.h"
#include "engine/pcx_reader.h"
#include "engine/pcx_writer.h"
#include "engine/rows.h"
#include "platform/cp437.h"

namespace {

using codecs::Use;
using codectest::Bytes;
using codectest::Decoded;
using pcxfixture::Colour;
using platform::operator""_cp;

struct MenuResult {
  std::string message;  // UTF-8, after "Datei " + path
  std::vector<Bytes> rows;
  codecs::Palette palette{};
};

// What the menu program makes of a file as depth image or pattern (beside a good file
// for the other input, monitor output).
MenuResult Menu(const std::string& file, Use use) {
  auto rig = enginetest::MakeRig();
  engine::Engine& e = rig->e;
  pcxfixture::Image good(4, 2);
  rig->dir.WriteFile("TIEFE/G.PCX", pcxfixture::Indexed8(good));
  rig->dir.WriteFile("MUSTER/G.PCX", pcxfixture::Indexed8(good));
  const bool depth = use == Use::kDepth;
  rig->dir.WriteFile(depth ? "TIEFE/T.PCX" : "MUSTER/T.PCX", file);
  const platform::PString depthPath = depth ? "TIEFE\\T.PCX"_cp : "TIEFE\\G.PCX"_cp;
  const platform::PString patternPath = depth ? "MUSTER\\G.PCX"_cp : "MUSTER\\T.PCX"_cp;
  MenuResult r;
  const platform::PString message = engine::CheckInputs(e, depthPath, patternPath, false);
  if (!message.empty()) {
    const std::string text = platform::Cp437ToUtf8(message.view());
    const std::string lead =
        "Datei " + platform::Cp437ToUtf8(depth ? "TIEFE\\T.PCX" : "MUSTER\\T.PCX");
    r.message = text.rfind(lead, 0) == 0 ? text.substr(lead.size()) : text;
    return r;
  }
  e.DepthFile.Assign(depthPath);
  engine::ReadPcxHeader(e, true, e.DepthFile);
  e.PatternFile.Assign(patternPath);
  engine::ReadPcxHeader(e, false, e.PatternFile);
  const engine::ImageInfo& info = depth ? e.DepthInfo : e.PatternInfo;
  for (int y = 0; y < info.Height; ++y) {
    e.CurrentRow = static_cast<std::uint16_t>(y);
    if (depth) {
      engine::PrepareDepthRow(e);
      r.rows.emplace_back(e.DepthLine.begin(), e.DepthLine.begin() + info.Width);
    } else {
      engine::PreparePatternRow(e);
      r.rows.emplace_back(e.OutputLine.begin(), e.OutputLine.begin() + info.Width);
    }
  }
  for (std::size_t k = 0; k < 256; ++k)
    r.palette[k] = {e.PatternPalette[k].R, e.PatternPalette[k].G, e.PatternPalette[k].B};
  e.DepthFile.Close();
  e.PatternFile.Close();
  return r;
}

pcxfixture::Image Sample(int width, int height, int colours) {
  pcxfixture::Image img(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      img.At(x, y) = static_cast<std::uint8_t>((x * 7 + y * 13) % colours);
  for (int k = 0; k < 256; ++k) {
    img.palette[static_cast<std::size_t>(k)] = {static_cast<std::uint8_t>(k * 3 % 256),
                                                static_cast<std::uint8_t>(255 - k),
                                                static_cast<std::uint8_t>(k * 11 % 256)};
  }
  return img;
}

std::string WithHeader(pcxfixture::Header h, const std::string& body) {
  return h.Bytes() + body;
}

struct FileCase {
  const char* name;
  std::string bytes;
};

std::vector<FileCase> MenuCases() {
  std::vector<FileCase> cases;
  const pcxfixture::Image img = Sample(13, 5, 256), img16 = Sample(19, 4, 16);
  cases.push_back({"8 bits with palette", pcxfixture::Indexed8(img)});
  cases.push_back({"1 bit, 1 plane", pcxfixture::Planar(Sample(21, 3, 2), 1)});
  cases.push_back({"1 bit, 2 planes", pcxfixture::Planar(Sample(9, 3, 4), 2)});
  cases.push_back({"1 bit, 3 planes", pcxfixture::Planar(Sample(17, 2, 8), 3)});
  cases.push_back({"1 bit, 4 planes", pcxfixture::Planar(img16, 4)});
  std::vector<Colour> rgb;
  for (int i = 0; i < 11 * 3; ++i)
    rgb.push_back({static_cast<std::uint8_t>(i * 29), static_cast<std::uint8_t>(i * 5 + 1),
                   static_cast<std::uint8_t>(250 - i)});
  cases.push_back({"24 bits", pcxfixture::TrueColour(11, 3, rgb)});

  pcxfixture::Header h8;
  h8.SetSize(4, 3);
  h8.bytesPerLine = 4;
  const std::string trailer = pcxfixture::PaletteTrailer(img.palette);
  // 195 9 is a run of three that crosses into the second scanline, which starts afresh.
  cases.push_back(
      {"run across the scanline end",
       WithHeader(h8,
                  std::string("\x05\x06\xC3\x09\xFF\x01\x02\x03\x04\x05\x06\x07", 12) + trailer)});
  // The rows run into the palette bytes, then the file ends: zeros.
  cases.push_back({"ends inside a scanline", WithHeader(h8, "\x01\xC5\x07") + trailer});
  pcxfixture::Header h1 = pcxfixture::HeaderFor(img16, 1, 2, 4);
  h1.SetSize(30, 5);
  cases.push_back({"planes end inside a scanline", WithHeader(h1, "\xC5\x07\x01")});
  pcxfixture::Header padded = h8;
  padded.bytesPerLine = 7;
  cases.push_back({"padding beyond the width",
                   WithHeader(padded, pcxfixture::Encode({1, 2, 3, 4, 200, 201, 202}) +
                                          pcxfixture::Encode({9, 9, 9, 9, 9, 9, 9}) +
                                          pcxfixture::Encode({0, 1, 0, 1, 0, 1, 0})) +
                       trailer});
  pcxfixture::Header wrapped = h8;
  wrapped.xmin = -1;
  wrapped.xmax = 2;
  cases.push_back({"window from -1", WithHeader(wrapped, std::string(40, '\x11')) + trailer});

  // refused
  cases.push_back({"shorter than a header", std::string(100, '\x0A')});
  auto bad = [&](const char* name, auto change) {
    pcxfixture::Header h = h8;
    change(h);
    cases.push_back({name, WithHeader(h, std::string(12, '\x01')) + trailer});
  };
  bad("encoding 0", [](auto& h) { h.encoding = 0; });
  bad("2 bits", [](auto& h) { h.bits = 2; });
  bad("8 bits in 2 planes", [](auto& h) { h.planes = 2; });
  bad("8 bits in 4 planes", [](auto& h) { h.planes = 4; });
  bad("1 bit in 5 planes", [](auto& h) {
    h.bits = 1;
    h.planes = 5;
  });
  bad("width 0", [](auto& h) { h.xmax = -1; });
  bad("height 0", [](auto& h) { h.ymin = 3, h.ymax = 2; });
  bad("negative window", [](auto& h) { h.xmin = 5, h.xmax = 2; });
  bad("bytes per line 0", [](auto& h) { h.bytesPerLine = 0; });
  bad("wider than its scanline", [](auto& h) { h.bytesPerLine = 3; });
  bad("1 bit wider than its scanline", [](auto& h) {
    h.bits = 1;
    h.SetSize(17, 3);
    h.bytesPerLine = 2;
  });
  cases.push_back(
      {"8 bits without room for the palette", WithHeader(h8, std::string(700, '\x01'))});
  return cases;
}

// Code streams of random literals and runs (lengths 0 to 63, any value), blind to the
// scanline ends, so runs cross them anywhere; wide enough for the bulk decoding. Each
// also cut short inside its rows.
std::vector<FileCase> RandomCases() {
  std::mt19937 random(11);
  const auto codes = [&](std::size_t bytes, unsigned runShare) {
    std::string s;
    std::size_t decoded = 0;
    while (decoded < bytes) {
      if (random() % 100 < runShare) {
        const unsigned n = random() % 64;
        s += static_cast<char>(192 + n);
        s += static_cast<char>(random() % 256);
        decoded += n;
      } else {
        s += static_cast<char>(random() % 192);
        ++decoded;
      }
    }
    return s;
  };
  std::array<Colour, 256> ramp{}, colours{};
  for (std::size_t k = 0; k < 256; ++k) {
    const auto v = static_cast<std::uint8_t>(k);
    ramp[k] = {v, v, v};
    colours[k] = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                  static_cast<std::uint8_t>(random())};
  }
  struct Kind {
    const char* name;
    int bits, planes, width, bytesPerLine;
    unsigned runShare;
    bool grey;
  };
  const Kind kinds[] = {
      {"8 bits, grey ramp", 8, 1, 301, 301, 20, true},
      {"8 bits, grey ramp, padded", 8, 1, 150, 157, 40, true},
      {"8 bits, colours, mostly runs", 8, 1, 200, 200, 90, false},
      {"8 bits, colours, few runs", 8, 1, 999, 1000, 5, false},
      {"1 bit, 4 planes", 1, 4, 300, 38, 30, false},
      {"24 bits", 8, 3, 120, 121, 30, false},
  };
  std::vector<FileCase> cases;
  for (const Kind& k : kinds) {
    constexpr int kHeight = 7;
    pcxfixture::Header h;
    h.bits = static_cast<std::uint8_t>(k.bits);
    h.planes = static_cast<std::uint8_t>(k.planes);
    h.SetSize(k.width, kHeight);
    h.bytesPerLine = static_cast<std::int16_t>(k.bytesPerLine);
    for (std::size_t e = 0; e < 16; ++e) h.palette[e] = colours[e];
    const std::string body =
        codes(static_cast<std::size_t>(k.bytesPerLine * k.planes * kHeight), k.runShare);
    const std::string trailer =
        k.bits == 8 && k.planes == 1 ? pcxfixture::PaletteTrailer(k.grey ? ramp : colours) : "";
    cases.push_back({k.name, WithHeader(h, body) + trailer});
    cases.push_back({k.name, WithHeader(h, body.substr(0, body.size() / 2 + 1)) + trailer});
  }
  return cases;
}

constexpr const char* kEndsEarly = ": unvollständige PCX-Datei (die Bilddaten enden zu früh)!";

// Whether the scanlines' codes, by the plain rule, run out before the last row; the palette
// at the end of an 8-bit file is no image data.
bool EndsEarly(const std::string& file) {
  if (file.size() < 128) return false;
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(file[at]); };
  const auto word = [&](std::size_t at) { return byte(at) + 256u * byte(at + 1); };
  const std::size_t line = std::size_t{byte(65)} * word(66);
  const std::size_t height = word(10) - word(6) + 1;
  std::size_t end = file.size();
  if (byte(3) == 8 && byte(65) == 1 && end >= 128 + 769) end -= 769;
  std::size_t at = 128;
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t count = 0; count < line;) {
      if (at >= end) return true;
      const std::uint8_t b = byte(at++);
      if (b < 192) {
        ++count;
        continue;
      }
      if (at++ >= end) return true;
      count += b - 192u;
    }
  }
  return false;
}

// Every file decodes as the menu program decodes it, or is refused with its message:
// from a seekable source and from a pipe. Where the image data ends early, the menu
// program fills the rest and the codec refuses the file at the row where it ends.
TEST(PcxDecoderTest, AgreesWithTheMenuProgram) {
  std::vector<FileCase> cases = MenuCases();
  for (FileCase& c : RandomCases()) cases.push_back(std::move(c));
  int endedEarly = 0;
  for (const FileCase& c : cases) {
    for (const Use use : {Use::kDepth, Use::kPattern}) {
      SCOPED_TRACE(std::string(c.name) + (use == Use::kDepth ? " as depth" : " as pattern"));
      const MenuResult menu = Menu(c.bytes, use);
      const Bytes file = codectest::ToBytes(c.bytes);
      for (const Decoded& d : {codectest::Decode(file, use), codectest::DecodePiped(file, use)}) {
        if (!menu.message.empty()) {
          EXPECT_FALSE(d.opened);
          EXPECT_EQ(d.problem, menu.message);
          continue;
        }
        if (EndsEarly(c.bytes)) {
          ++endedEarly;
          EXPECT_TRUE(d.opened);
          EXPECT_FALSE(d.complete);
          EXPECT_EQ(d.problem, kEndsEarly);
          ASSERT_LT(d.rows.size(), menu.rows.size());
          EXPECT_EQ(d.rows, std::vector<Bytes>(
                                menu.rows.begin(),
                                menu.rows.begin() + static_cast<std::ptrdiff_t>(d.rows.size())));
          continue;
        }
        ASSERT_TRUE(d.complete) << d.problem;
        EXPECT_EQ(d.info.format, codecs::Format::kPcx);
        EXPECT_EQ(d.info.kind, codecs::PixelKind::kIndexed);
        EXPECT_EQ(d.rows, menu.rows);
        if (use == Use::kPattern) {
          EXPECT_EQ(d.info.palette, menu.palette);
        } else {
          // At 16 bits: the grey levels times 257.
          const codectest::Decoded16 wide = codectest::DecodeDepth16(file);
          ASSERT_TRUE(wide.complete) << wide.problem;
          ASSERT_EQ(wide.rows.size(), d.rows.size());
          for (std::size_t y = 0; y < d.rows.size(); ++y)
            for (std::size_t x = 0; x < d.rows[y].size(); ++x)
              ASSERT_EQ(wide.rows[y][x], 257 * d.rows[y][x]) << x << "," << y;
        }
      }
    }
  }
  // The cut files of both kinds, twice each (depth and pattern) from memory and a pipe.
  EXPECT_GE(endedEarly, 4 * 8);
}

// Image data that ends early: the command line refuses the file at the row where it ends
// (read, taken apart, from a pipe), while the menu program fills the rest with zeros, or
// reads on into the palette, which to the command line is no image data.
TEST(PcxDecoderTest, ImageDataThatEndsEarlyIsRefused) {
  std::array<Colour, 256> palette{};
  for (std::size_t k = 0; k < 256; ++k)
    palette[k] = {static_cast<std::uint8_t>(k), 9, static_cast<std::uint8_t>(255 - k)};
  const std::string trailer = pcxfixture::PaletteTrailer(palette);
  pcxfixture::Header huge;
  huge.SetSize(65534, 65535);
  huge.bytesPerLine = static_cast<std::int16_t>(65534);
  pcxfixture::Header small;
  small.SetSize(4, 2);
  small.bytesPerLine = 4;
  pcxfixture::Image planar(9, 2);
  for (int x = 0; x < 9; ++x) planar.At(x, 0) = planar.At(x, 1) = static_cast<std::uint8_t>(x % 2);
  const std::string planarFile = pcxfixture::Planar(planar, 1);
  struct Case {
    const char* name;
    std::string file;
    std::size_t rowsRead;            // before the refusal
    bool depthOnly;                  // too big for a pattern, which is held whole
    std::vector<Bytes> menuPattern;  // the menu program's rows, if it can hold them
  };
  const Case cases[] = {
      {"a header and a palette alone", huge.Bytes() + trailer, 0, true, {}},
      {"the second row would need the palette's bytes",
       small.Bytes() + pcxfixture::Encode({1, 2, 3, 4}) + "\x05\x06" + trailer,
       1,
       false,
       {{1, 2, 3, 4}, {5, 6, 12, 0}}},
      {"the file ends inside the second row",
       planarFile.substr(0, planarFile.size() - 1),
       1,
       false,
       {{0, 1, 0, 1, 0, 1, 0, 1, 0}, {0, 1, 0, 1, 0, 1, 0, 1, 0}}},
      {"the file ends inside a run",
       small.Bytes() + "\x01\x02\x03\x04\xC4" + trailer,
       1,
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = codectest::ToBytes(c.file);
    for (const Use use : {Use::kDepth, Use::kPattern}) {
      if (use == Use::kPattern && c.depthOnly) continue;
      codectest::PipeSource pipe(file);
      platform::MemorySource memory(file);
      for (const Decoded& d : {codectest::Decode(file, use), codectest::DecodeFrom(pipe, use),
                               codectest::DecodeFrom(memory, use)}) {
        EXPECT_TRUE(d.opened);
        EXPECT_FALSE(d.complete);
        EXPECT_EQ(d.problem, kEndsEarly);
        EXPECT_EQ(d.rows.size(), c.rowsRead);
      }
    }
    if (!c.menuPattern.empty()) {
      EXPECT_EQ(Menu(c.file, Use::kPattern).rows, c.menuPattern);
    }
  }
  // The menu program's zeros where the file ends inside a run of the 1-bit second row.
  std::string cut = planarFile.substr(0, 128) + pcxfixture::Encode({0x55, 0x00});
  cut += "\xC1";  // a count byte whose value never comes
  EXPECT_EQ(Menu(cut, Use::kPattern).rows,
            (std::vector<Bytes>{{0, 1, 0, 1, 0, 1, 0, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}}));
}

// Beyond the menu program's 3701 pixels: a window past 32767 is read unsigned.
TEST(PcxDecoderTest, WideWindows) {
  struct Case {
    std::uint16_t xmin, xmax;
    std::int64_t width;  // 0: refused as a bad size
  };
  const Case cases[] = {{0, 39999, 40000}, {0, 65534, 65535}, {0, 65535, 0},
                        {1, 65535, 65535}, {65535, 3, 5},     {7, 6, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xmax);
    pcxfixture::Header h;
    h.SetSize(1, 2);
    h.xmin = static_cast<std::int16_t>(c.xmin);
    h.xmax = static_cast<std::int16_t>(c.xmax);
    h.bytesPerLine = static_cast<std::int16_t>(static_cast<std::uint16_t>(65535));
    std::string body;
    for (int y = 0; y < 2; ++y) {
      std::vector<std::uint8_t> raw(65535);
      for (std::size_t x = 0; x < raw.size(); ++x) raw[x] = static_cast<std::uint8_t>(x * 3 + y);
      body += pcxfixture::Encode(raw);
    }
    std::array<Colour, 256> grey{};
    for (std::size_t k = 0; k < 256; ++k) grey[k] = {static_cast<std::uint8_t>(k), 0, 0};
    const Bytes file = codectest::ToBytes(h.Bytes() + body + pcxfixture::PaletteTrailer(grey));
    const Decoded d = codectest::Decode(file, Use::kPattern);
    if (c.width == 0) {
      EXPECT_EQ(d.problem, ": ungültige Bildgröße!");
      continue;
    }
    ASSERT_TRUE(d.complete) << d.problem;
    ASSERT_EQ(d.info.width, c.width);
    for (std::uint32_t x = 0; x < d.info.width; x += 997) {
      EXPECT_EQ(d.rows[1][x], static_cast<std::uint8_t>(x * 3 + 1));
    }
  }
}

// Content is recognised by its first bytes: without the mark 10 a file is no PCX file
// (the menu program, which reads nothing else, calls it an invalid one).
TEST(PcxDecoderTest, WithoutTheMarkTheContentIsUnknown) {
  pcxfixture::Header h;
  h.mark = 11;
  h.SetSize(2, 1);
  h.bytesPerLine = 2;
  const Decoded d = codectest::Decode(codectest::ToBytes(h.Bytes() + "\x01\x02"), Use::kDepth);
  EXPECT_FALSE(d.opened);
  EXPECT_NE(d.problem.find("PCX, PNG, JPEG und Netpbm"), std::string::npos) << d.problem;
}

TEST(PcxDecoderTest, TrueColourPatternStaysRefused) {
  const Bytes file = codectest::ToBytes(pcxfixture::TrueColour(2, 1, {{1, 2, 3}, {4, 5, 6}}));
  EXPECT_EQ(codectest::Decode(file, Use::kPattern).problem,
            ": dieses PCX-Format wird nicht unterstützt!");
  EXPECT_EQ(codectest::Decode(file, Use::kDepth).rows, (std::vector<Bytes>{{2, 5}}));
}

// The plain rule, byte by byte, as the menu program has always written it.
Bytes PlainRle(const Bytes& row) {
  const std::string s = pcxfixture::Encode(row);
  return {s.begin(), s.end()};
}

// Rows of runs: random lengths from 1 to maxRun, values from `values` upward.
Bytes RunsRow(std::mt19937& random, std::size_t n, unsigned maxRun, unsigned values) {
  Bytes row;
  while (row.size() < n) {
    const std::size_t run = 1 + random() % maxRun;
    const auto v = static_cast<std::uint8_t>(256 - values + random() % values);
    row.insert(row.end(), std::min(run, n - row.size()), v);
  }
  return row;
}

// A file read from a pipe gives the rows it gives from memory (where the palette at the
// end cannot be reached first): for every file above, wide rows whose scanlines end
// anywhere in the decoder's steps, long scanlines, and files cut inside a row.
TEST(PcxDecoderTest, RowsFromAPipeAreTheRowsFromMemory) {
  std::vector<FileCase> cases = MenuCases();
  for (FileCase& c : RandomCases()) cases.push_back(std::move(c));
  std::mt19937 random(5);
  pcxfixture::Header wide;
  wide.SetSize(3001, 9);
  wide.bytesPerLine = 3002;
  std::array<Colour, 256> ramp{};
  for (std::size_t k = 0; k < 256; ++k)
    ramp[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k),
               static_cast<std::uint8_t>(255 - k)};
  for (const unsigned maxRun : {2u, 5u, 63u}) {
    std::string body;
    for (int y = 0; y < 9; ++y) {
      Bytes row = RunsRow(random, 3002, maxRun, 256);
      const Bytes coded = PlainRle(row);
      body.append(coded.begin(), coded.end());
    }
    cases.push_back({"wide", WithHeader(wide, body) + pcxfixture::PaletteTrailer(ramp)});
    cases.push_back({"wide, cut", WithHeader(wide, body.substr(0, body.size() * 2 / 3)) +
                                      pcxfixture::PaletteTrailer(ramp)});
  }
  // Runs of nothing make the second scanline longer than twice its bytes.
  std::string empty;
  for (int k = 0; k < 7000; ++k) empty += "ÀÇ";
  cases.push_back(
      {"empty runs", WithHeader(wide, std::string(3002, '') + empty + std::string(3002 * 8, '')) +
                         pcxfixture::PaletteTrailer(ramp)});
  for (const FileCase& c : cases) {
    for (const Use use : {Use::kDepth, Use::kPattern}) {
      SCOPED_TRACE(std::string(c.name) + (use == Use::kDepth ? " as depth" : " as pattern"));
      const Bytes file = codectest::ToBytes(c.bytes);
      const Decoded read = codectest::Decode(file, use);
      for (const bool piped : {false, true}) {
        codectest::PipeSource pipe(file);
        platform::MemorySource memory(file);
        platform::ByteSource& source = piped ? static_cast<platform::ByteSource&>(pipe) : memory;
        const Decoded apart = codectest::DecodeFrom(source, use);
        EXPECT_EQ(apart.complete, read.complete);
        EXPECT_EQ(apart.problem, read.problem);
        EXPECT_EQ(apart.rows, read.rows);
      }
    }
  }
}

TEST(PcxRleTest, MatchesThePlainRule) {
  std::mt19937 random(7);
  std::vector<Bytes> rows = {{},           {5},          {200},           {192},        {191, 191},
                             Bytes(63, 4), Bytes(64, 4), Bytes(127, 250), Bytes(200, 0)};
  // Lengths around the eight- and 32-byte steps; runs and escapes at every place.
  for (int n = 1; n < 140; ++n) {
    for (int kind = 0; kind < 8; ++kind) {
      const auto size = static_cast<std::size_t>(n);
      if (kind >= 4) {
        // Runs around the eight equal bytes a block counts without looking further.
        const unsigned maxRun[] = {3, 70, 130, 12};
        rows.push_back(RunsRow(random, size, maxRun[kind - 4], kind == 5 ? 80 : 256));
        continue;
      }
      Bytes row(size);
      for (auto& b : row) {
        const unsigned r = random();
        b = kind == 0   ? static_cast<std::uint8_t>(r % 192)
            : kind == 1 ? static_cast<std::uint8_t>(r % 3)
            : kind == 2 ? static_cast<std::uint8_t>(r % 256)
                        : static_cast<std::uint8_t>(r % 16 == 0 ? 200 : r % 150);
      }
      rows.push_back(row);
    }
  }
  // Whole rows up to the widest: a run at every offset from the vector steps, all escapes.
  for (std::size_t at = 0; at < 70; ++at) {
    Bytes row(200);
    for (std::size_t x = 0; x < row.size(); ++x) row[x] = static_cast<std::uint8_t>(x * 3 + 192);
    std::fill_n(row.begin() + static_cast<std::ptrdiff_t>(at), 1 + at % 66, std::uint8_t{7});
    rows.push_back(row);
  }
  rows.push_back(RunsRow(random, codecs::kMaxWidth, 2, 256));
  rows.push_back(RunsRow(random, codecs::kMaxWidth, 10, 256));
  rows.push_back(RunsRow(random, codecs::kMaxWidth, 64, 64));
  rows.push_back(Bytes(codecs::kMaxWidth, 255));

  using codecs::pcx::Vectors;
  for (const Vectors vectors :
       {Vectors::kAvx3Dl, Vectors::kAvx3, Vectors::kAvx2, Vectors::kPortable}) {
    if (!codecs::pcx::VectorsAvailable(vectors)) continue;
    SCOPED_TRACE(static_cast<int>(vectors));
    for (const Bytes& row : rows) {
      Bytes out(codecs::pcx::EncodedCapacity(row.size()) + 1, 0xEE);
      const std::size_t n = codecs::pcx::EncodeRowWith(vectors, row.data(), row.size(), out.data());
      ASSERT_LE(n, codecs::pcx::EncodedCapacity(row.size()));
      ASSERT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)), PlainRle(row))
          << "length " << row.size();
      ASSERT_EQ(out.back(), 0xEE) << "wrote past its capacity";
    }
  }
  for (const Bytes& row : rows) {
    Bytes out(codecs::pcx::EncodedCapacity(row.size()));
    ASSERT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(codecs::pcx::EncodeRow(
                                                   row.data(), row.size(), out.data()))),
              PlainRle(row));
  }
}

// What the menu program's writer puts into a file for these rows and palette.
Bytes MenuWrites(int width, int height, const codecs::Palette& palette,
                 const std::vector<Bytes>& rows) {
  auto rig = enginetest::MakeRig();
  engine::Engine& e = rig->e;
  e.DepthInfo.Width = static_cast<std::int16_t>(width);
  e.DepthInfo.Height = static_cast<std::int16_t>(height);
  for (std::size_t k = 0; k < 256; ++k)
    e.PatternPalette[k] = {palette[k].R, palette[k].G, palette[k].B};
  EXPECT_EQ(engine::WritePcxHeaderTo(e, "ORBEL\\OUT.PCX"_cp), 0);
  for (int y = 0; y < height; ++y) {
    e.CurrentRow = static_cast<std::uint16_t>(y);
    std::copy(rows[static_cast<std::size_t>(y)].begin(), rows[static_cast<std::size_t>(y)].end(),
              e.OutputLine.begin());
    EXPECT_EQ(engine::WritePcxRow(e), 0);
  }
  EXPECT_EQ(engine::WritePcxTrailer(e), 0);
  return codectest::ToBytes(rig->Read("ORBEL/OUT.PCX"));
}

TEST(PcxEncoderTest, IndexedFileIsTheMenuProgramsByteForByte) {
  for (const int width : {2, 7, 64, 301}) {
    SCOPED_TRACE(width);
    const int height = 5;
    codecs::OutputImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = height;
    for (std::size_t k = 0; k < 256; ++k)
      image.palette[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k / 2),
                          static_cast<std::uint8_t>(255 - k)};
    std::vector<Bytes> rows;
    for (int y = 0; y < height; ++y) {
      Bytes row(codecs::StoredWidth(codecs::OutputFormat::kPcx, image.width));
      for (std::size_t x = 0; x < row.size(); ++x)
        row[x] = static_cast<std::uint8_t>(x / 5 % 2 == 0 ? 190 + y * 3 : x * y);
      rows.push_back(row);
    }
    const Bytes ours = codectest::Encode(codecs::OutputFormat::kPcx, image, rows);
    EXPECT_EQ(ours, MenuWrites(width, height, image.palette, rows));
  }
}

TEST(PcxEncoderTest, RgbFileHasThreePlanesAndNoPalette) {
  codecs::OutputImage image;
  image.width = 5;
  image.height = 2;
  image.kind = codecs::PixelKind::kRgb;
  image.palette[0] = {9, 9, 9};  // not written: the header palette stays zero
  const std::vector<Bytes> rows = {{10, 20, 30, 10, 20, 30, 200, 0, 7, 1, 2, 3},
                                   {0, 0, 0, 255, 255, 255, 3, 3, 3, 4, 4, 4}};
  const Bytes file = codectest::Encode(codecs::OutputFormat::kPcx, image, rows);
  ASSERT_GE(file.size(), 128u);
  const Bytes header(file.begin(), file.begin() + 128);
  EXPECT_EQ(header[3], 8);
  EXPECT_EQ(header[65], 3);
  EXPECT_EQ(header[66] + 256 * header[67], 4);
  EXPECT_EQ(header[8] + 256 * header[9], 3);
  EXPECT_EQ(header[12] + 256 * header[13], 5);
  EXPECT_TRUE(std::all_of(header.begin() + 16, header.begin() + 64, [](auto b) { return b == 0; }));
  // Row 0: red 10 10 200 1 -> C2 0A C8 C8 01 ... each plane on its own.
  const Bytes body(file.begin() + 128, file.end());
  const Bytes expected = {0xC2, 10,  0xC1, 200, 1, 0xC2, 20,  0, 2, 0xC2, 30,   7,   3, 0,
                          0xC1, 255, 3,    4,   0, 0xC1, 255, 3, 4, 0,    0xC1, 255, 3, 4};
  EXPECT_EQ(body, expected);
  // The engine's reader takes it as a 24-bit depth image.
  EXPECT_EQ(codectest::Decode(file, Use::kDepth).rows,
            (std::vector<Bytes>{{20, 20, 69, 2}, {0, 255, 3, 4}}));
}

// The command line's layout keeps every column: an odd width gets one pad byte a plane, the
// header has the picture's width and the dpi, and the decoder gives back every column.
TEST(PcxEncoderTest, WholeLayoutKeepsEveryColumnAndStatesTheResolution) {
  struct Case {
    std::uint32_t width;
    codecs::PixelKind kind;
  };
  const Case cases[] = {{1, codecs::PixelKind::kIndexed},
                        {2, codecs::PixelKind::kIndexed},
                        {7, codecs::PixelKind::kIndexed},
                        {301, codecs::PixelKind::kIndexed},
                        {codecs::kMaxWidth, codecs::PixelKind::kIndexed},
                        {1, codecs::PixelKind::kRgb},
                        {6, codecs::PixelKind::kRgb},
                        {65, codecs::PixelKind::kRgb}};
  for (const Case& c : cases) {
    const bool rgb = c.kind == codecs::PixelKind::kRgb;
    SCOPED_TRACE(std::to_string(c.width) + (rgb ? " RGB" : " indexed"));
    codecs::OutputImage image;
    image.width = c.width;
    image.height = 3;
    image.kind = c.kind;
    image.pcxLayout = codecs::PcxLayout::kWhole;
    image.dpi = 300;
    for (std::size_t k = 0; k < 256; ++k)
      image.palette[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k ^ 0x33),
                          static_cast<std::uint8_t>(255 - k)};
    ASSERT_EQ(codecs::StoredWidth(codecs::OutputFormat::kPcx, image), c.width);
    std::vector<Bytes> rows;
    for (std::uint32_t y = 0; y < image.height; ++y) {
      Bytes row((rgb ? 3 : 1) * std::size_t{c.width});
      // Runs and single bytes of 192 and more, and a last column unlike the one before.
      for (std::size_t x = 0; x < row.size(); ++x)
        row[x] = static_cast<std::uint8_t>(x / 4 % 2 == 0 ? 200 + y : x * 7 + y);
      row.back() = static_cast<std::uint8_t>(250 - y);
      rows.push_back(row);
    }
    const Bytes file = codectest::Encode(codecs::OutputFormat::kPcx, image, rows);
    ASSERT_GE(file.size(), 128u);
    auto word = [&file](std::size_t at) { return file[at] + 256 * file[at + 1]; };
    EXPECT_EQ(word(4), 0);
    EXPECT_EQ(word(8), static_cast<int>(c.width - 1));
    EXPECT_EQ(word(10), 2);
    EXPECT_EQ(word(12), 300);
    EXPECT_EQ(word(14), 300);
    EXPECT_EQ(file[65], rgb ? 3 : 1);
    // Padded to even, but for the widest row: 65536 does not fit the word.
    EXPECT_EQ(word(66), static_cast<int>(std::min(c.width + (c.width & 1), 65535u)));
    // A 24-bit file is read as a depth image only: each pixel's grey.
    const Decoded d = codectest::Decode(file, rgb ? Use::kDepth : Use::kPattern);
    ASSERT_TRUE(d.complete) << d.problem;
    EXPECT_EQ(d.info.width, c.width);
    std::vector<Bytes> expected = rows;
    if (rgb) {
      for (Bytes& row : expected) {
        for (std::size_t x = 0; x < c.width; ++x)
          row[x] = codecs::pcx::GreyOfMean(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
        row.resize(c.width);
      }
    }
    EXPECT_EQ(d.rows, expected);
  }
}

// The pad byte is a zero of its own after each plane's codes.
TEST(PcxEncoderTest, WholeLayoutPadsEachPlaneOfAnOddWidth) {
  codecs::OutputImage image;
  image.width = 3;
  image.height = 1;
  image.pcxLayout = codecs::PcxLayout::kWhole;
  const Bytes indexed = codectest::Encode(codecs::OutputFormat::kPcx, image, {{5, 5, 200}});
  ASSERT_EQ(indexed.size(), 128u + 5 + 769);
  EXPECT_EQ(Bytes(indexed.begin() + 128, indexed.begin() + 133), (Bytes{0xC2, 5, 0xC1, 200, 0}));
  EXPECT_EQ(indexed[8] + 256 * indexed[9], 2);
  EXPECT_EQ(indexed[12] + 256 * indexed[13], static_cast<int>(codecs::kDefaultDpi));
  image.kind = codecs::PixelKind::kRgb;
  const Bytes rgb =
      codectest::Encode(codecs::OutputFormat::kPcx, image, {{1, 2, 3, 1, 2, 3, 9, 8, 7}});
  EXPECT_EQ(Bytes(rgb.begin() + 128, rgb.end()),
            (Bytes{0xC2, 1, 9, 0, 0xC2, 2, 8, 0, 0xC2, 3, 7, 0}));
}

// For an even width the two layouts differ only in the resolution words; the menu's keeps
// the picture's size there.
TEST(PcxEncoderTest, LayoutsOfAnEvenWidthDifferOnlyInTheResolution) {
  codecs::OutputImage image;
  image.width = 64;
  image.height = 5;
  for (std::size_t k = 0; k < 256; ++k)
    image.palette[k] = {static_cast<std::uint8_t>(k * 3), static_cast<std::uint8_t>(k), 0};
  std::vector<Bytes> rows;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    Bytes row(image.width);
    for (std::size_t x = 0; x < row.size(); ++x) row[x] = static_cast<std::uint8_t>(x * y + 190);
    rows.push_back(row);
  }
  const Bytes menu = codectest::Encode(codecs::OutputFormat::kPcx, image, rows);
  image.pcxLayout = codecs::PcxLayout::kWhole;
  image.dpi = 72;
  Bytes whole = codectest::Encode(codecs::OutputFormat::kPcx, image, rows);
  ASSERT_EQ(whole.size(), menu.size());
  EXPECT_EQ(Bytes(whole.begin() + 12, whole.begin() + 16), (Bytes{72, 0, 72, 0}));
  EXPECT_EQ(Bytes(menu.begin() + 12, menu.begin() + 16), (Bytes{64, 0, 5, 0}));
  std::copy(menu.begin() + 12, menu.begin() + 16, whole.begin() + 12);
  EXPECT_EQ(whole, menu);
}

TEST(PcxEncoderTest, RefusesWhatPcxCannotHold) {
  platform::MemorySink sink;
  codecs::OutputImage image;
  image.width = 1;
  image.height = 4;
  EXPECT_EQ(codecs::CreateEncoder(codecs::OutputFormat::kPcx, sink, image), nullptr);
  image.width = 4;
  image.height = 65536;
  EXPECT_EQ(codecs::CreateEncoder(codecs::OutputFormat::kPcx, sink, image), nullptr);
  image.height = 65535;
  image.width = codecs::kMaxWidth;
  auto encoder = codecs::CreateEncoder(codecs::OutputFormat::kPcx, sink, image);
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(sink.bytes[8] + 256 * sink.bytes[9], 65533);  // even width - 1
  EXPECT_EQ(sink.bytes[12] + 256 * sink.bytes[13], 65535);
  EXPECT_EQ(sink.bytes[14] + 256 * sink.bytes[15], 65535);
  // Every column: a width of 1 is a picture; a resolution must fit its word.
  image.pcxLayout = codecs::PcxLayout::kWhole;
  image.width = 1;
  EXPECT_NE(codecs::CreateEncoder(codecs::OutputFormat::kPcx, sink, image), nullptr);
  image.dpi = 65536;
  EXPECT_EQ(codecs::CreateEncoder(codecs::OutputFormat::kPcx, sink, image), nullptr);
}

}  // namespace
