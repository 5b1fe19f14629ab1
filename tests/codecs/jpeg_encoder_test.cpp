// The JPEG encoder: quality 95 without chroma subsampling, rows streamed, indices through
// the palette, the resolution in its JFIF header; what it writes read back by our decoder,
// Pillow and ImageMagick close to what went in; a failing sink noticed wherever it fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "codec_support.h"
#include "support/other_programs.h"
#include "support/temp_dir.h"
#include "support/tool_missing.h"

namespace {

using codecs::OutputFormat;
using codecs::PixelKind;
using codecs::Use;
using codectest::Bytes;
using codectest::Decoded;
using codectest::FullSink;

// Smooth ramps with a few hard edges: what a stereogram of a photo pattern looks like to
// the coder, and far from JPEG's 8x8 blocks in size (37 x 23).
constexpr std::uint32_t kWidth = 37, kHeight = 23;

codecs::Rgb8 Sample(std::uint32_t x, std::uint32_t y) {
  const bool edge = (x / 12 + y / 9) % 2 == 0;
  return {static_cast<std::uint8_t>(x * 6 + (edge ? 30 : 0)), static_cast<std::uint8_t>(y * 10),
          static_cast<std::uint8_t>(edge ? 200 : 40 + x + y)};
}

struct Picture {
  codecs::OutputImage image;
  std::vector<Bytes> rows;
  std::vector<codecs::Rgb8> colours;  // what the rows show
};

Picture MakePicture(PixelKind kind, std::uint32_t width = kWidth, std::uint32_t height = kHeight) {
  Picture p;
  p.image.width = width;
  p.image.height = height;
  p.image.kind = kind;
  for (std::size_t k = 0; k < 256; ++k)
    p.image.palette[k] =
        Sample(static_cast<std::uint32_t>(k % 37), static_cast<std::uint32_t>(k / 37));
  for (std::uint32_t y = 0; y < height; ++y) {
    Bytes row;
    for (std::uint32_t x = 0; x < width; ++x) {
      if (kind == PixelKind::kIndexed) {
        // Neighbouring indices are neighbouring colours, so the picture stays smooth.
        const std::uint8_t index = static_cast<std::uint8_t>((y % 6) * 37 + x % 37);
        row.push_back(index);
        p.colours.push_back(p.image.palette[index]);
      } else {
        const codecs::Rgb8 c = Sample(x, y);
        row.insert(row.end(), {c.R, c.G, c.B});
        p.colours.push_back(c);
      }
    }
    p.rows.push_back(row);
  }
  return p;
}

// The largest difference of a channel, and the mean one.
struct Difference {
  int most = 0;
  double mean = 0;
};

Difference Compare(const std::vector<codecs::Rgb8>& a, const std::vector<codecs::Rgb8>& b) {
  Difference d;
  if (a.size() != b.size()) return {256, 256};
  long total = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (const auto& [p, q] : {std::pair{a[i].R, b[i].R}, {a[i].G, b[i].G}, {a[i].B, b[i].B}}) {
      const int diff = std::abs(p - q);
      d.most = std::max(d.most, diff);
      total += diff;
    }
  }
  d.mean = a.empty() ? 0 : static_cast<double>(total) / (3.0 * static_cast<double>(a.size()));
  return d;
}

// At quality 95 the colours stay within a few levels; a default quality of 75 or
// subsampled chroma would go past these bounds at the picture's edges.
void ExpectClose(const std::vector<codecs::Rgb8>& got, const std::vector<codecs::Rgb8>& want) {
  const Difference d = Compare(got, want);
  EXPECT_LE(d.most, 40);
  EXPECT_LT(d.mean, 2.0);
}

// The segment of a marker, without its length; empty where the file has none.
Bytes Segment(const Bytes& file, std::uint8_t marker) {
  for (std::size_t i = 2; i + 4 <= file.size();) {
    if (file[i] != 0xFF) return {};
    const std::size_t length = file[i + 2] * 256u + file[i + 3];
    if (file[i + 1] == marker) {
      if (i + 2 + length > file.size()) return {};
      return Bytes(file.begin() + static_cast<std::ptrdiff_t>(i + 4),
                   file.begin() + static_cast<std::ptrdiff_t>(i + 2 + length));
    }
    if (file[i + 1] == 0xDA) return {};  // the scan: no more headers
    i += 2 + length;
  }
  return {};
}

TEST(JpegEncoderTest, OurDecoderReadsItBackCloseToWhatWentIn) {
  for (const PixelKind kind : {PixelKind::kRgb, PixelKind::kIndexed}) {
    SCOPED_TRACE(kind == PixelKind::kRgb ? "RGB" : "indexed");
    const Picture p = MakePicture(kind);
    const Bytes file = codectest::Encode(OutputFormat::kJpeg, p.image, p.rows);
    ASSERT_GT(file.size(), 4u);
    const Decoded d = codectest::Decode(file, Use::kPattern);
    ASSERT_TRUE(d.complete) << d.problem;
    EXPECT_EQ(d.info.format, codecs::Format::kJpeg);
    EXPECT_EQ(d.info.width, kWidth);
    EXPECT_EQ(d.info.height, kHeight);
    EXPECT_EQ(d.info.kind, PixelKind::kRgb);
    ExpectClose(codectest::Colours(d), p.colours);
  }
}

TEST(JpegEncoderTest, IsBaselineQuality95WithoutSubsamplingAndStatesTheResolution) {
  Picture p = MakePicture(PixelKind::kRgb);
  p.image.dpi = 300;
  const Bytes file = codectest::Encode(OutputFormat::kJpeg, p.image, p.rows);
  // Baseline: precision 8, the size, three components each sampled 1x1.
  const Bytes frame = Segment(file, 0xC0);
  ASSERT_EQ(frame.size(), 6u + 3 * 3);
  EXPECT_EQ(frame[0], 8);
  EXPECT_EQ(frame[1] * 256 + frame[2], static_cast<int>(kHeight));
  EXPECT_EQ(frame[3] * 256 + frame[4], static_cast<int>(kWidth));
  EXPECT_EQ(frame[5], 3);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(frame[7 + 3 * c], 0x11) << "component " << c;
  // Quality 95 scales the standard tables to a tenth: the luminance table starts with 2
  // (16 at quality 50, 8 at the default 75).
  const Bytes tables = Segment(file, 0xDB);
  ASSERT_GE(tables.size(), 65u);
  EXPECT_EQ(tables[0], 0);  // 8-bit table 0
  EXPECT_EQ(tables[1], 2);
  // JFIF with dots per inch.
  const Bytes jfif = Segment(file, 0xE0);
  ASSERT_GE(jfif.size(), 12u);
  EXPECT_EQ(std::string(jfif.begin(), jfif.begin() + 5), std::string("JFIF\0", 5));
  EXPECT_EQ(jfif[7], 1);
  EXPECT_EQ(jfif[8] * 256 + jfif[9], 300);
  EXPECT_EQ(jfif[10] * 256 + jfif[11], 300);
}

// The rows go out as they come: before the end, the sink has all but the encoder's buffer
// of 64 KiB, as it could not if the coder held the picture for a second pass.
TEST(JpegEncoderTest, RowsReachTheSinkBeforeTheEnd) {
  const Picture p = MakePicture(PixelKind::kRgb, 256, 2048);
  platform::MemorySink sink;
  auto encoder = codecs::CreateEncoder(OutputFormat::kJpeg, sink, p.image);
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(encoder->Coding(), nullptr);
  for (std::size_t y = 0; y < p.rows.size(); ++y) ASSERT_TRUE(encoder->WriteRow(p.rows[y].data()));
  const std::size_t beforeEnd = sink.bytes.size();
  ASSERT_TRUE(encoder->Finish());
  ASSERT_GT(sink.bytes.size(), 3u * 65536);
  EXPECT_GE(beforeEnd + 65536, sink.bytes.size()) << beforeEnd << " of " << sink.bytes.size();
}

TEST(JpegEncoderTest, AFailedWriteIsNoticedWhereverItComes) {
  const Picture p = MakePicture(PixelKind::kRgb, 256, 2048);
  const Bytes whole = codectest::Encode(OutputFormat::kJpeg, p.image, p.rows);
  ASSERT_GT(whole.size(), 3u * 65536);  // more than the encoder's buffer holds, three times
  enum class Stage { kCreate, kRows, kFinish, kNone };
  struct Case {
    std::size_t room;
    Stage fails;
  };
  // The encoder hands its buffer of 64 KiB over when it is full, and the rest at the end;
  // the header waits in the buffer too.
  const Case cases[] = {{0, Stage::kRows},
                        {65536, Stage::kRows},
                        {whole.size() - 1, Stage::kFinish},
                        {whole.size(), Stage::kNone}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    FullSink sink(c.room);
    auto encoder = codecs::CreateEncoder(OutputFormat::kJpeg, sink, p.image);
    Stage failed = Stage::kNone;
    if (encoder == nullptr) failed = Stage::kCreate;
    for (std::size_t y = 0; failed == Stage::kNone && y < p.rows.size(); ++y)
      if (!encoder->WriteRow(p.rows[y].data())) failed = Stage::kRows;
    if (failed == Stage::kNone && !encoder->Finish()) failed = Stage::kFinish;
    EXPECT_EQ(failed, c.fails);
    // Once failed, it stays failed and calls libjpeg no more.
    if (encoder != nullptr && failed != Stage::kNone) {
      EXPECT_FALSE(encoder->WriteRow(p.rows[0].data()));
      EXPECT_FALSE(encoder->Finish());
    }
  }
}

TEST(JpegEncoderTest, RefusesWhatJpegCannotHold) {
  platform::MemorySink sink;
  codecs::OutputImage image;
  image.width = codecs::kMaxJpegSide + 1;
  image.height = 4;
  EXPECT_EQ(codecs::CreateEncoder(OutputFormat::kJpeg, sink, image), nullptr);
  image.width = 4;
  image.height = codecs::kMaxJpegSide + 1;
  EXPECT_EQ(codecs::CreateEncoder(OutputFormat::kJpeg, sink, image), nullptr);
  image.height = codecs::kMaxJpegSide;
  image.width = codecs::kMaxJpegSide;
  EXPECT_NE(codecs::CreateEncoder(OutputFormat::kJpeg, sink, image), nullptr);
}

// Other programs read what we write: the size, and colours close to ours.
TEST(JpegEncoderTest, PillowAndImageMagickReadIt) {
  testsupport::TempDir dir;
  const std::string python = testsupport::PillowPython();
  struct Reader {
    const char* tool;
    std::string command;  // our.jpg to view.ppm
  };
  const Reader readers[] = {
      {"pillow", python + " -c \"from PIL import Image; im = Image.open('our.jpg'); "
                          "assert im.format == 'JPEG' and im.mode == 'RGB', im.mode; "
                          "im.save('view.ppm')\""},
      {"convert", "convert our.jpg PPM:view.ppm"},
  };
  for (const PixelKind kind : {PixelKind::kRgb, PixelKind::kIndexed}) {
    const Picture p = MakePicture(kind);
    codectest::WriteFile("our.jpg", codectest::Encode(OutputFormat::kJpeg, p.image, p.rows));
    for (const Reader& r : readers) {
      SCOPED_TRACE(std::string(r.tool) + (kind == PixelKind::kRgb ? ", RGB" : ", indexed"));
      if (!testsupport::Available(r.tool, python))
        ORBEL_TOOL_MISSING(std::string(r.tool) + " missing");
      testsupport::Shell("rm -f view.ppm");
      ASSERT_TRUE(testsupport::Shell(r.command)) << r.command;
      const Decoded view = codectest::Decode(codectest::ReadFile("view.ppm"), Use::kPattern);
      ASSERT_TRUE(view.complete) << view.problem;
      EXPECT_EQ(view.info.width, kWidth);
      EXPECT_EQ(view.info.height, kHeight);
      ExpectClose(codectest::Colours(view), p.colours);
    }
  }
}

}  // namespace
