// PNG of rows that do not repeat exactly: groups filtered and deflated apart read back, by our
// decoder and by Pillow, as the rows written, whoever codes the groups; each filter is chosen
// where it pays; a failing sink is noticed.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "codec_support.h"
#include "codecs/internal.h"
#include "support/other_programs.h"
#include "support/png_image_data.h"
#include "support/temp_dir.h"
#include "support/tool_missing.h"

namespace {

using codecs::OutputFormat;
using codecs::PixelKind;
using codecs::Use;
using codectest::Bytes;
using codectest::Decoded;

// Bands of rows that favour each filter in turn: Up (noise along the row, steady down the
// column), Sub (a ramp along the row, its slope new in each row), none (a few values at
// random) and noise that does not compress at all. Each band is longer than a group.
std::vector<Bytes> BandedRows(std::size_t rowBytes, std::uint32_t height, std::uint32_t band,
                              std::size_t step) {
  std::mt19937 random(11);
  Bytes column(rowBytes);
  for (std::uint8_t& c : column) c = static_cast<std::uint8_t>(random());
  std::vector<Bytes> rows(height, Bytes(rowBytes));
  for (std::uint32_t y = 0; y < height; ++y) {
    Bytes& row = rows[y];
    const auto slope = static_cast<std::uint8_t>(random());
    for (std::size_t i = 0; i < rowBytes; ++i) {
      switch (y / band % 4) {
        case 0:
          row[i] = static_cast<std::uint8_t>(column[i] + y);
          break;
        case 1:
          row[i] = static_cast<std::uint8_t>(slope * (i / step) + i % step * 50);
          break;
        case 2:
          row[i] = static_cast<std::uint8_t>(60 * (random() % 4));
          break;
        default:
          row[i] = static_cast<std::uint8_t>(random());
      }
    }
  }
  return rows;
}

struct Shape {
  PixelKind kind;
  bool grey16Alpha;
  std::uint32_t width, height;
};

codecs::OutputImage Resampled(const Shape& s) {
  codecs::OutputImage image;
  image.width = s.width;
  image.height = s.height;
  image.kind = s.kind;
  image.grey16Alpha = s.grey16Alpha;
  for (std::size_t k = 0; k < 256; ++k)
    image.palette[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k * 3),
                        static_cast<std::uint8_t>(255 - k)};
  image.rowsRepeatExactly = false;
  return image;
}

std::size_t Step(const Shape& s) {
  return s.grey16Alpha ? 4 : s.kind == PixelKind::kRgb ? 3 : 1;
}

// The rows through the encoder: whole, through WriteRow, or apart, the first group through
// WriteRow (as a run writes its guides) and the others closed by `coders` coders in turn, as
// that many builders code them.
Bytes Encode(const codecs::OutputImage& image, const std::vector<Bytes>& rows, int coders) {
  platform::MemorySink sink;
  auto encoder = codecs::detail::CreatePng(sink, image);
  EXPECT_NE(encoder, nullptr);
  if (!encoder) return {};
  codecs::ParallelCoding* coding = encoder->Coding();
  EXPECT_NE(coding, nullptr);
  if (coding == nullptr) return {};
  const std::uint32_t group = coding->GroupRows();
  std::vector<std::unique_ptr<codecs::RowCoder>> made;
  for (int k = 0; k < coders; ++k) made.push_back(coding->MakeCoder(group));
  for (std::uint32_t y = 0; y < rows.size(); ++y) {
    if (coders == 0 || y < group) {
      EXPECT_TRUE(encoder->WriteRow(rows[y].data()));
      continue;
    }
    codecs::RowCoder& coder = *made[y / group % made.size()];
    // From a copy overwritten at once: the coder keeps the row itself.
    Bytes copy = rows[y];
    coder.Add(copy.data());
    std::fill(copy.begin(), copy.end(), std::uint8_t{0xA5});
    if ((y + 1) % group == 0 || y + 1 == rows.size()) {
      const std::span<const std::uint8_t> coded = coder.Close();
      EXPECT_LE(coded.size(), coding->CodedCapacity(group));
      EXPECT_TRUE(coding->WriteCoded(coded));
    }
  }
  EXPECT_TRUE(encoder->Finish());
  return sink.bytes;
}

// Widths of one pixel, odd ones, one wider than deflate reaches back and the widest; every
// kind of pixel; groups of many rows and of one. The same bytes however the groups are coded,
// the rows read back exactly, every filter used where its band favours it.
TEST(PngFilteredTest, GroupsReadBackAsTheRowsWrittenWhoeverCodesThem) {
  const Shape shapes[] = {
      {PixelKind::kRgb, false, 1, 300},        {PixelKind::kRgb, false, 37, 400},
      {PixelKind::kIndexed, false, 1001, 700}, {PixelKind::kRgb, false, 3001, 130},
      {PixelKind::kIndexed, true, 513, 300},   {PixelKind::kRgb, false, codecs::kMaxWidth, 9},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " step " +
                 std::to_string(Step(s)));
    const codecs::OutputImage image = Resampled(s);
    platform::MemorySink probe;
    const auto encoder = codecs::detail::CreatePng(probe, image);
    ASSERT_TRUE(encoder && encoder->Coding());
    const std::uint32_t group = encoder->Coding()->GroupRows();
    const std::uint32_t band = 2 * group + 1;
    const std::vector<Bytes> rows = BandedRows(s.width * Step(s), s.height, band, Step(s));
    const Bytes whole = Encode(image, rows, 0);
    EXPECT_EQ(Encode(image, rows, 1), whole);
    EXPECT_EQ(Encode(image, rows, 3), whole);

    if (s.grey16Alpha) {
      const codectest::Decoded16 back = codectest::DecodeDepth16(whole);
      ASSERT_TRUE(back.complete) << back.problem;
    } else {
      const Decoded back = codectest::Decode(whole, Use::kPattern);
      ASSERT_TRUE(back.complete) << back.problem;
      EXPECT_EQ(back.rows, rows);
    }
    // zlib takes the stream whole, its sum included. Each group within a band has the
    // band's filter: Up but on the group's first row (none where there is no row above in the
    // group), Sub (Up where a row is one pixel, the ramp then the same in every row), none
    // (but in a row of one pixel, too short for any choice to pay).
    const Bytes raw = testsupport::PngImageData(whole);
    const std::size_t stride = s.width * Step(s) + 1;
    ASSERT_EQ(raw.size(), stride * s.height);
    std::set<int> used;
    for (std::uint32_t first = 0; first < s.height; first += group) {
      const std::uint32_t last = std::min(s.height, first + group) - 1;
      const std::uint32_t kind = first / band % 4;
      for (std::uint32_t y = first; y <= last; ++y) used.insert(raw[y * stride]);
      if (kind != last / band % 4 || kind == 3 || (kind == 0 && group == 1) ||
          (kind == 2 && s.width == 1))
        continue;
      for (std::uint32_t y = first; y <= last; ++y) {
        const int up = y == first ? -1 : 2;
        const int expected = kind == 0 ? up : kind == 1 ? (s.width == 1 ? up : 1) : 0;
        if (expected >= 0) {
          EXPECT_EQ(raw[y * stride], expected) << "row " << y;
        }
      }
    }
    // Sub is no filter in a row of one pixel, Up none in groups of one row.
    EXPECT_EQ(used.size(), group > 1 && s.width > 1 ? 3u : 2u);
  }
}

// Noise costs no more than its bytes, and noise that repeats along the row, as a texture does
// behind a flat far plane, is still deflated.
TEST(PngFilteredTest, NoiseIsStoredAndRepeatsAreDeflated) {
  const Shape s{PixelKind::kRgb, false, 3000, 200};
  const codecs::OutputImage image = Resampled(s);
  const std::size_t rowBytes = 3 * s.width;
  struct Case {
    const char* name;
    std::size_t period;  // of the noise along the row; 0: none
    double most, least;  // of the file's size against the rows' bytes
  };
  const Case cases[] = {{"noise", 0, 1.002, 0.99},
                        {"noise repeating every 128 pixels", 384, 0.1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(5);
    std::vector<Bytes> rows(s.height, Bytes(rowBytes));
    for (Bytes& row : rows) {
      for (std::size_t i = 0; i < rowBytes; ++i)
        row[i] =
            c.period > 0 && i >= c.period ? row[i - c.period] : static_cast<std::uint8_t>(random());
    }
    const Bytes file = Encode(image, rows, 2);
    const Decoded back = codectest::Decode(file, Use::kPattern);
    ASSERT_TRUE(back.complete) << back.problem;
    EXPECT_EQ(back.rows, rows);
    const double ratio =
        static_cast<double>(file.size()) / static_cast<double>(rowBytes * s.height);
    EXPECT_LE(ratio, c.most);
    EXPECT_GE(ratio, c.least);
  }
}

// Pillow, through libpng, reads our files as the rows written.
TEST(PngFilteredTest, PillowReadsTheRowsWritten) {
  const std::string python = testsupport::PillowPython();
  if (python.empty()) ORBEL_TOOL_MISSING("Pillow missing");
  testsupport::TempDir dir;
  const Shape shapes[] = {{PixelKind::kRgb, false, 1, 200},
                          {PixelKind::kRgb, false, 3001, 100},
                          {PixelKind::kIndexed, false, 777, 300}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    const codecs::OutputImage image = Resampled(s);
    const std::vector<Bytes> rows = BandedRows(s.width * Step(s), s.height, 37, Step(s));
    codectest::WriteFile("our.png", Encode(image, rows, 2));
    testsupport::Shell("rm -f rows.raw");
    ASSERT_TRUE(
        testsupport::Shell(python +
                           " -c \"from PIL import Image; im = Image.open('our.png'); im.load(); "
                           "open('rows.raw', 'wb').write(im.tobytes())\""));
    Bytes expected;
    for (const Bytes& row : rows) expected.insert(expected.end(), row.begin(), row.end());
    EXPECT_TRUE(codectest::ReadFile("rows.raw") == expected);
  }
}

// Wherever the sink fails, the call that wrote there says so: the header, a group handed
// over, the end.
TEST(PngFilteredTest, AFailedWriteIsNoticed) {
  const Shape s{PixelKind::kRgb, false, 900, 400};
  const codecs::OutputImage image = Resampled(s);
  std::mt19937 random(3);
  std::vector<Bytes> rows(s.height, Bytes(3 * s.width));
  for (Bytes& row : rows)
    for (std::uint8_t& b : row) b = static_cast<std::uint8_t>(random());
  const Bytes whole = Encode(image, rows, 1);
  ASSERT_GT(whole.size(), 4u * 65536);
  enum class Stage { kCreate, kRows, kFinish, kNone };
  const std::pair<std::size_t, Stage> cases[] = {{10, Stage::kCreate},
                                                 {65536, Stage::kRows},
                                                 {whole.size() - 1, Stage::kFinish},
                                                 {whole.size(), Stage::kNone}};
  for (const auto& [room, fails] : cases) {
    SCOPED_TRACE(room);
    codectest::FullSink sink(room);
    auto encoder = codecs::detail::CreatePng(sink, image);
    Stage failed = encoder == nullptr ? Stage::kCreate : Stage::kNone;
    codecs::ParallelCoding* coding = encoder ? encoder->Coding() : nullptr;
    std::unique_ptr<codecs::RowCoder> coder =
        coding ? coding->MakeCoder(coding->GroupRows()) : nullptr;
    for (std::uint32_t y = 0; failed == Stage::kNone && y < s.height; ++y) {
      coder->Add(rows[y].data());
      if (((y + 1) % coding->GroupRows() == 0 || y + 1 == s.height) &&
          !coding->WriteCoded(coder->Close()))
        failed = Stage::kRows;
    }
    if (failed == Stage::kNone && !encoder->Finish()) failed = Stage::kFinish;
    EXPECT_EQ(failed, fails);
  }
}

}  // namespace
